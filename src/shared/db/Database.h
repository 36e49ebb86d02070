#pragma once
// The one way into the system's databases: SQLite files that keep the names of
// the old Jet files ("books.mdb", ...). A thin RAII layer over libsqlite3.
//
// - A file is opened read-write and never created here: a missing file is an
//   error (new files are copies of the templates, see DatabaseConnections.h).
// - Every value goes in through a bind. Identifiers that come from settings or
//   files are checked against the schema first and quoted with QuoteIdentifier.
// - Every connection carries the collation NOCASE_U and a LIKE that ignore
//   Unicode case ('Ж' = 'ж'), as the old engine compared text. The collation is
//   never written into a schema (the files stay readable by the sqlite3 tool):
//   statements name it where they compare, "... WHERE GUID = ? COLLATE NOCASE_U".
//   UFOLD(x) gives the case-folded text of x.
// - A Database belongs to the thread that opened it (it is opened without
//   SQLite's own mutex); each thread opens its own. Builds with assertions
//   stop a program whose thread uses another thread's connection.

#include "shared/base/Exceptions.h"
#include "shared/db/ColumnInfo.h"
#include "shared/db/Recordset.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <memory>

class LocalizedTexts;
class QThread;
struct sqlite3;
struct sqlite3_stmt;

// A database failure. The librarian is shown a text of the language file
// that names the file (ExceptionText); SQLite's own English message and the
// file stay in Message() and Cause() for the log.
class DatabaseError : public EExtraInfoException
{
public:
    DatabaseError(const QString& sqliteMessage, const QString& fileName, int resultCode = 0);
    const QString& SqliteMessage() const noexcept { return FSqliteMessage; }
    const QString& FileName() const noexcept { return FFileName; }
    int ResultCode() const noexcept { return FResultCode; } // extended SQLite result code, 0 when none
    QString Cause() const override { return Message(); }
    // The librarian's text in the language of Texts; the text the exception
    // carries is the built-in one (it is made deep in any thread, where no
    // program's texts are at hand).
    QString UserText(const LocalizedTexts& texts) const;

private:
    QString FSqliteMessage;
    QString FFileName;
    int FResultCode;
};

// name -> "name" with inner quotes doubled: an identifier that can never be
// read as anything else (double-quoted strings are switched off).
QString QuoteIdentifier(const QString& name);

// The name of the collation and the functions every connection carries.
inline const QString UnicodeNoCaseCollation = QStringLiteral("NOCASE_U");

class Database;

// One prepared statement. Binds are 1-based (as in SQLite), columns 0-based.
// Getters give the defaults the callers rely on for NULL: empty text, 0, false.
class Statement
{
public:
    Statement(Database& db, const QString& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binding by position (1-based) or by name (":name", "@name", "$name"; a
    // name without its prefix is tried with each).
    Statement& Bind(int index, const QString& value); // a null QString binds NULL
    Statement& Bind(int index, const char* value) { return Bind(index, QString::fromUtf8(value)); }
    Statement& Bind(int index, qint64 value);
    Statement& Bind(int index, int value) { return Bind(index, qint64(value)); }
    Statement& Bind(int index, double value);
    Statement& Bind(int index, bool value) { return Bind(index, qint64(value ? 1 : 0)); }
    Statement& BindNull(int index);
    // QVariant: null or invalid -> NULL, bool -> 0/1, integral types, double,
    // QByteArray -> blob, anything else as its text.
    Statement& BindValue(int index, const QVariant& value);
    // Binds values to 1..n in order.
    Statement& BindValues(const QVariantList& values);
    template <typename T> Statement& Bind(const QString& name, const T& value)
    {
        return Bind(ParameterIndex(name), value);
    }
    Statement& BindValue(const QString& name, const QVariant& value) { return BindValue(ParameterIndex(name), value); }
    Statement& BindNull(const QString& name) { return BindNull(ParameterIndex(name)); }
    int ParameterIndex(const QString& name) const; // throws DatabaseError when the statement has no such parameter
    int ParameterCount() const;

    // Runs to the next row: true when a row is there, false at the end.
    bool Step();
    // Runs a statement that returns no rows to its end (or skips all rows).
    void Execute();
    // Back to the start; binds stay unless cleared.
    void Reset();
    void ClearBindings();

    int ColumnCount() const;
    QString ColumnName(int column) const;
    QStringList ColumnNames() const;
    int ColumnIndex(const QString& name) const; // case-insensitive; -1 when absent

    bool IsNull(int column) const;
    QString GetText(int column) const;
    qint64 GetInt64(int column) const;
    int GetInt(int column) const { return int(GetInt64(column)); }
    double GetDouble(int column) const;
    bool GetBool(int column) const { return GetInt64(column) != 0; }
    QByteArray GetBlob(int column) const;
    // How the current row stores a column, and its bytes as stored (UTF-8
    // for text) without a copy: valid until the next Step. For readers that
    // keep large results compactly.
    enum class StorageClass { Integer, Float, Text, Blob, Null };
    StorageClass ColumnStorage(int column) const;
    QByteArrayView ColumnBytes(int column) const;
    QVariant GetValue(int column) const; // null QVariant for NULL

    // By column name (case-insensitive); a missing column throws DatabaseError.
    bool IsNull(const QString& name) const { return IsNull(RequireColumn(name)); }
    QString GetText(const QString& name) const { return GetText(RequireColumn(name)); }
    qint64 GetInt64(const QString& name) const { return GetInt64(RequireColumn(name)); }
    int GetInt(const QString& name) const { return GetInt(RequireColumn(name)); }
    double GetDouble(const QString& name) const { return GetDouble(RequireColumn(name)); }
    bool GetBool(const QString& name) const { return GetBool(RequireColumn(name)); }
    QVariant GetValue(const QString& name) const { return GetValue(RequireColumn(name)); }

    QString Sql() const;
    const QString& FileName() const; // the database file, for error texts
    sqlite3_stmt* Handle() const noexcept { return FStmt; }

private:
    int RequireColumn(const QString& name) const;
    void Check(int rc) const;

    Database* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
    mutable QStringList FColumnNames; // filled on the first look-up by name
};

// An open SQLite file.
class Database
{
public:
    enum class OpenMode { ReadWrite, ReadOnly };

    // Opens an existing file; throws DatabaseError when it is missing or is no
    // SQLite database. Busy time-out 10 s, rollback journal (the files may lie
    // on a share that several workstations use).
    explicit Database(const QString& fileName, OpenMode mode = OpenMode::ReadWrite);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& FileName() const noexcept { return FFileName; }
    sqlite3* Handle() const noexcept { return FDb; }

    Statement Prepare(const QString& sql) { return Statement(*this, sql); }
    // Runs one statement with its values to the end; returns the rows changed.
    int Execute(const QString& sql, const QVariantList& values = {});
    // The first column of the first row (null QVariant when there is no row).
    QVariant QueryValue(const QString& sql, const QVariantList& values = {});
    // Runs a statement with its values and reads all its rows.
    Recordset Select(const QString& sql, const QVariantList& values = {});

    qint64 LastInsertRowId() const;
    int Changes() const;
    bool InTransaction() const;

    // Schema: user tables (no sqlite_* tables) in creation order; a table's
    // name as the schema spells it ("" when there is none, compared without
    // regard to case); the columns of a table in their order.
    QStringList Tables();
    QString ResolveTableName(const QString& table);
    QList<ColumnInfo> Columns(const QString& table); // throws when the table is missing
    bool HasColumn(const QString& table, const QString& column);

    // Asserts that the calling thread opened this connection.
    void CheckThread() const;

    // Throws DatabaseError with the connection's current message.
    [[noreturn]] void RaiseError(int rc) const;
    [[noreturn]] void RaiseError(const QString& message) const;

private:
    void Configure(OpenMode mode);

    QString FFileName;
    sqlite3* FDb = nullptr;
    QThread* FThread;
};

// BEGIN IMMEDIATE now; ROLLBACK on scope exit unless committed. Keep it short:
// others wait on the file while it is open.
class Transaction
{
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();
    void Rollback();
    bool IsActive() const noexcept { return FActive; }

private:
    Database& FDb;
    bool FActive = false;
};
