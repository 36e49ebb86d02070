#include "shared/options/Options.h"

#include "shared/app/ProgramContext.h"

#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/options/DatabaseFiles.h"
#include "shared/options/SettingsFile.h"
#include "shared/options/StorageRebuild.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <optional>
#include <utility>

namespace
{

const QString SharedBlockName = QStringLiteral("Varnholt.VZLV");

} // namespace

// ---------------------------------------------------------------------------
// Creation

Options::Options(ProgramContext& context, StartupCallback startupCallback)
    : Options(context, std::move(startupCallback), DeferFirstLoad{})
{
    LoadAtStart();
}

Options::Options(ProgramContext& context, StartupCallback startupCallback, DeferFirstLoad)
    : FContext(context), FStartupCallback(std::move(startupCallback)),
      FConnection(std::make_unique<SettingsConnection>())
{
    FContext.WriteLog(QStringLiteral("TOptionsForm.FormCreate"));
    // The storage rebuild below writes the settings file; the start-values
    // wizard decides on the file as it was before that.
    FSettingsFileWasMissing = !QFileInfo::exists(GetIniFileName());
    // A first start makes the default storage and databases; later a
    // database that is gone is never made anew without being asked for.
    FMakeEveryMissingDatabase = FSettingsFileWasMissing;
    OpenBlock();
}

void Options::OpenBlock()
{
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
}

void Options::LoadAtStart()
{
    struct DropCallback {
        StartupCallback& callback;
        ~DropCallback() { callback = nullptr; }
    } drop{FStartupCallback};
    if (!LoadSettings())
        throw SettingsNotLoaded(FLoadFailure, FLoadFailureShown);
    FContext.WriteLog(QStringLiteral("TOptionsForm.FormCreate Finish"));
}

Options::~Options()
{
    // The listener must not call into this object while it goes.
    FBlock->Close();
}

QString Options::GetIniFileName()
{
    return GetSettingsFilePath();
}

// ---------------------------------------------------------------------------
// The block's mutex, held by this object

Options::BlockHold::BlockHold(Options* owner) : FOwner(owner), FLock(owner->FBlock.get())
{
    ++FOwner->FHoldingBlock;
}

Options::BlockHold::~BlockHold()
{
    --FOwner->FHoldingBlock;
}

// ---------------------------------------------------------------------------
// Messages

void Options::Report(const QString& text) const
{
    if (FStartupCallback)
        FStartupCallback(text);
}

void Options::Warn(const QString& text)
{
    FPendingWarnings.append(text);
}

void Options::ShowPendingWarnings()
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
// Database files and storages

bool Options::EnsureDatabaseFile(const QString& folder, const QString& fileName, const QString& messageFormat,
                                 const QString& messageArgument, const QString& messageFallback)
{
    return EnsureDatabaseFileWarned(FContext, folder, fileName, {messageFormat, messageFallback, messageArgument},
                                    DatabaseCreation::MakeMissing) == DatabaseFileCheck::Ok;
}

bool Options::MayMakeDatabaseIn(const QString& folder) const
{
    if (FMakeEveryMissingDatabase)
        return true;
    const QString wanted = IncludeTrailingPathDelimiter(folder);
    for (const QString& chosen : FNewFolders)
        if (IncludeTrailingPathDelimiter(chosen) == wanted)
            return true;
    return false;
}

DatabaseCreation Options::CreationIn(const QString& folder) const
{
    return MayMakeDatabaseIn(folder) ? DatabaseCreation::MakeMissing : DatabaseCreation::ExistingOnly;
}

void Options::RebuildStorageList()
{
    StorageRebuildHooks hooks;
    hooks.Report = [this](const QString& text) { Report(text); };
    hooks.Warn = [this](const QString& text) { Warn(text); };
    hooks.UnderBlock = [this](const std::function<void()>& write) {
        BlockHold hold(this);
        write();
    };
    hooks.MayMake = [this](const QString& folder) { return MayMakeDatabaseIn(folder); };
    FMissingStorageFolders.clear();
    hooks.Missing = [this](const QString& folder) { FMissingStorageFolders.append(folder); };
    RebuildStorageSections(FContext, GetIniFileName(), hooks);
    ShowPendingWarnings();
}

QString Options::GetAliasByPath(const QString& folder) const
{
    std::lock_guard lock(FMutex);
    return StorageAliasByPath(FStorages, folder);
}

// ---------------------------------------------------------------------------
// Loading and saving

bool Options::LoadSettings()
{
    FContext.Texts().Load();
    TIniFileW ini(GetIniFileName());
    StorageList storages;
    {
        // Under the block's mutex: another program's rebuild is never seen
        // half written, and two programs that both find the sections missing
        // do not both rebuild them.
        BlockHold hold(this);
        if (!StorageSectionsExist(ini))
            RebuildStorageList();
        storages = ReadStorageSections(ini);
    }
    ShowPendingWarnings();

    const CommonSettings v = ReadCommonSettings(ini, storages.size());
    {
        std::lock_guard lock(FMutex);
        FValues = v;
        FStorages = storages;
    }

    FLoadFailureFolder = SettingsFolder::None;
    // The default storage's catalogue first: when its folder is gone, the
    // readers and statistics folders, often the same one, are gone too, and
    // the storage is what the librarian has to mend.
    const DatabaseFileCheck catalogue =
        CheckDatabaseFile(FContext, v.DefaultLibPath, BooksDatabaseFileName, CreationIn(v.DefaultLibPath));
    if (catalogue != DatabaseFileCheck::Ok) {
        // The rebuild has just named the folder in its own warning.
        const bool warned = FMissingStorageFolders.contains(v.DefaultLibPath);
        FailLoad(DefaultStorageMissingMessage(FContext.Texts(), v.DefaultLibPath), warned, SettingsFolder::Storage);
        LoadSlotsAndColumns(ini, false);
        return false;
    }
    for (const SettingsDatabase& database : SettingsDatabases(FContext.Texts(), v)) {
        // The import queue is this computer's own working file, and a folder
        // the settings file does not name yet is the first start's default:
        // both are made. A folder the settings name is made only on request.
        const QString key = database.Kind == SettingsFolder::Readers      ? QStringLiteral("UserDatabasePath")
                            : database.Kind == SettingsFolder::Statistics ? QStringLiteral("StatisticDatabasePath")
                                                                          : QString();
        const bool named = !key.isEmpty() && !ini.ReadString(CommonSection, key, QString()).trimmed().isEmpty();
        const DatabaseCreation creation = named ? CreationIn(database.Folder) : DatabaseCreation::MakeMissing;
        const DatabaseFileCheck result =
            EnsureDatabaseFileWarned(FContext, database.Folder, database.FileName, database.Message, creation);
        if (result != DatabaseFileCheck::Ok) {
            if (result == DatabaseFileCheck::Missing)
                FailLoad(database.MissingMessage, false, database.Kind);
            else
                FailLoad(database.Message, result == DatabaseFileCheck::Refused, database.Kind);
            LoadSlotsAndColumns(ini, false);
            return false;
        }
    }
    UpgradeSettingsDatabases(v, storages, *FConnection);
    LoadSlotsAndColumns(ini, true);
    FStartupCallback = nullptr;
    return true;
}

void Options::FailLoad(const DatabaseFileMessage& message, bool shown, SettingsFolder folder)
{
    FLoadFailure = message.Text();
    FLoadFailureShown = shown;
    FLoadFailureFolder = folder;
}

void Options::SaveSettings()
{
    CommonSettings v;
    QList<Storage> storages;
    ColumnChoice bookColumns;
    ColumnChoice libColumns;
    ColumnChoice excelColumns;
    UsbSlots slots;
    {
        std::lock_guard lock(FMutex);
        slots = FUsbSlots;
        v = FValues;
        storages = FStorages;
        bookColumns = FBookColumns;
        libColumns = FLibColumns;
        excelColumns = FExcelExportColumns;
    }
    CheckKeptStorageTexts(storages);

    MakeFolderPath(GetSettingsFolder());
    const QString fileName = GetIniFileName();
    CreateSettingsFileIfMissing(fileName);
    TIniFileW ini(fileName);
    ini.WriteStrings(CommonSettingsValues(v, storages));
    slots.SaveUsbSlots(ini);
    {
        BlockHold hold(this);
        SaveColumnChoice(ini, bookColumns, BookColumnsSection);
        SaveColumnChoice(ini, excelColumns, ExcelExportColumnsSection);
        SaveColumnChoice(ini, libColumns, LibColumnsSection);
    }
    RebuildStorageList();
    LoadSettings();
}

void Options::SaveChanges(const std::function<void()>& change, const QStringList& newFolders)
{
    FNewFolders = newFolders;
    struct Forget {
        QStringList& folders;
        ~Forget() { folders.clear(); }
    } forget{FNewFolders};
    const QString fileName = GetIniFileName();
    std::optional<TMemIniFile> fileBefore;
    if (QFileInfo::exists(fileName))
        fileBefore.emplace(fileName);
    const SavedValues before = TakeValues();
    try {
        change();
    } catch (...) {
        // Refused before anything was written.
        PutValues(before);
        throw;
    }
    // A database folder the file did not name yet is the first start's
    // default, made as on the first start; the save names it from now on.
    const CommonSettings saved = Values();
    for (const auto& [key, folder] : {std::pair{QStringLiteral("UserDatabasePath"), saved.UserDatabasePath},
                                      std::pair{QStringLiteral("StatisticDatabasePath"), saved.StatisticDatabasePath}})
        if (!fileBefore || fileBefore->ReadString(CommonSection, key, QString()).trimmed().isEmpty())
            FNewFolders.append(folder);
    try {
        SaveSettings();
        // The first start's settings are saved: from now on a database that
        // is gone is made only where the librarian asks for one.
        FMakeEveryMissingDatabase = false;
    } catch (...) {
        try {
            if (!fileBefore)
                QFile::remove(fileName);
            else if (TMemIniFile(fileName).GetStrings() != fileBefore->GetStrings())
                fileBefore->UpdateFile();
        } catch (const std::exception& e) {
            FContext.WriteLog(QStringLiteral("The settings file could not be put back: ") + FContext.UserText(e));
        }
        // The load also points the settings connection back at the default
        // storage the file names.
        PutValues(before);
        try {
            LoadSettings();
        } catch (const std::exception& e) {
            FContext.WriteLog(QStringLiteral("The settings could not be loaded again: ") + FContext.UserText(e));
            PutValues(before);
        }
        throw;
    }
}

Options::SavedValues Options::TakeValues() const
{
    std::lock_guard lock(FMutex);
    return {FValues, FStorages, FBookColumns, FLibColumns, FExcelExportColumns, FUsbSlots};
}

void Options::PutValues(const SavedValues& values)
{
    std::lock_guard lock(FMutex);
    FValues = values.Values;
    FStorages = values.Storages;
    FBookColumns = values.BookColumns;
    FLibColumns = values.LibColumns;
    FExcelExportColumns = values.ExcelExportColumns;
    FUsbSlots = values.Slots;
}

void Options::LoadSlotsAndColumns(TCustomIniFileW& ini, bool captionsLoaded)
{
    UsbSlots slots;
    slots.LoadUsbSlots(ini);
    {
        std::lock_guard lock(FMutex);
        FUsbSlots = slots;
    }

    ColumnChoice bookColumns;
    ColumnChoice libColumns;
    ColumnChoice excelColumns;
    {
        BlockHold hold(this);
        if (captionsLoaded) {
            LoadColumnChoice(ini, bookColumns, BookColumnsSection);
            LoadColumnChoice(ini, libColumns, LibColumnsSection);
        } else {
            // Without the captions every column would count as unnamed and be
            // dropped: the sections are kept as they stand.
            FillColumnList(ini, bookColumns, DefaultColumns(), BookColumnsSection);
            FillColumnList(ini, libColumns, DefaultColumns(), LibColumnsSection);
        }
        LoadExcelExportColumns(ini, excelColumns);
    }
    std::lock_guard lock(FMutex);
    FBookColumns = bookColumns;
    FLibColumns = libColumns;
    FExcelExportColumns = excelColumns;
}

bool Options::IsLaunchWizardSet()
{
    return ReadLaunchWizard(TIniFileW(GetIniFileName()), false);
}

// ---------------------------------------------------------------------------
// Values

CommonSettings Options::Values() const
{
    std::lock_guard lock(FMutex);
    return FValues;
}

QList<Storage> Options::Storages() const
{
    std::lock_guard lock(FMutex);
    return FStorages;
}

QStringList Options::StorageFolders() const
{
    std::lock_guard lock(FMutex);
    QStringList folders;
    for (const Storage& storage : FStorages)
        folders.append(storage.Folder);
    return folders;
}

QStringList Options::StorageAliases() const
{
    std::lock_guard lock(FMutex);
    QStringList aliases;
    for (const Storage& storage : FStorages)
        aliases.append(storage.Alias);
    return aliases;
}

void Options::SetValues(const CommonSettings& values)
{
    std::lock_guard lock(FMutex);
    FValues = values;
}

void Options::SetStorages(const QList<Storage>& storages)
{
    CheckKeptStorageTexts(storages);
    std::lock_guard lock(FMutex);
    FStorages = storages;
}

ColumnChoice Options::GetFieldsSetupList(ColumnChoiceKind kind) const
{
    std::lock_guard lock(FMutex);
    switch (kind) {
    case ColumnChoiceKind::BookColumns:
        return FBookColumns;
    case ColumnChoiceKind::LibColumns:
        return FLibColumns;
    case ColumnChoiceKind::ExcelExportColumns:
        return FExcelExportColumns;
    }
    return {};
}

void Options::SetColumnChoice(ColumnChoiceKind kind, const ColumnChoice& choice)
{
    std::lock_guard lock(FMutex);
    switch (kind) {
    case ColumnChoiceKind::BookColumns:
        FBookColumns = choice;
        break;
    case ColumnChoiceKind::LibColumns:
        FLibColumns = choice;
        break;
    case ColumnChoiceKind::ExcelExportColumns:
        FExcelExportColumns = choice;
        break;
    }
}

UsbSlots Options::CardSlots() const
{
    std::lock_guard lock(FMutex);
    return FUsbSlots;
}

void Options::SetUsbSlots(const UsbSlots& slots)
{
    std::lock_guard lock(FMutex);
    FUsbSlots = slots;
}

Database& Options::GetConnection()
{
    Q_ASSERT(QThread::currentThread() == FContext.MainThread());
    return FConnection->GetConnection();
}

Recordset Options::ExecuteSQL(const QString& sql, const QVariantList& values)
{
    Q_ASSERT(QThread::currentThread() == FContext.MainThread());
    return FConnection->ExecuteSQL(sql, values);
}

QString Options::LastSQL() const
{
    return FConnection->LastSQL();
}

// ---------------------------------------------------------------------------
// Column choices

const QStringList& Options::DefaultColumns()
{
    return DefaultCheckedColumns();
}

void Options::FillColumnList(TCustomIniFileW& ini, ColumnChoice& choice, const QStringList& defaultColumns,
                             const QString& section) const
{
    ::FillColumnList(ini, choice, defaultColumns, section, Values().DefaultLibPath + BooksDatabaseFileName);
}

void Options::LoadColumnChoice(TCustomIniFileW& ini, ColumnChoice& choice, const QString& section) const
{
    ::LoadColumnChoice(ini, choice, section, Values().DefaultLibPath + BooksDatabaseFileName);
}

void Options::LoadExcelExportColumns(TCustomIniFileW& ini, ColumnChoice& choice) const
{
    FillColumnList(ini, choice, DefaultColumns(), ExcelExportColumnsSection);
}

void Options::SaveColumnChoice(TCustomIniFileW& ini, const ColumnChoice& choice, const QString& section)
{
    ::SaveColumnChoice(ini, choice, section);
}
