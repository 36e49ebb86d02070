#pragma once
// Connections by database file: the operations the programs open their
// databases with, the settings object's one switchable connection, and new
// database files made from the templates beside the programs.

#include "shared/db/Database.h"

#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

#include <sys/types.h>

enum class DatabaseFileKind {
    Database,      // ".mdb": one of the system's SQLite files
    ExcelWorkbook, // ".xls", ".xlsx": written by the Excel export, never opened here
};

// The kind of a file by its extension, compared without regard to case.
// Any other extension throws ZelvorError "Unknown database type " + the
// extension (dot included; empty when the name has none).
DatabaseFileKind GetDatabaseFileKind(const QString& fileName);

// A new open connection to an existing database file, owned by the caller.
// Throws "Unknown database type %s" for an unknown extension, ZelvorError
// for an Excel workbook (the Excel export writes those itself) and
// DatabaseError when the file is missing or is no database.
std::unique_ptr<Database> OpenADOConnection(const QString& fileName);

// A statement with a connection of its own. The statement is declared after
// the connection, so it is finalized first.
struct DatabaseQuery {
    std::unique_ptr<Database> Connection;
    std::optional<Statement> Query; // empty when opened without SQL
};

// Opens a connection to the file and, when the SQL text is not empty,
// prepares it with its values bound, ready for Step().
std::unique_ptr<DatabaseQuery> OpenADOQuery(const QString& fileName, const QString& sql = {},
                                            const QVariantList& values = {});
// Frees the statement, then its connection; the variable is empty afterwards.
void CloseADOQuery(std::unique_ptr<DatabaseQuery>& query);

// The settings object's connection: it points at one database at a time
// (switched by the start-up upgrades, finally the default storage's
// "books.mdb") and connects on first use. Its results are Recordsets, so
// switching the database never leaves a statement behind.
class SettingsConnection
{
public:
    SettingsConnection() = default;
    explicit SettingsConnection(const QString& databasePath) : FDatabasePath(databasePath) {}

    // Closes the current connection; the next GetConnection opens this file.
    void SetDatabase(const QString& databasePath);
    const QString& DatabasePath() const noexcept { return FDatabasePath; }

    // The connection, connected first when it is not. Throws DatabaseError
    // when no database is set or the file cannot be opened.
    Database& GetConnection();
    bool IsConnected() const noexcept { return FDb != nullptr; }
    void Close();

    // Keeps the text as the last SQL text and runs it with its values on the
    // connection; the rows it returns (none for a statement that changes
    // data). Throws DatabaseError.
    Recordset ExecuteSQL(const QString& sql, const QVariantList& values = {});
    const QString& LastSQL() const noexcept { return FLastSQL; }

private:
    QString FDatabasePath;
    QString FLastSQL;
    std::unique_ptr<Database> FDb;
};

// Path of the template of a database file: program folder + "empty" + name.
QString GetDatabaseTemplatePath(const QString& databaseFileName);

// Makes targetPath a copy of the template of databaseFileName ("books.mdb",
// "users.mdb", "statistics.mdb", "import.mdb"). Never replaces a file: an
// existing target (also one that appears meanwhile) is an error, as are a
// missing template and a missing target folder. Without Permissions the
// umask decides; with them the file has those bits from its first moment.
// Throws ZelvorError.
void CreateDatabaseFromTemplate(const QString& databaseFileName, const QString& targetPath,
                                std::optional<mode_t> permissions = std::nullopt);
