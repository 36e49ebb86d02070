/*
 * Wraps the SQLite C library around the program's database files. A Database opens one existing
 * file read-write or read-only, configures it, and turns each failing result code into a
 * DatabaseError whose librarian text depends on the kind of failure. A Statement prepares exactly
 * one SQL statement on a Database, binds values to 1-based parameters, steps through rows and
 * reads 0-based columns. It raises its errors through its Database, so each error names the file.
 * Database's Execute, QueryValue, Select and schema helpers are short-lived Statements built on
 * this. A Transaction begins on a Database and rolls back when its scope ends, unless Commit ran
 * first.
 */
#include "shared/db/Database.h"

#include "shared/db/SqlUnicode.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace
{

// A null C string becomes a null QString, so a missing SQLite name or message reads as empty.
QString FromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// SQLite's URI file names decode %HH; '?' and '#' would end the path and '%'
// start an escape, so everything but the plain characters is escaped.
QByteArray FileUri(const QString& fileName, Database::OpenMode mode)
{
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    QByteArray uri = "file://" + QUrl::toPercentEncoding(absolute, "/");
    uri += mode == Database::OpenMode::ReadOnly ? "?mode=ro" : "?mode=rw";
    return uri;
}

} // namespace

// ---------------------------------------------------------------- DatabaseError

namespace
{

// The librarian's text for a failure: one per kind of trouble that a
// librarian can act on (a file that cannot be reached, one in use, one that
// cannot be written, a damaged file, a full disk), and one for the rest.
QString DatabaseErrorText(const LocalizedTexts& texts, int resultCode, const QString& fileName)
{
    // Extended codes carry the primary code in their low byte, so masking groups them:
    // SQLITE_IOERR_READ (266) & 0xff gives SQLITE_IOERR (10) and takes the IOError text.
    switch (resultCode & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return MessageText(texts, QStringLiteral("Database.Messages.CantOpen"),
                           QStringLiteral("Не удалось открыть базу данных %s"), {fileName});
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return MessageText(texts, QStringLiteral("Database.Messages.Busy"),
                           QStringLiteral("База данных %s занята другой программой или рабочим местом. "
                                          "Повторите попытку позже"),
                           {fileName});
    case SQLITE_READONLY:
        return MessageText(texts, QStringLiteral("Database.Messages.ReadOnly"),
                           QStringLiteral("База данных %s доступна только для чтения"), {fileName});
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return MessageText(texts, QStringLiteral("Database.Messages.Damaged"),
                           QStringLiteral("Файл %s повреждён или не является базой данных"), {fileName});
    case SQLITE_FULL:
        return MessageText(texts, QStringLiteral("Database.Messages.DiskFull"),
                           QStringLiteral("Недостаточно места на диске для базы данных %s"), {fileName});
    case SQLITE_IOERR:
        return MessageText(texts, QStringLiteral("Database.Messages.IOError"),
                           QStringLiteral("Ошибка чтения или записи базы данных %s"), {fileName});
    default:
        return MessageText(texts, QStringLiteral("Database.Messages.Error"), QStringLiteral("Ошибка базы данных %s"),
                           {fileName});
    }
}

} // namespace

// The exception's own message is SQLite's text with the file name appended in parentheses when
// there is one. Its librarian text is built here with a default LocalizedTexts, because the code
// may run in any thread.
DatabaseError::DatabaseError(const QString& sqliteMessage, const QString& fileName, int resultCode)
    : EExtraInfoException(fileName.isEmpty() ? sqliteMessage
                                             : sqliteMessage + QStringLiteral(" (") + fileName + QLatin1Char(')'),
                          DatabaseErrorText(LocalizedTexts(), resultCode, fileName)),
      FSqliteMessage(sqliteMessage), FFileName(fileName), FResultCode(resultCode)
{
}

// Rebuilds the librarian text from the stored code and file name, so the same error can be shown
// again in another language.
QString DatabaseError::UserText(const LocalizedTexts& texts) const
{
    return DatabaseErrorText(texts, FResultCode, FFileName);
}

// ---------------------------------------------------------------- helpers

QString QuoteIdentifier(const QString& name)
{
    // Inner double quotes are doubled before the outer pair is added: my"tab becomes "my""tab".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

ColumnKind ColumnKindOfDeclaredType(const QString& declaredType, int* size)
{
    // Group 1 is the type name (letters and spaces, so "DOUBLE PRECISION" fits). Group 2 is the
    // first number in parentheses, and a second number such as a scale is skipped. "DECIMAL(10,2)"
    // gives DECIMAL and 10.
    static const QRegularExpression re(
        QStringLiteral("^\\s*([A-Za-z ]*?)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*\\d+\\s*)?\\))?\\s*$"));
    if (size)
        *size = 0;
    const auto m = re.match(declaredType);
    // A type that does not fit the pattern, such as "VARCHAR2(10)" with a digit in its name, is
    // compared whole and falls through to Other. An empty type matches with an empty name and also
    // ends as Other.
    const QString base = m.hasMatch() ? m.captured(1).toUpper() : declaredType.trimmed().toUpper();
    const int n = m.hasMatch() ? m.captured(2).toInt() : 0;

    if (base == QLatin1String("TEXT") || base == QLatin1String("VARCHAR") || base == QLatin1String("CHAR") ||
        base == QLatin1String("NVARCHAR") || base == QLatin1String("NCHAR") ||
        base == QLatin1String("CHARACTER VARYING") || base == QLatin1String("CHARACTER")) {
        // Only the text family turns a size into Text: "VARCHAR(50)" gives Text with Size 50,
        // while a bare "TEXT" gives Memo with Size 0. Other kinds leave Size at 0 even when a
        // number is present.
        if (n > 0) {
            if (size)
                *size = n;
            return ColumnKind::Text;
        }
        return ColumnKind::Memo;
    }
    if (base == QLatin1String("MEMO") || base == QLatin1String("CLOB") || base == QLatin1String("LONGTEXT") ||
        base == QLatin1String("NTEXT"))
        return ColumnKind::Memo;
    if (base == QLatin1String("DATETIME") || base == QLatin1String("DATE") || base == QLatin1String("TIME") ||
        base == QLatin1String("TIMESTAMP"))
        return ColumnKind::DateTime;
    if (base == QLatin1String("BOOLEAN") || base == QLatin1String("BIT") || base == QLatin1String("YESNO") ||
        base == QLatin1String("LOGICAL"))
        return ColumnKind::Boolean;
    if (base == QLatin1String("INTEGER") || base == QLatin1String("INT") || base == QLatin1String("LONG") ||
        base == QLatin1String("SMALLINT") || base == QLatin1String("BIGINT") || base == QLatin1String("TINYINT") ||
        base == QLatin1String("SHORT") || base == QLatin1String("BYTE"))
        return ColumnKind::Integer;
    if (base == QLatin1String("REAL") || base == QLatin1String("DOUBLE") || base == QLatin1String("FLOAT") ||
        base == QLatin1String("SINGLE") || base == QLatin1String("CURRENCY") || base == QLatin1String("NUMERIC") ||
        base == QLatin1String("DECIMAL") || base == QLatin1String("DOUBLE PRECISION"))
        return ColumnKind::Float;
    return ColumnKind::Other;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Database& db, const QString& sql) : FDb(&db)
{
    // The statement is prepared on the calling thread, so the thread check runs before any SQLite
    // call.
    db.CheckThread();
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db.Handle(), text.constData(), int(text.size()), &FStmt, &tail);
    // The constructor throws here, so its destructor will never run; the half-made handle has to
    // be finalized before raising.
    if (rc != SQLITE_OK) {
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        db.RaiseError(rc);
    }
    // Text that holds no statement at all (only spaces, or only a comment) prepares successfully
    // with a null handle, so it is rejected separately.
    if (FStmt == nullptr)
        db.RaiseError(QStringLiteral("empty statement"));
    // One statement per Statement: trailing text would be silently ignored.
    while (tail && *tail && (*tail == ' ' || *tail == '\n' || *tail == '\r' || *tail == '\t' || *tail == ';'))
        ++tail;
    // Only spaces, tabs, line ends and ';' may follow. "SELECT 1;; " passes, but "SELECT 1; SELECT
    // 2" and "SELECT 1; -- note" both throw.
    if (tail && *tail) {
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        db.RaiseError(QStringLiteral("more than one statement in one text"));
    }
}

Statement::~Statement()
{
    if (FStmt)
        sqlite3_finalize(FStmt);
}

// The source's handle is taken and set to null, so only one of the two objects finalizes the
// statement.
Statement::Statement(Statement&& other) noexcept
    : FDb(other.FDb), FStmt(std::exchange(other.FStmt, nullptr)), FColumnNames(std::move(other.FColumnNames))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Self-assignment is skipped so the handle is not finalized and then adopted. Otherwise the
    // current handle is finalized before the other is taken over.
    if (this != &other) {
        if (FStmt)
            sqlite3_finalize(FStmt);
        FDb = other.FDb;
        FStmt = std::exchange(other.FStmt, nullptr);
        FColumnNames = std::move(other.FColumnNames);
    }
    return *this;
}

void Statement::Check(int rc) const
{
    if (rc != SQLITE_OK)
        FDb->RaiseError(rc);
}

Statement& Statement::Bind(int index, const QString& value)
{
    // Only a null QString binds NULL. An empty but non-null QString binds the empty text "".
    if (value.isNull())
        return BindNull(index);
    const QByteArray text = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the UTF-8 buffer is a
    // local that dies on return.
    Check(sqlite3_bind_text(FStmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::Bind(int index, qint64 value)
{
    Check(sqlite3_bind_int64(FStmt, index, value));
    return *this;
}

Statement& Statement::Bind(int index, double value)
{
    Check(sqlite3_bind_double(FStmt, index, value));
    return *this;
}

Statement& Statement::BindNull(int index)
{
    Check(sqlite3_bind_null(FStmt, index));
    return *this;
}

Statement& Statement::BindValue(int index, const QVariant& value)
{
    // A QVariant holding a null value of any type binds NULL, just like an invalid one.
    if (!value.isValid() || value.isNull())
        return BindNull(index);
    switch (value.typeId()) {
    case QMetaType::Bool:
        // The bool overload stores 0 or 1 as an integer.
        return Bind(index, value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Bind(index, value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Bind(index, qint64(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return Bind(index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray blob = value.toByteArray();
        Check(sqlite3_bind_blob(FStmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT));
        return *this;
    }
    default:
        return Bind(index, value.toString());
    }
}

Statement& Statement::BindValues(const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        BindValue(i + 1, values[i]);
    return *this;
}

int Statement::ParameterIndex(const QString& name) const
{
    const QByteArray raw = name.toUtf8();
    // A name that already starts with ':', '@' or '$' is looked up exactly as given. Otherwise
    // "id" is tried as ":id", then "@id", then "$id", and the first nonzero index wins. SQLite
    // answers 0 when there is no match.
    if (!raw.isEmpty() && (raw[0] == ':' || raw[0] == '@' || raw[0] == '$')) {
        if (int i = sqlite3_bind_parameter_index(FStmt, raw.constData()))
            return i;
    } else {
        for (const char* prefix : {":", "@", "$"}) {
            if (int i = sqlite3_bind_parameter_index(FStmt, (prefix + raw).constData()))
                return i;
        }
    }
    // Reached only when no spelling matched. RaiseError never returns, so the function needs no
    // return value here.
    FDb->RaiseError(QStringLiteral("no parameter ") + name);
}

int Statement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(FStmt);
}

// SQLITE_ROW and SQLITE_DONE are the only results that return. Every other code, including BUSY
// after the 10 s time-out, throws through the connection.
bool Statement::Step()
{
    FDb->CheckThread();
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement's own error code; reset so that the connection's message
    // is the one of this failure.
    FDb->RaiseError(rc);
}

// Any rows are stepped over and thrown away until SQLITE_DONE is reached.
void Statement::Execute()
{
    while (Step()) {
    }
}

void Statement::Reset()
{
    sqlite3_reset(FStmt);
}

void Statement::ClearBindings()
{
    sqlite3_clear_bindings(FStmt);
}

int Statement::ColumnCount() const
{
    return sqlite3_column_count(FStmt);
}

QString Statement::ColumnName(int column) const
{
    return FromUtf8(sqlite3_column_name(FStmt, column));
}

QStringList Statement::ColumnNames() const
{
    // The names are read once and cached in the mutable field, which a move carries along. A
    // statement with no columns finds the cache empty on every call and reads the names again.
    if (FColumnNames.isEmpty()) {
        const int n = ColumnCount();
        for (int i = 0; i < n; ++i)
            FColumnNames << ColumnName(i);
    }
    return FColumnNames;
}

int Statement::ColumnIndex(const QString& name) const
{
    const QStringList names = ColumnNames();
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Statement::RequireColumn(const QString& name) const
{
    const int i = ColumnIndex(name);
    if (i < 0)
        FDb->RaiseError(QStringLiteral("no column ") + name);
    return i;
}

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(FStmt, column) == SQLITE_NULL;
}

QString Statement::GetText(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
    if (text == nullptr)
        return QString(); // NULL reads as empty text
    const int bytes = sqlite3_column_bytes(FStmt, column);
    // UTF-8 never needs fewer bytes than UTF-16 needs code units, so a buffer of one unit per byte
    // is always big enough.
    QString result(bytes, Qt::Uninitialized);
    char16_t* begin = reinterpret_cast<char16_t*>(result.data());
    // The decoder returns the end of what it wrote, and the string is cut down to that length:
    // "Жук" is 6 bytes and ends as 3 units.
    result.truncate(DecodeUtf8(text, bytes, begin) - begin);
    return result;
}

qint64 Statement::GetInt64(int column) const
{
    return sqlite3_column_int64(FStmt, column);
}

double Statement::GetDouble(int column) const
{
    return sqlite3_column_double(FStmt, column);
}

Statement::StorageClass Statement::ColumnStorage(int column) const
{
    switch (sqlite3_column_type(FStmt, column)) {
    case SQLITE_INTEGER:
        return StorageClass::Integer;
    case SQLITE_FLOAT:
        return StorageClass::Float;
    case SQLITE_TEXT:
        return StorageClass::Text;
    case SQLITE_BLOB:
        return StorageClass::Blob;
    default:
        return StorageClass::Null;
    }
}

QByteArrayView Statement::ColumnBytes(int column) const
{
    // Text first, then the size: the order SQLite asks for, so no conversion
    // happens in between.
    const void* data = sqlite3_column_type(FStmt, column) == SQLITE_BLOB ? sqlite3_column_blob(FStmt, column)
                                                                         : sqlite3_column_text(FStmt, column);
    return QByteArrayView(static_cast<const char*>(data), sqlite3_column_bytes(FStmt, column));
}

QByteArray Statement::GetBlob(int column) const
{
    const void* data = sqlite3_column_blob(FStmt, column);
    return data ? QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(FStmt, column)) : QByteArray();
}

// Each SQLite storage class maps to one QVariant type: integers become qint64, reals become
// double, text becomes QString and blobs become QByteArray. NULL gives an invalid QVariant.
QVariant Statement::GetValue(int column) const
{
    switch (sqlite3_column_type(FStmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(FStmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(FStmt, column));
    case SQLITE_TEXT:
        return QVariant(GetText(column));
    case SQLITE_BLOB:
        return QVariant(GetBlob(column));
    default:
        return QVariant();
    }
}

QString Statement::Sql() const
{
    return FromUtf8(sqlite3_sql(FStmt));
}

const QString& Statement::FileName() const
{
    return FDb->FileName();
}

// ---------------------------------------------------------------- Database

Database::Database(const QString& fileName, OpenMode mode) : FFileName(fileName), FThread(QThread::currentThread())
{
    // An empty name is refused before SQLite is called. It carries no result code, so the
    // librarian sees the generic text.
    if (fileName.isEmpty())
        throw DatabaseError(QStringLiteral("no database file name"), fileName);
    // SQLITE_OPEN_CREATE is never set, so a missing file fails with SQLITE_CANTOPEN instead of
    // being created empty. NOMUTEX drops SQLite's per-connection lock, which is why each
    // connection must stay on its thread.
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    flags |= mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(FileUri(fileName, mode).constData(), &FDb, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails. That handle carries the precise
    // message and still has to be closed.
    if (rc != SQLITE_OK) {
        const QString message = FDb ? FromUtf8(sqlite3_errmsg(FDb)) : FromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(FDb);
        FDb = nullptr;
        throw DatabaseError(message, fileName, rc);
    }
    // If configuring fails, the constructor throws and the destructor never runs, so the handle is
    // closed here before the exception is rethrown.
    try {
        Configure(mode);
    } catch (...) {
        sqlite3_close_v2(FDb);
        FDb = nullptr;
        throw;
    }
}

void Database::Configure(OpenMode mode)
{
    // With extended codes switched on, DatabaseError::ResultCode holds codes such as
    // SQLITE_BUSY_SNAPSHOT rather than only the primary code. The busy time-out is given in
    // milliseconds.
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, 10000);
    // "text" must never turn into a column name, nor a column into a value.
    sqlite3_db_config(FDb, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(FDb, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    if (int rc = RegisterUnicodeFunctions(FDb); rc != SQLITE_OK)
        RaiseError(rc);
    // Reading the header here makes a file that is no database fail at open,
    // as the old connections did. A rollback journal, not WAL: the files may
    // lie on a network share.
    if (mode == OpenMode::ReadWrite)
        QueryValue(QStringLiteral("PRAGMA journal_mode=DELETE"));
    else
        QueryValue(QStringLiteral("PRAGMA schema_version"));
}

Database::~Database()
{
    // Statements are owned by their callers and finalized before this; v2
    // closes lazily should one still be alive.
    if (FDb)
        sqlite3_close_v2(FDb);
}

void Database::CheckThread() const
{
    Q_ASSERT_X(QThread::currentThread() == FThread, "Database", "a connection used by a thread that did not open it");
}

void Database::RaiseError(int rc) const
{
    // The connection's extended code and message are preferred. SQLite's generic text for rc is
    // used when the connection holds no error, and rc becomes the code only when the connection's
    // code is SQLITE_OK.
    const int code = sqlite3_extended_errcode(FDb);
    QString message = FromUtf8(sqlite3_errmsg(FDb));
    if (message.isEmpty() || sqlite3_errcode(FDb) == SQLITE_OK)
        message = FromUtf8(sqlite3_errstr(rc));
    throw DatabaseError(message, FFileName, code != SQLITE_OK ? code : rc);
}

void Database::RaiseError(const QString& message) const
{
    throw DatabaseError(message, FFileName);
}

int Database::Execute(const QString& sql, const QVariantList& values)
{
    Statement st(*this, sql);
    st.BindValues(values);
    st.Execute();
    // sqlite3_changes counts the last INSERT, UPDATE or DELETE. A statement of any other kind
    // therefore reports the count left by the previous change.
    return Changes();
}

QVariant Database::QueryValue(const QString& sql, const QVariantList& values)
{
    Statement st(*this, sql);
    st.BindValues(values);
    // No row, or a statement that returns no columns, both give a null QVariant.
    if (!st.Step() || st.ColumnCount() == 0)
        return QVariant();
    return st.GetValue(0);
}

Recordset Database::Select(const QString& sql, const QVariantList& values)
{
    Statement st(*this, sql);
    st.BindValues(values);
    // The statement is handed to Recordset already bound but not yet stepped.
    return Recordset(st);
}

qint64 Database::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(FDb);
}

int Database::Changes() const
{
    return sqlite3_changes(FDb);
}

bool Database::InTransaction() const
{
    return sqlite3_get_autocommit(FDb) == 0;
}

QStringList Database::Tables()
{
    QStringList tables;
    // The name is compared with substr rather than LIKE, because '_' is a wildcard in LIKE
    // patterns.
    Statement st(*this, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' "
                                       "AND substr(name, 1, 7) <> 'sqlite_'"));
    while (st.Step())
        tables << st.GetText(0);
    return tables;
}

QString Database::ResolveTableName(const QString& table)
{
    const QStringList tables = Tables();
    for (const QString& name : tables) {
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}

QList<ColumnInfo> Database::Columns(const QString& table)
{
    const QString name = ResolveTableName(table);
    if (name.isEmpty())
        RaiseError(QStringLiteral("no such table: ") + table);
    QList<ColumnInfo> columns;
    Statement st(*this, QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"));
    st.Bind(1, name);
    int pkCount = 0;
    while (st.Step()) {
        ColumnInfo c;
        c.Name = st.GetText(0);
        c.DeclaredType = st.GetText(1);
        c.Kind = ColumnKindOfDeclaredType(c.DeclaredType, &c.Size);
        c.NotNull = st.GetBool(2);
        // pk holds the column's 1-based position in the primary key and is 0 when the column is
        // not part of it.
        c.PrimaryKey = st.GetInt(3) > 0;
        pkCount += c.PrimaryKey ? 1 : 0;
        columns << c;
    }
    // A lone INTEGER PRIMARY KEY is the rowid: SQLite numbers it itself.
    if (pkCount == 1) {
        // Only a type spelled exactly INTEGER (case ignored) aliases the rowid. "INT PRIMARY KEY"
        // stays Integer, and so does an INTEGER column within a two-column key.
        for (ColumnInfo& c : columns) {
            if (c.PrimaryKey && c.DeclaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                c.Kind = ColumnKind::AutoNumber;
        }
    }
    return columns;
}

bool Database::HasColumn(const QString& table, const QString& column)
{
    const QList<ColumnInfo> columns = Columns(table);
    for (const ColumnInfo& c : columns) {
        if (c.Name.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db) : FDb(db)
{
    // IMMEDIATE takes the write lock at once, waiting up to the busy time-out for it. A later
    // write in the transaction therefore cannot fail for lack of the lock.
    FDb.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    // FActive is set only after BEGIN succeeded, so a failed BEGIN leaves nothing to roll back.
    FActive = true;
}

Transaction::~Transaction()
{
    // sqlite3_exec is called directly here because Database::Execute would throw from a
    // destructor.
    if (FActive) {
        // Never throws: a failed rollback leaves SQLite to roll back at close.
        sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::Commit()
{
    if (!FActive)
        FDb.RaiseError(QStringLiteral("no transaction to commit"));
    // If COMMIT throws (for example, when it is busy), FActive stays true, so the destructor still
    // rolls back.
    FDb.Execute(QStringLiteral("COMMIT"));
    FActive = false;
}

void Transaction::Rollback()
{
    if (!FActive)
        return;
    // FActive is cleared before ROLLBACK runs, so a ROLLBACK that throws is not tried a second
    // time by the destructor.
    FActive = false;
    FDb.Execute(QStringLiteral("ROLLBACK"));
}
