#pragma once
// The database files the settings object answers for: every storage's
// catalogue "books.mdb" and the readers, statistics and import-queue
// databases, made from their templates where they are missing and the
// librarian asked for them, and the schema upgrades each load runs on them.

#include "shared/catalogue/Storage.h"
#include "shared/options/OptionsValues.h"

#include <QList>
#include <QString>

class LocalizedTexts;
class ProgramContext;
class SettingsConnection;

enum class DatabaseFileCheck {
    Ok,      // the file exists
    Refused, // the folder's volume is missing, on a CD or DVD, or no folder at all ("Path not found:" logged)
    Failed,  // the folder or the file could not be made (the reason logged)
    Missing, // the folder or the file is not there, and none was to be made ("Database not found:" logged)
};

// Whether a missing database is made from its template. A configured folder
// that is gone (a network share not mounted just now, a folder moved aside)
// must not get a new empty database: what is recorded next would go into it
// and be hidden once the real one is back.
enum class DatabaseCreation {
    ExistingOnly,
    MakeMissing,
};

// Creates Folder with every missing parent; throws ZelvorError with the
// system's reason.
void MakeFolderPath(const QString& folder);

// Makes sure Folder + FileName exists. With MakeMissing a missing folder is
// made and the file copied from its template (the readers file is made for
// its owner alone); with ExistingOnly a missing file or folder is Missing.
// The folder's volume is judged in the context's mount table; what fails goes
// into its log. Callable from any thread.
DatabaseFileCheck CheckDatabaseFile(const ProgramContext& context, const QString& folder, const QString& fileName,
                                    DatabaseCreation creation);

// The warning for a refused folder: Format (a text of the language file)
// formatted with Argument, or the built-in Fallback sentence when Format is
// malformed, so that the box never shows the bare argument.
struct DatabaseFileMessage {
    QString Format;
    QString Fallback;
    QString Argument;
    QString Text() const;
};

// CheckDatabaseFile, showing the message as a warning when the folder is
// refused (through the context's prompt service: callable from any thread).
DatabaseFileCheck EnsureDatabaseFileWarned(const ProgramContext& context, const QString& folder,
                                           const QString& fileName, const DatabaseFileMessage& message,
                                           DatabaseCreation creation);

// The folders of the settings whose databases a load needs.
enum class SettingsFolder {
    None,
    Storage, // the default storage's catalogue
    Readers,
    Statistics,
    ImportQueue,
};

// The databases a load needs besides the catalogues, in the order they are
// checked (readers, statistics, import queue), each with the message for an
// unusable folder and the one for a folder or file that is gone. The import
// queue is the program's own working file: it is always made.
struct SettingsDatabase {
    QString Folder;
    QString FileName;
    DatabaseFileMessage Message;
    DatabaseFileMessage MissingMessage;
    SettingsFolder Kind = SettingsFolder::None;
};
QList<SettingsDatabase> SettingsDatabases(const LocalizedTexts& texts, const CommonSettings& values);

// The folders of a settings window's OK in which missing databases may be
// made (Options::SaveChanges): the storages whose folders the librarian chose
// there, and the readers and statistics folders when chosen or changed.
QStringList FoldersAskedFor(const StorageList& storages, const CommonSettings& values, const CommonSettings& before,
                            const QStringList& chosen);

// The message for a default storage whose folder or catalogue is gone.
DatabaseFileMessage DefaultStorageMissingMessage(const LocalizedTexts& texts, const QString& folder);

// The schema upgrades of a load, in this order: readers and issue GUIDs, the
// default reader, the orders' storage columns; then the settings connection is
// pointed at the default storage's catalogue and its duration column
// converted; then the missing catalogue columns are added to every enabled
// storage whose catalogue is there, the default storage and the statistics. Last the field-caption
// table is rebuilt. A failing step throws its database error.
void UpgradeSettingsDatabases(const CommonSettings& values, const StorageList& storages,
                              SettingsConnection& connection);
