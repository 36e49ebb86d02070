#include "shared/db/Database.h"

#include "shared/db/SqlUnicode.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace
{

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

// ---------------------------------------------------------------- EDatabaseError

EDatabaseError::EDatabaseError(const QString& sqliteMessage, const QString& fileName, int resultCode)
    : EZelvorError(fileName.isEmpty() ? sqliteMessage
                                      : sqliteMessage + QStringLiteral(" (") + fileName + QLatin1Char(')')),
      FSqliteMessage(sqliteMessage), FFileName(fileName), FResultCode(resultCode)
{
}

// ---------------------------------------------------------------- helpers

QString QuoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

ColumnKind ColumnKindOfDeclaredType(const QString& declaredType, int* size)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*([A-Za-z ]*?)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*\\d+\\s*)?\\))?\\s*$"));
    if (size)
        *size = 0;
    const auto m = re.match(declaredType);
    const QString base = m.hasMatch() ? m.captured(1).toUpper() : declaredType.trimmed().toUpper();
    const int n = m.hasMatch() ? m.captured(2).toInt() : 0;

    if (base == QLatin1String("TEXT") || base == QLatin1String("VARCHAR") || base == QLatin1String("CHAR") ||
        base == QLatin1String("NVARCHAR") || base == QLatin1String("NCHAR") ||
        base == QLatin1String("CHARACTER VARYING") || base == QLatin1String("CHARACTER")) {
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
    db.CheckThread();
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db.Handle(), text.constData(), int(text.size()), &FStmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        db.RaiseError(rc);
    }
    if (FStmt == nullptr)
        db.RaiseError(QStringLiteral("empty statement"));
    // One statement per Statement: trailing text would be silently ignored.
    while (tail && *tail && (*tail == ' ' || *tail == '\n' || *tail == '\r' || *tail == '\t' || *tail == ';'))
        ++tail;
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

Statement::Statement(Statement&& other) noexcept
    : FDb(other.FDb), FStmt(std::exchange(other.FStmt, nullptr)), FColumnNames(std::move(other.FColumnNames))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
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
    if (value.isNull())
        return BindNull(index);
    const QByteArray text = value.toUtf8();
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
    if (!value.isValid() || value.isNull())
        return BindNull(index);
    switch (value.typeId()) {
    case QMetaType::Bool:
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
    if (!raw.isEmpty() && (raw[0] == ':' || raw[0] == '@' || raw[0] == '$')) {
        if (int i = sqlite3_bind_parameter_index(FStmt, raw.constData()))
            return i;
    } else {
        for (const char* prefix : {":", "@", "$"}) {
            if (int i = sqlite3_bind_parameter_index(FStmt, (prefix + raw).constData()))
                return i;
        }
    }
    FDb->RaiseError(QStringLiteral("no parameter ") + name);
}

int Statement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(FStmt);
}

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
    QString result(bytes, Qt::Uninitialized);
    char16_t* begin = reinterpret_cast<char16_t*>(result.data());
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

// ---------------------------------------------------------------- Recordset

struct Recordset::Cell {
    union {
        qint64 integer;
        double real;
        const QChar* text;
        const char* blob;
    };
    qint32 size = 0; // characters of a text, bytes of a blob
    quint8 type = SQLITE_NULL;
};

namespace
{

// Recordsets keep their cells and texts in blocks of one size, and a freed
// block is kept for the next result: the main window lists the catalogue
// again after every search, and memory the process touched before is far
// cheaper than fresh pages (each fresh page costs a fault and a zero fill).
// At most BlockPoolLimit blocks wait here.
constexpr size_t BlockBytes = size_t(1) << 20;
constexpr size_t BlockPoolLimit = 128;

class BlockPool
{
public:
    ~BlockPool()
    {
        for (void* block : FBlocks)
            ::operator delete(block);
    }
    void* Take()
    {
        {
            std::lock_guard lock(FMutex);
            if (!FBlocks.empty()) {
                void* block = FBlocks.back();
                FBlocks.pop_back();
                return block;
            }
        }
        return ::operator new(BlockBytes);
    }
    void Give(void* block)
    {
        {
            std::lock_guard lock(FMutex);
            if (FBlocks.size() < BlockPoolLimit) {
                FBlocks.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }

private:
    std::mutex FMutex;
    std::vector<void*> FBlocks;
};

BlockPool& Blocks()
{
    static BlockPool pool;
    return pool;
}

} // namespace

// Cells and texts live in blocks that never move, so a cell can point into
// them and the result grows without copying.
struct Recordset::Storage {
    static constexpr size_t CellsPerBlock = BlockBytes / sizeof(Cell);
    static constexpr qsizetype CharsPerBlock = qsizetype(BlockBytes / sizeof(char16_t));

    std::vector<Cell*> cellBlocks;
    size_t cellCount = 0;
    std::vector<void*> textBlocks;
    std::vector<std::unique_ptr<char16_t[]>> largeTexts; // longer than a block
    QChar* textFree = nullptr;
    qsizetype textLeft = 0;
    std::vector<QByteArray> blobs;

    Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage()
    {
        for (Cell* block : cellBlocks)
            Blocks().Give(block);
        for (void* block : textBlocks)
            Blocks().Give(block);
    }

    void Append(const Cell& cell)
    {
        const size_t offset = cellCount % CellsPerBlock;
        if (offset == 0)
            cellBlocks.push_back(static_cast<Cell*>(Blocks().Take()));
        new (&cellBlocks.back()[offset]) Cell(cell);
        ++cellCount;
    }
    const Cell& CellAt(size_t index) const { return cellBlocks[index / CellsPerBlock][index % CellsPerBlock]; }

    // Room for at least `chars` characters.
    QChar* Reserve(qsizetype chars)
    {
        if (chars > CharsPerBlock) {
            largeTexts.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(chars)));
            return reinterpret_cast<QChar*>(largeTexts.back().get());
        }
        if (textLeft < chars) {
            textBlocks.push_back(Blocks().Take());
            textFree = static_cast<QChar*>(textBlocks.back());
            textLeft = CharsPerBlock;
        }
        return textFree;
    }
    // `chars` of the reserved room are used.
    void Commit(const QChar* start, qsizetype chars)
    {
        if (start == textFree) {
            textFree += chars;
            textLeft -= chars;
        }
    }
};

Recordset::Recordset() : FStorage(std::make_unique<Storage>()) {}

Recordset::Recordset(Statement& statement) : Recordset()
{
    FFieldNames = statement.ColumnNames();
    sqlite3_stmt* stmt = statement.Handle();
    const int n = int(FFieldNames.size());
    Storage& s = *FStorage;
    while (statement.Step()) {
        for (int c = 0; c < n; ++c) {
            Cell cell;
            cell.integer = 0;
            cell.type = quint8(sqlite3_column_type(stmt, c));
            switch (cell.type) {
            case SQLITE_INTEGER:
                cell.integer = sqlite3_column_int64(stmt, c);
                break;
            case SQLITE_FLOAT:
                cell.real = sqlite3_column_double(stmt, c);
                break;
            case SQLITE_TEXT: {
                const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                const int bytes = sqlite3_column_bytes(stmt, c);
                // UTF-16 never needs more units than UTF-8 has bytes.
                QChar* out = s.Reserve(bytes);
                QChar* end = reinterpret_cast<QChar*>(DecodeUtf8(utf8, bytes, reinterpret_cast<char16_t*>(out)));
                s.Commit(out, end - out);
                cell.text = out;
                cell.size = qint32(end - out);
                break;
            }
            case SQLITE_BLOB: {
                const int bytes = sqlite3_column_bytes(stmt, c);
                const void* data = sqlite3_column_blob(stmt, c);
                s.blobs.emplace_back(static_cast<const char*>(data), bytes);
                cell.blob = s.blobs.back().constData();
                cell.size = bytes;
                break;
            }
            default:
                cell.type = SQLITE_NULL;
                break;
            }
            s.Append(cell);
        }
        ++FRowCount;
    }
}

Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&& other) noexcept
    : FFieldNames(std::exchange(other.FFieldNames, {})), FRowCount(std::exchange(other.FRowCount, 0)),
      FStorage(std::move(other.FStorage))
{
}

Recordset& Recordset::operator=(Recordset&& other) noexcept
{
    if (this != &other) {
        FFieldNames = std::exchange(other.FFieldNames, {});
        FRowCount = std::exchange(other.FRowCount, 0);
        FStorage = std::move(other.FStorage);
    }
    return *this;
}

int Recordset::FieldIndex(const QString& name) const
{
    for (int i = 0; i < FFieldNames.size(); ++i) {
        if (FFieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Recordset::RequireField(const QString& name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw EDatabaseError(QStringLiteral("no column ") + name, QString());
    return i;
}

const Recordset::Cell& Recordset::At(int row, int field) const
{
    if (row < 0 || row >= FRowCount || field < 0 || field >= FieldCount())
        throw EDatabaseError(QStringLiteral("no row %1 field %2 in the result").arg(row).arg(field), QString());
    return FStorage->CellAt(size_t(row) * size_t(FieldCount()) + size_t(field));
}

bool Recordset::IsNull(int row, int field) const
{
    return At(row, field).type == SQLITE_NULL;
}

QStringView Recordset::TextView(int row, int field) const
{
    const Cell& c = At(row, field);
    return c.type == SQLITE_TEXT ? QStringView(c.text, c.size) : QStringView();
}

QString Recordset::GetText(int row, int field) const
{
    const Cell& c = At(row, field);
    switch (c.type) {
    case SQLITE_TEXT:
        return QString(c.text, c.size);
    case SQLITE_INTEGER:
        return QString::number(c.integer);
    case SQLITE_FLOAT:
        return QString::number(c.real, 'g', 15);
    case SQLITE_BLOB:
        return QString::fromUtf8(c.blob, c.size);
    default:
        return QString();
    }
}

qint64 Recordset::GetInt64(int row, int field) const
{
    const Cell& c = At(row, field);
    switch (c.type) {
    case SQLITE_INTEGER:
        return c.integer;
    case SQLITE_FLOAT:
        return qint64(c.real);
    case SQLITE_TEXT: {
        // As SQLite reads a text as a number: its leading numeric part.
        const QString text = QString(c.text, c.size).trimmed();
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        return ok ? value : qint64(GetDouble(row, field));
    }
    default:
        return 0;
    }
}

double Recordset::GetDouble(int row, int field) const
{
    const Cell& c = At(row, field);
    switch (c.type) {
    case SQLITE_INTEGER:
        return double(c.integer);
    case SQLITE_FLOAT:
        return c.real;
    case SQLITE_TEXT: {
        static const QRegularExpression numeric(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
        const auto m = numeric.match(QStringView(c.text, c.size));
        return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
    }
    default:
        return 0.0;
    }
}

QVariant Recordset::GetValue(int row, int field) const
{
    const Cell& c = At(row, field);
    switch (c.type) {
    case SQLITE_INTEGER:
        return QVariant(c.integer);
    case SQLITE_FLOAT:
        return QVariant(c.real);
    case SQLITE_TEXT:
        return QVariant(QString(c.text, c.size));
    case SQLITE_BLOB:
        return QVariant(QByteArray(c.blob, c.size));
    default:
        return QVariant();
    }
}

// ---------------------------------------------------------------- Database

Database::Database(const QString& fileName, OpenMode mode) : FFileName(fileName), FThread(QThread::currentThread())
{
    if (fileName.isEmpty())
        throw EDatabaseError(QStringLiteral("no database file name"), fileName);
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    flags |= mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(FileUri(fileName, mode).constData(), &FDb, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = FDb ? FromUtf8(sqlite3_errmsg(FDb)) : FromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(FDb);
        FDb = nullptr;
        throw EDatabaseError(message, fileName, rc);
    }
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
    const int code = sqlite3_extended_errcode(FDb);
    QString message = FromUtf8(sqlite3_errmsg(FDb));
    if (message.isEmpty() || sqlite3_errcode(FDb) == SQLITE_OK)
        message = FromUtf8(sqlite3_errstr(rc));
    throw EDatabaseError(message, FFileName, code != SQLITE_OK ? code : rc);
}

void Database::RaiseError(const QString& message) const
{
    throw EDatabaseError(message, FFileName);
}

int Database::Execute(const QString& sql, const QVariantList& values)
{
    Statement st(*this, sql);
    st.BindValues(values);
    st.Execute();
    return Changes();
}

QVariant Database::QueryValue(const QString& sql, const QVariantList& values)
{
    Statement st(*this, sql);
    st.BindValues(values);
    if (!st.Step() || st.ColumnCount() == 0)
        return QVariant();
    return st.GetValue(0);
}

Recordset Database::Select(const QString& sql, const QVariantList& values)
{
    Statement st(*this, sql);
    st.BindValues(values);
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
        c.PrimaryKey = st.GetInt(3) > 0;
        pkCount += c.PrimaryKey ? 1 : 0;
        columns << c;
    }
    // A lone INTEGER PRIMARY KEY is the rowid: SQLite numbers it itself.
    if (pkCount == 1) {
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
    FDb.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    FActive = true;
}

Transaction::~Transaction()
{
    if (FActive) {
        // Never throws: a failed rollback leaves SQLite to roll back at close.
        sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::Commit()
{
    if (!FActive)
        FDb.RaiseError(QStringLiteral("no transaction to commit"));
    FDb.Execute(QStringLiteral("COMMIT"));
    FActive = false;
}

void Transaction::Rollback()
{
    if (!FActive)
        return;
    FActive = false;
    FDb.Execute(QStringLiteral("ROLLBACK"));
}
