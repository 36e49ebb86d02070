#pragma once
// Captions of database columns: the process-wide table of captions by
// database, table and column, filled from the language file at every settings
// load, and the walk over a database's tables and columns that fills it.
//
// Databases are entered under their logical file names ("books.mdb",
// "users.mdb", "statistics.mdb", "import.mdb"), whatever file the caller
// opened; the language keys are built from those names, as
// "books.mdb.BOOKS.Title". Names compare without regard to case. The table
// only grows; it is safe to read from any thread.

#include <QString>

#include <functional>

class LocalizedTexts;
class TCustomIniFileW;

// Called by FillDBTablesFieldsList for every column of every table.
using DBTableFieldCallback =
    std::function<void(const QString& databasePath, const QString& table, const QString& field)>;

// Calls the callback (databasePath, table, column) for every column of every
// user table of the database, tables in schema order, columns in table order.
// Logs "FillDBTablesFieldsList" and the path, "OpenADOQuery",
// "Assigned(Query)" and each table name. Does nothing more without a
// callback. A database that cannot be opened raises its DatabaseError.
void FillDBTablesFieldsList(const QString& databasePath, const DBTableFieldCallback& callback);

// The language key of a column caption: the file-name part of the path
// (after the last "/", "\" or ":"), the table and the column, joined by ".".
QString GetFieldCaptionKey(const QString& databasePath, const QString& table, const QString& field);

// Position of an entry; each index is -1 when not found, and the search stops
// at the first level that is missing.
struct FieldCaptionIndex {
    int Database = -1;
    int Table = -1;
    int Field = -1;
};

// The database is looked up by the file-name part of the path.
FieldCaptionIndex FindFieldCaption(const QString& databasePath, const QString& table, const QString& field);

// The caption of a column of table "books" of "books.mdb"; "" when any level
// is missing.
QString GetFieldCaption(const QString& fieldName);
// The name a librarian reads for a book column (a playlist tag's name, a
// search field): the language's field name of the tag columns, else the
// column's caption.
QString FieldDisplayName(const LocalizedTexts& texts, const QString& column);
// The caption of a book column as the catalogue views and the catalogue's
// workbook show its value: the size, stored in kilobytes, is shown in
// megabytes ("Size (MB)") and the playing time, stored in seconds, as
// h:mm:ss ("Duration (h:mm:ss)"), so their field captions, which name the
// stored unit, would mislead; any other column has its field caption, else
// its name.
QString ShownFieldCaption(const LocalizedTexts& texts, const QString& column);
// The caption of any column; "" when any level is missing.
QString GetDatabaseFieldCaption(const QString& databasePath, const QString& table, const QString& field);

// Adds the entries that are missing (a new field starts with an empty
// caption), then sets the caption to the value of GetFieldCaptionKey in the
// section `language` of the language file as it stands ("" when the key is
// absent): no fallback to other languages, no unescaping, nothing written.
void AddFieldCaption(const TCustomIniFileW& languageFile, const QString& language, const QString& databasePath,
                     const QString& table, const QString& field);

// Walks the four databases (each may be any file; it is entered under its
// logical name) and sets every column's caption from the current language
// (GetDefaultLanguage) of the language file. A database that cannot be opened
// adds nothing (its error goes to the log).
void LoadFieldCaptions(const QString& booksPath, const QString& usersPath, const QString& statisticsPath,
                       const QString& importPath, const QString& languageFilePath);
