#pragma once
// Fixed paths and file names shared by every program. Folders end in "/".
// Nothing here creates a folder or a file; every path is computed afresh on
// each call, so a test can point HOME and the XDG variables elsewhere.

#include <QString>
#include <QStringList>

// Shell folder numbers of the original design, mapped to XDG folders.
enum : int {
    CSIDL_PERSONAL = 5,  // documents folder
    CSIDL_APPDATA = 26,  // per-user configuration folder
};

// The folder for a shell folder number, without trailing "/"; "" when unknown.
QString GetSpecialFolderPathW(int csidl);

// Appends "/" unless the text already ends in "/" (an empty text becomes "/").
QString IncludeTrailingPathDelimiter(const QString& path);
QString ExcludeTrailingPathDelimiter(const QString& path);

QString GetSettingsFolder();      // $XDG_CONFIG_HOME/Varnholt/Zelvor/
QString GetLanguageFilePath();    // settings folder + "locals.ini"
QString GetSettingsFilePath();    // settings folder + "Zelvor.ini"
QString GetStateFilePath();       // settings folder + "state.ini"
QString GetFirmwareFolder();      // settings folder + "FirmWare/"
QString GetDefaultLibraryRoot();  // documents + "My digital talking books/"
QString GetDefaultStoragePath();  // default library root + "Library/"
QString GetImportFolder();        // settings folder + "Import/" + computer name + "/"

// The folder of the lock files the programs share: $XDG_RUNTIME_DIR, or Qt's
// runtime folder when the variable is not set; empty when there is none.
QString GetRuntimeFolder();

// Folder of the installed programs, where the template databases and the
// default language file lie beside the executables.
QString GetProgramFolder();

// An installed file for the librarian to read (the help files): beside the
// programs as built and installed, else in the XDG data folders under
// "Varnholt/Zelvor/" where a distribution may put it; "" when none has it.
QString FindInstalledDataFile(const QString& name);

// The computer's short host name (up to the first dot) with "/" and NUL
// replaced, so that it can name a folder.
QString GetComputerName();

// The query whose result columns are a table's columns. The table name is
// quoted as an identifier, so it cannot change the statement.
QString GetFieldListSql(const QString& tableName);

// Shared file and field names.
inline const QString BooksDatabaseFileName = QStringLiteral("books.mdb");
inline const QString UsersDatabaseFileName = QStringLiteral("users.mdb");
inline const QString StatisticsDatabaseFileName = QStringLiteral("statistics.mdb");
inline const QString ImportDatabaseFileName = QStringLiteral("import.mdb");
inline const QString TemplatePrefix = QStringLiteral("empty");
inline const QString BookPreviewFileName = QStringLiteral("book.preview");
inline const QString FirmwareArchiveName = QStringLiteral("firmware.zip");
inline const QString FirmwareFilesFolderName = QStringLiteral("Files");
inline const QStringList RequiredBookFields = {QStringLiteral("Author"), QStringLiteral("Title")};
inline const QString FileListFieldName = QStringLiteral("FileList");
inline const QString BookColumnsSection = QStringLiteral("BookColumns");
inline const QString LibColumnsSection = QStringLiteral("LibColumns");
inline const QString ExcelExportColumnsSection = QStringLiteral("ExcelExportColumns");
inline const QString StorageSectionPrefix = QStringLiteral("tmp.cmn.settings");
