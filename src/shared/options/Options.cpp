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

#include <QFileInfo>
#include <QThread>

#include <utility>

namespace
{

const QString SharedBlockName = QStringLiteral("Varnholt.VZLV");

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
// Database files and storages

bool TOptions::EnsureDatabaseFile(const QString& folder, const QString& fileName, const QString& messageFormat,
                                  const QString& messageArgument, const QString& messageFallback)
{
    return EnsureDatabaseFileWarned(FContext, folder, fileName, {messageFormat, messageFallback, messageArgument}) ==
           DatabaseFileCheck::Ok;
}

void TOptions::RebuildStorageList()
{
    StorageRebuildHooks hooks;
    hooks.Report = [this](const QString& text) { Report(text); };
    hooks.Warn = [this](const QString& text) { Warn(text); };
    hooks.UnderBlock = [this](const std::function<void()>& write) {
        TBlockHold hold(this);
        write();
    };
    RebuildStorageSections(FContext, GetIniFileName(), hooks);
    ShowPendingWarnings();
}

QString TOptions::GetAliasByPath(const QString& folder) const
{
    std::lock_guard lock(FMutex);
    return StorageAliasByPath(FStorages, folder);
}

// ---------------------------------------------------------------------------
// Loading and saving

bool TOptions::LoadSettings()
{
    FContext.Texts().Load();
    TIniFileW ini(GetIniFileName());
    TStorageList storages;
    {
        // Under the block's mutex: another program's rebuild is never seen
        // half written, and two programs that both find the sections missing
        // do not both rebuild them.
        TBlockHold hold(this);
        if (!StorageSectionsExist(ini))
            RebuildStorageList();
        storages = ReadStorageSections(ini);
    }
    ShowPendingWarnings();

    const TCommonSettings v = ReadCommonSettings(ini, storages.size());
    {
        std::lock_guard lock(FMutex);
        FValues = v;
        FStorages = storages;
    }

    for (const SettingsDatabase& database : SettingsDatabases(FContext.Texts(), v)) {
        const DatabaseFileCheck result =
            EnsureDatabaseFileWarned(FContext, database.Folder, database.FileName, database.Message);
        if (result != DatabaseFileCheck::Ok) {
            FLoadFailure = database.Message.Text();
            FLoadFailureShown = result == DatabaseFileCheck::Refused;
            return false;
        }
    }
    UpgradeSettingsDatabases(v, storages, *FConnection);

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
    CheckKeptStorageTexts(storages);

    MakeFolderPath(GetSettingsFolder());
    const QString fileName = GetIniFileName();
    CreateSettingsFileIfMissing(fileName);
    TIniFileW ini(fileName);
    ini.WriteStrings(CommonSettingsValues(v, storages));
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
    return ReadLaunchWizard(TIniFileW(GetIniFileName()), false);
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
    CheckKeptStorageTexts(storages);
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
    return DefaultCheckedColumns();
}

void TOptions::FillColumnList(TCustomIniFileW& ini, TColumnChoice& choice, const QStringList& defaultColumns,
                              const QString& section) const
{
    ::FillColumnList(ini, choice, defaultColumns, section, Values().DefaultLibPath + BooksDatabaseFileName);
}

void TOptions::LoadColumnChoice(TCustomIniFileW& ini, TColumnChoice& choice, const QString& section) const
{
    ::LoadColumnChoice(ini, choice, section, Values().DefaultLibPath + BooksDatabaseFileName);
}

void TOptions::LoadExcelExportColumns(TCustomIniFileW& ini, TColumnChoice& choice) const
{
    FillColumnList(ini, choice, DefaultColumns(), ExcelExportColumnsSection);
}

void TOptions::SaveColumnChoice(TCustomIniFileW& ini, const TColumnChoice& choice, const QString& section)
{
    ::SaveColumnChoice(ini, choice, section);
}
