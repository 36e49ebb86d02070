#include "shared/options/Options.h"

#include "shared/app/ProgramContext.h"

#include "shared/base/AsyncExecuter.h"
#include "shared/base/DelphiFormat.h"
#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/UserDatabase.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/db/DatabaseUpgrade.h"
#include "shared/db/FieldCaptions.h"
#include "shared/devices/MountTable.h"
#include "shared/ini/IniFilesW.h"
#include "shared/ipc/SharedBlock.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace
{

const QString CommonSection = QStringLiteral("Common");
const QString LibPathsKey = QStringLiteral("LIB_PATHS");
const QString StorageListSection = StorageSectionPrefix + QLatin1Char('.') + LibPathsKey;
const QString SharedBlockName = QStringLiteral("Varnholt.VZLV");

// A text of the language file that is not part of the localized-text block
// (the built-in additions), with its English text for a malformed entry.
QString LangText(const QString& key, const QString& fallback)
{
    TiniQuenbyLanguage language(GetLanguageFilePath());
    return language.ReadText(key, fallback);
}

QString Formatted(const QString& format, const QString& fallback, const QString& argument)
{
    return FormatText(format, fallback, {argument});
}

// The kept list form: entries joined by ";", each followed by one; a final
// ";" adds no entry, but an empty entry in the middle stays (the aliases are
// parallel to the folders).
QStringList SplitKeptList(const QString& text)
{
    if (text.isEmpty())
        return {};
    QStringList parts = text.split(QLatin1Char(';'));
    if (parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

QString JoinKeptList(const QStringList& entries)
{
    QString text;
    for (const QString& entry : entries)
        text += entry + QLatin1Char(';');
    return text;
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Several values in one write where the ini class offers it.
void WriteValues(TCustomIniFileW& ini, const QList<IniValue>& values)
{
    if (auto* file = dynamic_cast<TIniFileW*>(&ini)) {
        file->WriteStrings(values);
        return;
    }
    for (const IniValue& value : values)
        ini.WriteString(value.Section, value.Ident, value.Value);
}

bool ContainsNoCase(const QStringList& list, const QString& text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

// Creates Folder with every missing parent; throws with the system's reason.
void MakeFolderPath(const QString& folder)
{
    const QString clean = ExcludeTrailingPathDelimiter(folder);
    QString path;
    for (const QString& part : clean.split(QLatin1Char('/'))) {
        if (part.isEmpty())
            continue;
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0777) == 0)
            continue;
        const int error = errno;
        if (error == EEXIST && QFileInfo(path).isDir())
            continue;
        throw EZelvorError(
            QStringLiteral("Cannot create the folder %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

TOptions::TOptions(ProgramContext& context, TStartupCallback startupCallback)
    : FContext(context), FStartupCallback(std::move(startupCallback)),
      FConnection(std::make_unique<SettingsConnection>())
{
    FContext.WriteLog(QStringLiteral("TOptionsForm.FormCreate"));
    // The storage rebuild below writes the settings file; the start-values
    // wizard decides on the file as it was before that.
    FSettingsFileWasMissing = !QFileInfo::exists(GetIniFileName());

    FBlock = std::make_unique<TBaseSinchroPoint>();
    FBlock->AddField(QStringLiteral("TS"), TBaseMemoryFields::fkDateTime);
    FBlock->OnFirstOpen = [this](TBaseSinchroPoint*) {
        ++FHoldingBlock; // Open holds the block's mutex while this runs
        struct Release {
            int& depth;
            ~Release() { --depth; }
        } release{FHoldingBlock};
        RebuildStorageList();
    };
    FBlock->OnChange = [this](TBaseSinchroPoint*) { SettingsChanged(); };
    FBlock->SetName(SharedBlockName);
    if (!FBlock->Open())
        RebuildStorageList();
    ShowPendingWarnings();
    FContext.WriteLog(QStringLiteral("FirstSynchro"));

    const bool loaded = LoadSettings();
    FStartupCallback = nullptr;
    if (!loaded)
        throw ESettingsNotLoaded(FLoadFailure, FLoadFailureShown);
    FContext.WriteLog(QStringLiteral("TOptionsForm.FormCreate Finish"));
}

TOptions::~TOptions()
{
    // The listener must not call into this object while it goes.
    FBlock->Close();
}

QString TOptions::GetIniFileName()
{
    return GetSettingsFilePath();
}

// ---------------------------------------------------------------------------
// The block's mutex, held by this object

TOptions::TBlockHold::TBlockHold(TOptions* owner) : FOwner(owner), FLock(owner->FBlock.get())
{
    ++FOwner->FHoldingBlock;
}

TOptions::TBlockHold::~TBlockHold()
{
    --FOwner->FHoldingBlock;
}

// ---------------------------------------------------------------------------
// Messages

void TOptions::Report(const QString& text) const
{
    if (FStartupCallback)
        FStartupCallback(text);
}

void TOptions::Warn(const QString& text)
{
    FPendingWarnings.append(text);
}

void TOptions::ShowPendingWarnings()
{
    // Warnings wait until this program no longer holds the block's mutex: a
    // box waiting for the librarian must not hold up the other programs.
    if (FHoldingBlock > 0)
        return;
    const QStringList warnings = std::exchange(FPendingWarnings, {});
    for (const QString& text : warnings)
        ShowWarning(FContext.Prompts(), text);
}

// ---------------------------------------------------------------------------
// Database files

TOptions::TCheckResult TOptions::CheckDatabaseFile(const QString& folder, const QString& fileName) const
{
    if (TestFolderVolume(folder, MountTable::Load(FContext.Environment().SystemRoot)) != TFolderVolume::fvUsable) {
        FContext.WriteLog(QStringLiteral("Path not found:") + folder);
        return TCheckResult::Refused;
    }
    const QString path = IncludeTrailingPathDelimiter(folder) + fileName;
    try {
        if (!QFileInfo(folder).isDir())
            MakeFolderPath(folder);
        if (!QFileInfo::exists(path)) {
            // Reader cards hold personal data: the file is the owner's alone.
            if (fileName == UsersDatabaseFileName)
                CreateReadersDatabase(path);
            else
                CreateDatabaseFromTemplate(fileName, path);
        }
    } catch (const std::exception& e) {
        // Two programs starting together may both find the file missing; the
        // one whose copy loses the race still has its database.
        if (QFileInfo(path).isFile())
            return TCheckResult::Ok;
        FContext.WriteLog(ExceptionText(e));
        return TCheckResult::Failed;
    }
    return TCheckResult::Ok;
}

TOptions::TCheckResult TOptions::EnsureDatabaseFileChecked(const QString& folder, const QString& fileName,
                                                           const QString& messageFormat, const QString& messageArgument)
{
    const TCheckResult result = CheckDatabaseFile(folder, fileName);
    if (result == TCheckResult::Refused)
        ShowWarning(FContext.Prompts(), Formatted(messageFormat, QStringLiteral("%s"), messageArgument));
    return result;
}

bool TOptions::EnsureDatabaseFile(const QString& folder, const QString& fileName, const QString& messageFormat,
                                  const QString& messageArgument)
{
    return EnsureDatabaseFileChecked(folder, fileName, messageFormat, messageArgument) == TCheckResult::Ok;
}

TOptions::TCheckResult TOptions::CheckStorageAsync(const QString& folder)
{
    bool failed = false;
    const QVariant result = ExecuteWithMessageLoop(
        [this, folder]() -> QVariant { return int(CheckDatabaseFile(folder, BooksDatabaseFileName)); },
        [this, &failed](const std::exception_ptr& error) {
            failed = true;
            FContext.WriteLog(ExceptionText(error));
        },
        FContext.Environment().StorageCheckTimeoutMs);
    if (!result.isValid()) {
        if (!failed)
            FContext.WriteLog(QStringLiteral("Storage check timed out: ") + folder);
        return TCheckResult::Failed;
    }
    return TCheckResult(result.toInt());
}

// ---------------------------------------------------------------------------
// Storage list

void TOptions::EraseStorageSections(TCustomIniFileW& ini)
{
    // Only the rebuilt sections go. Following the values of the rebuilt keys,
    // as sections reachable from them, would also take an alias such as
    // "Common" for a section to erase (and loop on an alias that names the
    // rebuilt tree itself).
    const QString prefix = StorageSectionPrefix + QLatin1Char('.');
    for (const QString& section : ini.ReadSections()) {
        if (section.compare(StorageSectionPrefix, Qt::CaseInsensitive) == 0 ||
            section.startsWith(prefix, Qt::CaseInsensitive))
            ini.EraseSection(section);
    }
}

void TOptions::RebuildStorageList()
{
    FContext.Texts().Load();
    TIniFileW ini(GetIniFileName());
    QStringList folders = SplitKeptList(ini.ReadString(CommonSection, QStringLiteral("LibPath"), QString()));
    QStringList aliases = SplitKeptList(ini.ReadString(CommonSection, QStringLiteral("Aliases"), QString()));
    // A storage without its alias gets an empty one rather than none.
    while (aliases.size() < folders.size())
        aliases.append(QString());

    const QString checkText = FContext.Texts().Text(QStringLiteral("OptionsForm.Messages.CheckStorage"));
    const QString inaccessibleFallback = QStringLiteral("Storage %s inaccessible");
    const QString inaccessible = LangText(QStringLiteral("StorageInaccessible"), inaccessibleFallback);

    // The checks run before anything is written, so that the rebuilt
    // sections change in one short step under the block's mutex.
    const int kept = int(folders.size());
    QList<bool> reachable(kept, false);
    bool anyReachable = false;
    for (int n = kept - 1; n >= 0; --n) {
        Report(Formatted(checkText, QStringLiteral("%s"), aliases[n]));
        reachable[n] = CheckStorageAsync(folders[n]) == TCheckResult::Ok;
        anyReachable = anyReachable || reachable[n];
        if (!reachable[n])
            Warn(Formatted(inaccessible, inaccessibleFallback, aliases[n]));
    }
    Report(QString());

    bool defaultAdded = false;
    bool defaultReachable = false;
    if (!anyReachable) {
        if (!ini.ReadBool(CommonSection, QStringLiteral("LaunchWizard"), true))
            Warn(LangText(QStringLiteral("AllStorageInaccessible"),
                          QStringLiteral("All storage inaccessible. Will used default storage")));
        folders.append(GetDefaultStoragePath());
        const QString base = FContext.Texts().Text(QStringLiteral("SearchFields.lbStorageName")) + QLatin1Char(' ');
        int number = 1;
        while (aliases.contains(base + QString::number(number)))
            ++number;
        aliases.append(base + QString::number(number));
        defaultAdded = true;
        // Checked directly: the default storage lies in the documents folder.
        const TCheckResult result = CheckDatabaseFile(folders.last(), BooksDatabaseFileName);
        defaultReachable = result == TCheckResult::Ok;
        if (result == TCheckResult::Refused)
            Warn(Formatted(inaccessible, inaccessibleFallback, aliases.last()));
    }

    QList<IniValue> values;
    values.append({StorageSectionPrefix, LibPathsKey, StorageListSection});
    auto addStorage = [&](int n, bool enabled) {
        const QString section = StorageListSection + QString::number(n);
        values.append({StorageListSection, LibPathsKey + QString::number(n), section});
        values.append({section, LibPathsKey, folders[n]});
        values.append({section, QStringLiteral("Alias"), aliases[n]});
        values.append({section, QStringLiteral("Enabled"), BoolText(enabled)});
    };
    for (int n = kept - 1; n >= 0; --n)
        addStorage(n, reachable[n]);
    if (defaultAdded) {
        values.append({CommonSection, QStringLiteral("LibPath"), JoinKeptList(folders)});
        values.append({CommonSection, QStringLiteral("Aliases"), JoinKeptList(aliases)});
        addStorage(kept, defaultReachable);
    }
    if (!folders.isEmpty() &&
        (folders.size() == 1 || ini.ReadString(CommonSection, QStringLiteral("DefaultLibPath"), QString()).isEmpty()))
        values.append({StorageSectionPrefix, QStringLiteral("DefaultLibPath"), folders.first()});

    MakeFolderPath(GetSettingsFolder());
    {
        TBlockHold hold(this);
        EraseStorageSections(ini);
        ini.WriteStrings(values);
    }
    ShowPendingWarnings();
}

void TOptions::ReadStorages(TCustomIniFileW& ini, QList<TStorage>& storages) const
{
    storages.clear();
    const QString list = ini.ReadString(StorageSectionPrefix, LibPathsKey, QString());
    if (list.isEmpty())
        return;
    for (const QString& key : ini.ReadSection(list)) {
        const QString section = ini.ReadString(list, key, QString());
        TStorage storage;
        storage.Folder = IncludeTrailingPathDelimiter(ini.ReadString(section, LibPathsKey, QString()));
        storage.Enabled = ini.ReadBool(section, QStringLiteral("Enabled"), false);
        storage.Alias = ini.ReadString(section, QStringLiteral("Alias"), QString());
        storages.append(storage);
    }
}

QString TOptions::GetAliasByPath(const QString& folder) const
{
    std::lock_guard lock(FMutex);
    for (const TStorage& storage : FStorages)
        if (storage.Folder == folder)
            return storage.Alias;
    return QString();
}

// ---------------------------------------------------------------------------
// Loading and saving

namespace
{

TCommonSettings ReadCommonSettings(const TCustomIniFileW& ini, qsizetype storageCount)
{
    const QString defaultStorage = GetDefaultStoragePath();
    TCommonSettings v;
    v.DefaultLibPath = ini.ReadString(CommonSection, QStringLiteral("DefaultLibPath"), defaultStorage);
    if (v.DefaultLibPath.isEmpty())
        v.DefaultLibPath = defaultStorage;
    v.DefaultLibPath = IncludeTrailingPathDelimiter(v.DefaultLibPath);
    // With one storage there is nothing else to work in.
    v.UseDefaultLibPath = ini.ReadBool(CommonSection, QStringLiteral("UseDefaultLibPath"), false) || storageCount < 2;
    v.UserDatabasePath =
        IncludeTrailingPathDelimiter(ini.ReadString(CommonSection, QStringLiteral("UserDatabasePath"), defaultStorage));
    v.StatisticDatabasePath = IncludeTrailingPathDelimiter(
        ini.ReadString(CommonSection, QStringLiteral("StatisticDatabasePath"), defaultStorage));
    v.SoundFileExt = ini.ReadString(CommonSection, QStringLiteral("SoundFileExt"), QStringLiteral(".mp3"));
    if (v.SoundFileExt != QLatin1String(".mp3") && v.SoundFileExt != QLatin1String(".gkf"))
        v.SoundFileExt = QStringLiteral(".mp3");
    v.PlayListFileExt = ini.ReadString(CommonSection, QStringLiteral("PlayListFileExt"), QStringLiteral(".m3u"));
    if (v.PlayListFileExt != QLatin1String(".m3u") && v.PlayListFileExt != QLatin1String(".rgk"))
        v.PlayListFileExt = QStringLiteral(".m3u");
    v.UseDefaultReader = ini.ReadBool(CommonSection, QStringLiteral("UseDefaultReader"), false);
    v.UseMultiUsb = ini.ReadBool(CommonSection, QStringLiteral("UseMultiUsb"), true);
    v.WritePreview = ini.ReadBool(CommonSection, QStringLiteral("WritePreview"), true);
    v.DisableDelete = ini.ReadBool(CommonSection, QStringLiteral("DisableDelete"), false);
    v.Reencoder = static_cast<quint8>(ini.ReadInteger(CommonSection, QStringLiteral("Reencoder"), 0));
    return v;
}

} // namespace

bool TOptions::LoadSettings()
{
    FContext.Texts().Load();
    TIniFileW ini(GetIniFileName());
    QList<TStorage> storages;
    {
        // Under the block's mutex: another program's rebuild is never seen
        // half written, and two programs that both find the sections missing
        // do not both rebuild them.
        TBlockHold hold(this);
        if (!ini.SectionExists(StorageSectionPrefix))
            RebuildStorageList();
        ReadStorages(ini, storages);
    }
    ShowPendingWarnings();

    const TCommonSettings v = ReadCommonSettings(ini, storages.size());
    {
        std::lock_guard lock(FMutex);
        FValues = v;
        FStorages = storages;
    }

    struct Check {
        QString folder;
        QString fileName;
        QString format;
        QString fallback;
        QString argument;
    };
    const QString usersFallback = QStringLiteral("User database %s inaccessible. Will used default user database");
    const QString statisticsFallback =
        QStringLiteral("Statistics database %s inaccessible. Will used default statistic database");
    const Check checks[] = {
        {v.UserDatabasePath, UsersDatabaseFileName, LangText(QStringLiteral("UserDBInaccessible"), usersFallback),
         usersFallback, v.UserDatabasePath},
        {v.StatisticDatabasePath, StatisticsDatabaseFileName,
         LangText(QStringLiteral("StatisticDBInaccessible"), statisticsFallback), statisticsFallback,
         v.StatisticDatabasePath},
        {GetImportFolder(), ImportDatabaseFileName, QStringLiteral("Import inaccessible"),
         QStringLiteral("Import inaccessible"), QString()},
    };
    for (const Check& check : checks) {
        const TCheckResult result =
            EnsureDatabaseFileChecked(check.folder, check.fileName, check.format, check.argument);
        if (result != TCheckResult::Ok) {
            FLoadFailure = FormatText(check.format, check.fallback, {check.argument});
            FLoadFailureShown = result == TCheckResult::Refused;
            return false;
        }
    }

    const QString usersPath = v.UserDatabasePath + UsersDatabaseFileName;
    const QString statisticsPath = v.StatisticDatabasePath + StatisticsDatabaseFileName;
    const QString booksPath = v.DefaultLibPath + BooksDatabaseFileName;
    UpgradeReadersAndStatisticsGuids(usersPath, statisticsPath);
    EnsureDefaultReader(usersPath);
    UpgradeOrdersStorageColumns(statisticsPath);
    FConnection->SetDatabase(booksPath);
    ConvertDurationColumn(booksPath);
    for (const TStorage& storage : storages)
        if (storage.Enabled)
            AddCatalogueColumns(storage.Folder + BooksDatabaseFileName);
    AddCatalogueColumns(booksPath);
    AddCatalogueColumns(statisticsPath);

    LoadFieldCaptions(booksPath, usersPath, statisticsPath, GetImportFolder() + ImportDatabaseFileName,
                      GetLanguageFilePath());

    TUsbSlots slots;
    slots.LoadUsbSlots(ini);
    {
        std::lock_guard lock(FMutex);
        FUsbSlots = slots;
    }

    TColumnChoice bookColumns;
    TColumnChoice libColumns;
    TColumnChoice excelColumns;
    {
        TBlockHold hold(this);
        LoadColumnChoice(ini, bookColumns, BookColumnsSection);
        LoadColumnChoice(ini, libColumns, LibColumnsSection);
        LoadExcelExportColumns(ini, excelColumns);
    }
    {
        std::lock_guard lock(FMutex);
        FBookColumns = bookColumns;
        FLibColumns = libColumns;
        FExcelExportColumns = excelColumns;
    }
    FStartupCallback = nullptr;
    return true;
}

void TOptions::CheckStorageTexts(const QList<TStorage>& storages)
{
    // ";" separates the kept list's entries and a line break would end the
    // ini line: either would turn one storage into others.
    static const QString fallback = QStringLiteral("A storage folder or name must not hold \";\" or a line break: %s");
    for (const TStorage& storage : storages) {
        for (const QString& text : {storage.Folder, storage.Alias}) {
            if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                throw EExtraInfoException(
                    QStringLiteral("SaveSettings"),
                    Formatted(LangText(QStringLiteral("OptionsForm.Messages.StorageNameInvalid"), fallback), fallback,
                              text));
        }
    }
}

void TOptions::SaveSettings()
{
    TCommonSettings v;
    QList<TStorage> storages;
    TColumnChoice bookColumns;
    TColumnChoice libColumns;
    TColumnChoice excelColumns;
    TUsbSlots slots;
    {
        std::lock_guard lock(FMutex);
        slots = FUsbSlots;
        v = FValues;
        storages = FStorages;
        bookColumns = FBookColumns;
        libColumns = FLibColumns;
        excelColumns = FExcelExportColumns;
    }
    CheckStorageTexts(storages);

    // The rebuild lists the kept storages from the last to the first, so
    // they are kept in reverse of the order shown: a save followed by a
    // rebuild and a load shows them in the same order again.
    QStringList folders;
    QStringList aliases;
    for (auto it = storages.crbegin(); it != storages.crend(); ++it) {
        folders.append(it->Folder);
        aliases.append(it->Alias);
    }

    MakeFolderPath(GetSettingsFolder());
    const QString fileName = GetIniFileName();
    if (!QFileInfo::exists(fileName)) {
        // A file holding only the UTF-16 byte-order mark, as the programs
        // have always created it.
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.write("\xFF\xFE", 2);
    }
    TIniFileW ini(fileName);
    const QString C = CommonSection;
    ini.WriteStrings({
        {C, QStringLiteral("LibPath"), JoinKeptList(folders)},
        {C, QStringLiteral("Aliases"), JoinKeptList(aliases)},
        {C, QStringLiteral("DefaultLibPath"), v.DefaultLibPath},
        {C, QStringLiteral("UseDefaultLibPath"), BoolText(v.UseDefaultLibPath)},
        {C, QStringLiteral("UserDatabasePath"), v.UserDatabasePath},
        {C, QStringLiteral("StatisticDatabasePath"), v.StatisticDatabasePath},
        {C, QStringLiteral("SoundFileExt"), v.SoundFileExt},
        {C, QStringLiteral("PlayListFileExt"), v.PlayListFileExt},
        {C, QStringLiteral("UseDefaultReader"), BoolText(v.UseDefaultReader)},
        {C, QStringLiteral("UseMultiUsb"), BoolText(v.UseMultiUsb)},
        {C, QStringLiteral("WritePreview"), BoolText(v.WritePreview)},
        {C, QStringLiteral("DisableDelete"), BoolText(v.DisableDelete)},
        {C, QStringLiteral("Reencoder"), QString::number(v.Reencoder)},
        {C, QStringLiteral("LaunchWizard"), BoolText(false)},
    });
    slots.SaveUsbSlots(ini);
    {
        TBlockHold hold(this);
        SaveColumnChoice(ini, bookColumns, BookColumnsSection);
        SaveColumnChoice(ini, excelColumns, ExcelExportColumnsSection);
        SaveColumnChoice(ini, libColumns, LibColumnsSection);
    }
    RebuildStorageList();
    LoadSettings();
}

bool TOptions::IsLaunchWizardSet()
{
    TIniFileW ini(GetIniFileName());
    return ini.ReadBool(CommonSection, QStringLiteral("LaunchWizard"), false);
}

// ---------------------------------------------------------------------------
// Values

TCommonSettings TOptions::Values() const
{
    std::lock_guard lock(FMutex);
    return FValues;
}

QList<TStorage> TOptions::Storages() const
{
    std::lock_guard lock(FMutex);
    return FStorages;
}

QStringList TOptions::StorageFolders() const
{
    std::lock_guard lock(FMutex);
    QStringList folders;
    for (const TStorage& storage : FStorages)
        folders.append(storage.Folder);
    return folders;
}

QStringList TOptions::StorageAliases() const
{
    std::lock_guard lock(FMutex);
    QStringList aliases;
    for (const TStorage& storage : FStorages)
        aliases.append(storage.Alias);
    return aliases;
}

void TOptions::SetValues(const TCommonSettings& values)
{
    std::lock_guard lock(FMutex);
    FValues = values;
}

void TOptions::SetStorages(const QList<TStorage>& storages)
{
    CheckStorageTexts(storages);
    std::lock_guard lock(FMutex);
    FStorages = storages;
}

TColumnChoice TOptions::GetFieldsSetupList(TColumnChoiceKind kind) const
{
    std::lock_guard lock(FMutex);
    switch (kind) {
    case TColumnChoiceKind::BookColumns:
        return FBookColumns;
    case TColumnChoiceKind::LibColumns:
        return FLibColumns;
    case TColumnChoiceKind::ExcelExportColumns:
        return FExcelExportColumns;
    }
    return {};
}

void TOptions::SetColumnChoice(TColumnChoiceKind kind, const TColumnChoice& choice)
{
    std::lock_guard lock(FMutex);
    switch (kind) {
    case TColumnChoiceKind::BookColumns:
        FBookColumns = choice;
        break;
    case TColumnChoiceKind::LibColumns:
        FLibColumns = choice;
        break;
    case TColumnChoiceKind::ExcelExportColumns:
        FExcelExportColumns = choice;
        break;
    }
}

TUsbSlots TOptions::UsbSlots() const
{
    std::lock_guard lock(FMutex);
    return FUsbSlots;
}

void TOptions::SetUsbSlots(const TUsbSlots& slots)
{
    std::lock_guard lock(FMutex);
    FUsbSlots = slots;
}

Database& TOptions::GetConnection()
{
    Q_ASSERT(QThread::currentThread() == FContext.MainThread());
    return FConnection->GetConnection();
}

Recordset TOptions::ExecuteSQL(const QString& sql, const QVariantList& values)
{
    Q_ASSERT(QThread::currentThread() == FContext.MainThread());
    return FConnection->ExecuteSQL(sql, values);
}

QString TOptions::LastSQL() const
{
    return FConnection->LastSQL();
}

// ---------------------------------------------------------------------------
// Column choices

const QStringList& TOptions::DefaultColumns()
{
    static const QStringList columns = {QStringLiteral("Author"), QStringLiteral("Title"), QStringLiteral("Announcer"),
                                        QStringLiteral("Total_length_SEC"), QStringLiteral("Total_size_KB")};
    return columns;
}

void TOptions::FillColumnList(TCustomIniFileW& ini, TColumnChoice& choice, const QStringList& defaultColumns,
                              const QString& section) const
{
    const bool isNew = !ini.SectionExists(section);
    const QStringList keys = ini.ReadSection(section);
    QStringList columns;
    bool catalogueOpened = false;
    try {
        auto query =
            OpenADOQuery(Values().DefaultLibPath + BooksDatabaseFileName, GetFieldListSql(QStringLiteral("books")));
        columns = query->Query->ColumnNames();
        CloseADOQuery(query);
        catalogueOpened = true;
    } catch (const std::exception&) {
        // A catalogue that cannot be opened leaves the section as it stands.
    }
    if (catalogueOpened) {
        QList<IniValue> added;
        for (const QString& column : columns)
            if (!ContainsNoCase(keys, column))
                added.append({section, column, BoolText(isNew && ContainsNoCase(defaultColumns, column))});
        if (!added.isEmpty())
            WriteValues(ini, added);
        for (const QString& key : keys)
            if (!ContainsNoCase(columns, key))
                ini.DeleteKey(section, key);
    }
    choice.clear();
    for (const QString& key : ini.ReadSection(section))
        choice.append({key, ini.ReadBool(section, key, true)});
}

void TOptions::LoadColumnChoice(TCustomIniFileW& ini, TColumnChoice& choice, const QString& section) const
{
    FillColumnList(ini, choice, DefaultColumns(), section);
    for (qsizetype i = choice.size() - 1; i >= 0; --i)
        if (GetFieldCaption(choice[i].Name).isEmpty())
            choice.removeAt(i);
}

void TOptions::LoadExcelExportColumns(TCustomIniFileW& ini, TColumnChoice& choice) const
{
    FillColumnList(ini, choice, DefaultColumns(), ExcelExportColumnsSection);
}

void TOptions::SaveColumnChoice(TCustomIniFileW& ini, const TColumnChoice& choice, const QString& section)
{
    ini.EraseSection(section);
    QList<IniValue> values;
    for (const TColumnChoiceItem& item : choice)
        values.append({section, item.Name, BoolText(item.Checked)});
    if (!values.isEmpty())
        WriteValues(ini, values);
}
