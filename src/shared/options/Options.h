#pragma once
// The settings object of the main program, the recorder and the import
// program: every value of the settings file "Zelvor.ini", the storage list,
// the column choices, and the connection used for database upkeep. It has no
// widget; the settings window is built over it.
//
// Creating it opens the shared block between the programs: the first program
// of the system to start rebuilds the storage sections of the settings file
// and checks every storage's database; then the settings are loaded, the
// readers, statistics and import-queue databases are made to exist and the
// schemas upgraded. A load that fails makes the constructor throw; programs
// create it through their context (ProgramContext::CreateOptionsAtStart) and
// end with exit code 5 then. It logs into the context's log, asks through the
// context's prompt service and reads the context's texts and mount table.
//
// The object ties together units by job: OptionsValues (the values and their
// defaults), SettingsFile (where they stand in the file), StorageRebuild (the
// storage sections and their checks) and DatabaseFiles (the databases and
// their upgrades).

#include "shared/base/Exceptions.h"
#include "shared/catalogue/Storage.h"
#include "shared/devices/UsbSlots.h"
#include "shared/ipc/SharedBlock.h"
#include "shared/options/DatabaseFiles.h"
#include "shared/options/OptionsValues.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Database;
class ProgramContext;
class SettingsConnection;
class Recordset;
class TCustomIniFileW;

// Raised by the constructor when LoadSettings returns false (an unusable
// readers, statistics or import-queue folder). Shown tells whether the
// reason was already shown to the user.
class SettingsNotLoaded : public ZelvorError
{
public:
    SettingsNotLoaded(const QString& message, bool shown) : ZelvorError(message), Shown(shown) {}
    bool Shown;
};

// The exit code of a program whose settings or databases cannot be loaded.
constexpr int SettingsNotLoadedExitCode = 5;

class Options
{
public:
    using StartupCallback = std::function<void(const QString& text)>;

    // Opens the shared block (rebuilding the storage list when this program
    // is the first), then loads the settings. The callback receives the
    // status texts of the storage checks (the main program's splash); it is
    // dropped at the end of the first load. Throws SettingsNotLoaded, or the
    // error of a failing database upgrade.
    explicit Options(ProgramContext& context, StartupCallback startupCallback = {});
    // The same without the first load: the caller runs LoadAtStart, and may
    // let the librarian mend the settings through this object when it fails.
    struct DeferFirstLoad {
    };
    Options(ProgramContext& context, StartupCallback startupCallback, DeferFirstLoad);
    ~Options();
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // The settings file path; callable without an object.
    static QString GetIniFileName();

    // True when the settings file did not exist before this object was
    // created (it writes the file while it starts): the start-values wizard
    // asks this rather than the file.
    bool SettingsFileWasMissing() const { return FSettingsFileWasMissing; }

    // Reads everything, makes sure the databases exist and upgrades them.
    // False when a database folder is unusable (its message has been shown
    // or logged); a failing upgrade throws its database error. The slot table
    // and the column choices are read also when it fails, so that a save
    // after a failed load keeps them.
    bool LoadSettings();
    // LoadSettings for a start: throws SettingsNotLoaded when it returns
    // false; the start-up callback is dropped either way.
    void LoadAtStart();
    // Writes every value and the column choices, rebuilds the storage
    // sections and loads again. Throws EExtraInfoException when a storage
    // folder or alias holds ";" or a line break (nothing is written then).
    void SaveSettings();
    // Runs Change (the Set... calls of a settings window) and SaveSettings as
    // one step. When either raises, the settings file gets back what it held,
    // the object is loaded from it again and the error is raised on: the
    // program never goes on with values that the file does not hold.
    // NewFolders are the folders the librarian chose in the window (a storage
    // added, another readers or statistics folder): a database missing in one
    // of them is made from its template during this save. Everywhere else a
    // missing database is reported and left missing.
    void SaveChanges(const std::function<void()>& change, const QStringList& newFolders = {});
    // Rebuilds the storage sections under "tmp.cmn.settings" from the kept
    // list, checking every storage's database.
    void RebuildStorageList();

    // Which database stopped the last load that failed (None after one that
    // did not): the settings window opens on the page that names it.
    SettingsFolder FailedFolder() const { return FLoadFailureFolder; }
    // The shared block's change handler; nothing to do.
    void SettingsChanged() {}

    // Makes sure Folder + FileName exists, copying its template when it does
    // not (an explicit request: the settings' own checks make nothing the
    // librarian did not ask for). A folder on a CD or DVD, on a removable volume that is not
    // mounted, or no folder at all is refused: "Path not found:" and the
    // folder are logged and MessageFormat formatted with MessageArgument is
    // shown as a warning (MessageFallback, the built-in sentence, when
    // MessageFormat is malformed). Other failures are only logged. Callable
    // from any thread (the warning goes through the prompt service).
    bool EnsureDatabaseFile(const QString& folder, const QString& fileName, const QString& messageFormat,
                            const QString& messageArgument, const QString& messageFallback);

    // The values as last loaded (copies: safe from any thread).
    CommonSettings Values() const;
    QList<Storage> Storages() const;
    QStringList StorageFolders() const;
    QStringList StorageAliases() const;
    // The alias of the storage whose folder is Folder (StorageAliasByPath);
    // "" when none.
    QString GetAliasByPath(const QString& folder) const;
    // Whether the settings say "LaunchWizard" (read now from the file).
    static bool IsLaunchWizardSet();

    // The card-reader slot table as last loaded ([USBSlots]).
    UsbSlots CardSlots() const;

    // The column choice as last loaded (the window's check lists).
    ColumnChoice GetFieldsSetupList(ColumnChoiceKind kind) const;

    // Changes made by the settings window; they reach the file with
    // SaveSettings. SetStorages throws EExtraInfoException for a folder or
    // alias holding ";" or a line break.
    void SetValues(const CommonSettings& values);
    void SetStorages(const QList<Storage>& storages);
    void SetColumnChoice(ColumnChoiceKind kind, const ColumnChoice& choice);
    void SetUsbSlots(const UsbSlots& slots);

    // Flags of the settings window, read by the main window after it closes.
    bool RestartImportNeeded = false;
    bool ReconnectRecorderNeeded = false;

    // The settings connection: after a load it points at the default
    // storage's "books.mdb". Main thread only.
    Database& GetConnection();
    // Runs SQL on it (kept as the last SQL text), with its values bound.
    Recordset ExecuteSQL(const QString& sql, const QVariantList& values = {});
    QString LastSQL() const;

    // The column-choice operations on a settings file (public for the
    // settings window and the tests).
    // Fills Choice from Section: the section's keys in file order, brought in
    // line with the columns of table "books" of the default storage's
    // catalogue (new columns appended, checked only when the section is new
    // and the column is one of DefaultColumns; vanished columns removed);
    // each entry checked by its value (default True).
    void FillColumnList(TCustomIniFileW& ini, ColumnChoice& choice, const QStringList& defaultColumns,
                        const QString& section) const;
    // FillColumnList with the default columns, then entries without a field
    // caption removed.
    void LoadColumnChoice(TCustomIniFileW& ini, ColumnChoice& choice, const QString& section) const;
    // FillColumnList of [ExcelExportColumns], keeping entries without caption.
    void LoadExcelExportColumns(TCustomIniFileW& ini, ColumnChoice& choice) const;
    // Replaces Section by the entries of Choice, in list order.
    static void SaveColumnChoice(TCustomIniFileW& ini, const ColumnChoice& choice, const QString& section);

    // Columns checked in a column section that is new.
    static const QStringList& DefaultColumns();

private:
    // The values a save changes, as one copy.
    struct SavedValues {
        CommonSettings Values;
        QList<Storage> Storages;
        ColumnChoice BookColumns;
        ColumnChoice LibColumns;
        ColumnChoice ExcelExportColumns;
        UsbSlots Slots;
    };
    SavedValues TakeValues() const;
    void PutValues(const SavedValues& values);
    void Report(const QString& text) const;
    void Warn(const QString& text);
    void ShowPendingWarnings();
    void OpenBlock();
    // The slot table and the column choices; without the field captions
    // (a load that failed before them) the column sections as they stand.
    void LoadSlotsAndColumns(TCustomIniFileW& ini, bool captionsLoaded);
    // Whether a database missing in Folder may be made now: on the first
    // start (no settings file) until the first save, and in the folders of
    // the save under way that the librarian chose.
    bool MayMakeDatabaseIn(const QString& folder) const;
    DatabaseCreation CreationIn(const QString& folder) const;
    void FailLoad(const DatabaseFileMessage& message, bool shown, SettingsFolder folder);

    // Holds the shared block's mutex for a scope and counts it, so that
    // warnings wait until the mutex is free again.
    class BlockHold
    {
    public:
        explicit BlockHold(Options* owner);
        ~BlockHold();
        BlockHold(const BlockHold&) = delete;
        BlockHold& operator=(const BlockHold&) = delete;

    private:
        Options* FOwner;
        TBaseSinchroPoint::Locker FLock;
    };

    ProgramContext& FContext;
    bool FSettingsFileWasMissing = false;
    StartupCallback FStartupCallback;
    std::unique_ptr<TBaseSinchroPoint> FBlock;
    std::unique_ptr<SettingsConnection> FConnection;
    QStringList FPendingWarnings;
    int FHoldingBlock = 0; // scopes of this program holding the block's mutex
    bool FLoadFailureShown = false;
    QString FLoadFailure;
    SettingsFolder FLoadFailureFolder = SettingsFolder::None;
    bool FMakeEveryMissingDatabase = false; // the first start, until the first save
    QStringList FNewFolders;                // of the save under way
    QStringList FMissingStorageFolders;     // warned of by the last rebuild

    mutable std::mutex FMutex; // guards the values below
    CommonSettings FValues;
    QList<Storage> FStorages;
    ColumnChoice FBookColumns;
    ColumnChoice FLibColumns;
    ColumnChoice FExcelExportColumns;
    UsbSlots FUsbSlots;
};
