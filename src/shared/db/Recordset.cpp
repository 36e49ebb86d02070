/*
 * Holds query results in memory as 12-byte cells laid out row by row in large blocks, with text
 * and blob bytes copied into an arena built from the same blocks. Both kinds of block come from a
 * process-wide pool that keeps freed blocks for reuse. A Recordset shares its Data through a
 * shared_ptr, and Writable copies it on the first change while it is shared, so copies are cheap
 * until one is modified. Rows are filled from a stepping Statement, from QVariant lists or from
 * another set. An optional order maps visible rows to stored rows without moving cells, and
 * readers convert a cell to text, integer, double or QVariant on demand.
 */
#include "shared/db/Recordset.h"

#include "shared/base/FreshMemory.h"
#include "shared/db/Database.h"

#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{

// Rows live in blocks of one size, and a freed block is kept for the next
// result: the main window lists the catalogue again after every search, and
// memory the process touched before costs nothing to touch again. A fresh
// block is faulted in with one call (FreshMemory.h). At most PoolLimit
// blocks wait here.
constexpr size_t BlockBytes = size_t(2) << 20;
// With 2 MiB blocks, at most 64 × 2 MiB = 128 MiB wait in the pool; a block given back beyond that
// is unmapped at once.
constexpr size_t PoolLimit = 64;

class BlockPool
{
public:
    ~BlockPool()
    {
        for (void* block : FBlocks)
            UnmapFreshBlock(block, BlockBytes);
    }
    // The mutex covers only the list. When the list is empty, a fresh block is mapped outside the
    // lock, so one thread mapping never holds up another returning a block.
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
        return MapFreshBlock(BlockBytes);
    }
    void Give(void* block)
    {
        {
            std::lock_guard lock(FMutex);
            if (FBlocks.size() < PoolLimit) {
                FBlocks.push_back(block);
                return;
            }
        }
        // Reached only when the pool already holds PoolLimit blocks.
        UnmapFreshBlock(block, BlockBytes);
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

// Bytes that never move once written: texts and blobs of the cells.
class ByteArena
{
public:
    ByteArena() = default;
    ByteArena(const ByteArena&) = delete;
    ByteArena& operator=(const ByteArena&) = delete;
    ~ByteArena()
    {
        for (void* block : FBlocks)
            Blocks().Give(block);
    }

    const char* Copy(const char* data, size_t size)
    {
        // An empty value points at a static empty literal and takes no arena space.
        if (size == 0)
            return "";
        // A long text gets memory of its own rather than leaving most of a
        // block unused behind it.
        if (size > BlockBytes / 8) {
            // The threshold is BlockBytes / 8 = 262144 bytes; such a value gets its own
            // allocation, which lives as long as the arena.
            FLarge.push_back(std::make_unique_for_overwrite<char[]>(size));
            std::memcpy(FLarge.back().get(), data, size);
            return FLarge.back().get();
        }
        // When the current block cannot hold the value, a new block starts and the old block's
        // remaining bytes stay unused; with 100 bytes left, a 200-byte text opens a new block.
        // Earlier pointers stay valid because written bytes never move.
        if (FLeft < size) {
            FBlocks.push_back(Blocks().Take());
            FFree = static_cast<char*>(FBlocks.back());
            FLeft = BlockBytes;
        }
        char* out = FFree;
        std::memcpy(out, data, size);
        FFree += size;
        FLeft -= size;
        return out;
    }

private:
    std::vector<void*> FBlocks;
    std::vector<std::unique_ptr<char[]>> FLarge;
    char* FFree = nullptr;
    size_t FLeft = 0;
};

} // namespace

// Twelve bytes, not sixteen: a listing of the whole catalogue holds a few
// million cells, and every byte of them is fresh memory on a first listing.
#pragma pack(push, 4)
struct Recordset::Cell {
    // Which union member is live follows from type: integer, real, or data together with size
    // bytes. A NULL cell keeps integer at zero.
    union {
        qint64 integer;
        double real;
        const char* data; // UTF-8 of a text, bytes of a blob
    };
    // 29 bits hold sizes up to 536870911 bytes, which is why CheckedSize rejects 1 << 29 and
    // above. 3 bits hold SQLite's type codes 1 to 5.
    quint32 size : 29; // bytes of a text or blob
    quint32 type : 3;  // SQLITE_INTEGER ... SQLITE_NULL
};
#pragma pack(pop)
static_assert(sizeof(Recordset::Cell) == 12);

namespace
{

// A value's size as a cell keeps it (SQLite's own limit is near 1 GB).
quint32 CheckedSize(qsizetype size, const QString& fileName)
{
    // Throws rather than truncating: a size of exactly 536870912 would wrap to 0 in the 29-bit
    // field.
    if (size >= (qsizetype(1) << 29))
        throw DatabaseError(QStringLiteral("a value of %1 bytes is too long to hold").arg(size), fileName);
    return quint32(size);
}

Recordset::Cell NullCell()
{
    Recordset::Cell cell;
    cell.integer = 0;
    cell.size = 0;
    cell.type = SQLITE_NULL;
    return cell;
}

} // namespace

struct Recordset::Data {
    QStringList columns;
    QList<ColumnKind> kinds;
    QString fileName; // where the rows came from, for error texts

    // Stored rows: `stride` cells each, rowsPerBlock rows to a block.
    int stride = 0;
    // The number of whole rows of stride cells that fit in one block, so a row never straddles two
    // blocks.
    size_t rowsPerBlock = 1;
    std::vector<Cell*> cellBlocks;
    qint64 stored = 0;
    ByteArena bytes;

    // When ordered, the visible rows are the stored indices listed in order; otherwise visible row
    // i is stored row i.
    bool ordered = false;
    std::vector<qint32> order;

    Data(const QStringList& names, const QList<ColumnKind>& columnKinds) : columns(names), kinds(columnKinds)
    {
        // Missing kinds default to Other and surplus kinds are dropped, so kinds has one entry per
        // column.
        kinds.resize(columns.size(), ColumnKind::Other);
        SetStride(int(columns.size()));
    }
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() { FreeCells(cellBlocks); }

    static void FreeCells(std::vector<Cell*>& blocks)
    {
        for (Cell* block : blocks)
            Blocks().Give(block);
        blocks.clear();
    }

    void SetStride(int columnCount)
    {
        stride = columnCount;
        // 10 columns give 2097152 / 120 = 17476 rows per block. Zero columns count as one, so an
        // empty set still gets a non-zero divisor.
        rowsPerBlock = std::max<size_t>(1, BlockBytes / (sizeof(Cell) * size_t(std::max(1, stride))));
    }

    Cell* StoredRow(qint64 index) const
    {
        // With 17476 rows per block and stride 10, stored row 20000 lies in block 1 at cell (20000
        // − 17476) × 10 = 25240.
        return cellBlocks[size_t(index) / rowsPerBlock] + (size_t(index) % rowsPerBlock) * size_t(stride);
    }

    Cell* NewRow()
    {
        // A new block is taken whenever the next row index starts one, the very first row
        // included.
        if (size_t(stored) % rowsPerBlock == 0)
            cellBlocks.push_back(static_cast<Cell*>(Blocks().Take()));
        Cell* row = StoredRow(stored);
        // A row added to an ordered set is appended to the order, so it shows after the rows
        // already visible.
        if (ordered)
            order.push_back(qint32(stored));
        ++stored;
        return row;
    }

    // A copy of a cell whose bytes may belong to another set.
    Cell Own(const Cell& cell)
    {
        Cell copy = cell;
        // Only text and blob cells hold pointers. Their bytes are copied into this set's arena, so
        // the copy outlives the set it came from.
        if (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB)
            copy.data = bytes.Copy(cell.data, size_t(cell.size));
        return copy;
    }

    // More columns: every stored row is laid out again, the new cells NULL.
    void Widen(int columnCount)
    {
        std::vector<Cell*> old;
        old.swap(cellBlocks);
        const int oldStride = stride;
        const size_t oldRowsPerBlock = rowsPerBlock;
        const qint64 count = stored;
        SetStride(columnCount);
        stored = 0;
        // Ordering is off during the copy so that NewRow does not append the re-laid rows to order
        // a second time. Stored indices keep their values, so the existing order stays valid.
        const bool wasOrdered = std::exchange(ordered, false);
        for (qint64 r = 0; r < count; ++r) {
            const Cell* from = old[size_t(r) / oldRowsPerBlock] + (size_t(r) % oldRowsPerBlock) * size_t(oldStride);
            Cell* to = NewRow();
            // Cells are copied as they are, without Own, because their bytes stay in this set's
            // arena, which Widen does not touch.
            std::copy(from, from + oldStride, to);
            for (int c = oldStride; c < stride; ++c)
                to[c] = NullCell();
        }
        ordered = wasOrdered;
        FreeCells(old);
    }
};

namespace
{

QString Utf8Text(const char* data, qint32 size)
{
    return QString::fromUtf8(data, size);
}

} // namespace

const std::shared_ptr<Recordset::Data>& Recordset::Empty()
{
    // Shared by every empty set; the first change gives a set its own.
    static const std::shared_ptr<Data> empty = std::make_shared<Data>(QStringList(), QList<ColumnKind>());
    return empty;
}

Recordset::Recordset() : FData(Empty()) {}

Recordset::Recordset(const QStringList& columns, const QList<ColumnKind>& kinds)
    : FData(std::make_shared<Data>(columns, kinds))
{
}

// Column names come from the statement and every row it steps to is stored, so the statement is
// used up when the constructor returns.
Recordset::Recordset(Statement& statement) : Recordset(statement.ColumnNames())
{
    FData->fileName = statement.FileName();
    const int n = ColumnCount();
    while (statement.Step())
        AppendStatementRow(statement, n);
}

Recordset::~Recordset() = default;
Recordset::Recordset(const Recordset&) = default;
Recordset& Recordset::operator=(const Recordset&) = default;

// A moved-from set is an empty one, never a null one.
Recordset::Recordset(Recordset&& other) noexcept : FData(std::exchange(other.FData, Empty())) {}

Recordset& Recordset::operator=(Recordset&& other) noexcept
{
    if (this != &other)
        FData = std::exchange(other.FData, Empty());
    return *this;
}

Recordset::Data& Recordset::Writable()
{
    // Copy on write: while another Recordset shares the Data, the rows are copied in stored order
    // with their bytes owned anew. The order vector is copied as it is, since stored indices
    // match.
    if (FData.use_count() > 1) {
        const Data& from = *FData;
        auto copy = std::make_shared<Data>(from.columns, from.kinds);
        copy->fileName = from.fileName;
        for (qint64 r = 0; r < from.stored; ++r) {
            const Cell* source = from.StoredRow(r);
            Cell* target = copy->NewRow();
            for (int c = 0; c < from.stride; ++c)
                target[c] = copy->Own(source[c]);
        }
        copy->ordered = from.ordered;
        copy->order = from.order;
        FData = std::move(copy);
    }
    return *FData;
}

const QStringList& Recordset::ColumnNames() const noexcept
{
    return FData->columns;
}

int Recordset::ColumnIndex(const QString& name) const
{
    const QStringList& columns = FData->columns;
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Recordset::RequireColumn(const QString& name) const
{
    const int i = ColumnIndex(name);
    if (i < 0)
        throw DatabaseError(QStringLiteral("no column ") + name + QStringLiteral(" in the result"), FData->fileName);
    return i;
}

ColumnKind Recordset::Kind(int column) const
{
    // QList::value returns Other for a column out of range instead of throwing.
    return FData->kinds.value(column, ColumnKind::Other);
}

void Recordset::SetColumnKind(int column, ColumnKind kind)
{
    Data& d = Writable();
    if (column >= 0 && column < d.kinds.size())
        d.kinds[column] = kind;
}

int Recordset::RecordCount() const noexcept
{
    // With an order, the count is the length of the order, which may list fewer rows than are
    // stored.
    return FData->ordered ? int(FData->order.size()) : int(FData->stored);
}

const Recordset::Cell& Recordset::At(int row, int column) const
{
    const Data& d = *FData;
    if (row < 0 || row >= RecordCount() || column < 0 || column >= d.stride)
        throw DatabaseError(QStringLiteral("no row %1 column %2 in the result").arg(row).arg(column), d.fileName);
    // The range checks use the visible count and the stored stride; the row is then mapped through
    // the order when there is one.
    return d.StoredRow(d.ordered ? d.order[size_t(row)] : row)[column];
}

bool Recordset::IsNull(int row, int column) const
{
    return At(row, column).type == SQLITE_NULL;
}

QString Recordset::GetText(int row, int column) const
{
    const Cell& c = At(row, column);
    switch (c.type) {
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return Utf8Text(c.data, c.size);
    case SQLITE_INTEGER:
        return QString::number(c.integer);
    case SQLITE_FLOAT:
        // Uses 'g' with 15 significant digits: 0.1 reads "0.1" and 1e20 reads "1e+20".
        return QString::number(c.real, 'g', 15);
    default:
        return QString();
    }
}

QByteArrayView Recordset::TextBytes(int row, int column) const
{
    const Cell& c = At(row, column);
    if (c.type != SQLITE_TEXT && c.type != SQLITE_BLOB)
        return {};
    return QByteArrayView(c.data, qsizetype(c.size));
}

qint64 Recordset::GetInt64(int row, int column) const
{
    const Cell& c = At(row, column);
    switch (c.type) {
    case SQLITE_INTEGER:
        return c.integer;
    case SQLITE_FLOAT:
        return qint64(c.real);
    case SQLITE_TEXT: {
        bool ok = false;
        // Reads the whole trimmed text as an integer. For "3.7kg" that fails, so GetDouble's
        // leading-number rule gives 3.7, which is truncated to 3.
        const qint64 value = QByteArray::fromRawData(c.data, c.size).trimmed().toLongLong(&ok);
        return ok ? value : qint64(GetDouble(row, column));
    }
    default:
        return 0;
    }
}

double Recordset::GetDouble(int row, int column) const
{
    const Cell& c = At(row, column);
    switch (c.type) {
    case SQLITE_INTEGER:
        return double(c.integer);
    case SQLITE_FLOAT:
        return c.real;
    case SQLITE_TEXT: {
        // As SQLite reads a text as a number: its leading numeric part.
        static const QRegularExpression numeric(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
        const auto m = numeric.match(Utf8Text(c.data, c.size));
        // " 12.5e2 units" matches " 12.5e2" and gives 1250; a text without a leading number, such
        // as "abc", gives 0.
        return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
    }
    default:
        return 0.0;
    }
}

QVariant Recordset::GetValue(int row, int column) const
{
    const Cell& c = At(row, column);
    switch (c.type) {
    case SQLITE_INTEGER:
        return QVariant(c.integer);
    case SQLITE_FLOAT:
        return QVariant(c.real);
    case SQLITE_TEXT:
        return QVariant(Utf8Text(c.data, c.size));
    case SQLITE_BLOB:
        return QVariant(QByteArray(c.data, c.size));
    default:
        return QVariant();
    }
}

QVariantList Recordset::GetRow(int row) const
{
    QVariantList values;
    values.reserve(ColumnCount());
    for (int c = 0; c < ColumnCount(); ++c)
        values.append(GetValue(row, c));
    return values;
}

void Recordset::AppendRow(const QVariantList& values)
{
    Data& d = Writable();
    if (values.size() != d.stride)
        throw DatabaseError(QStringLiteral("%1 values for %2 columns").arg(values.size()).arg(d.stride), d.fileName);
    Cell* row = d.NewRow();
    for (int i = 0; i < d.stride; ++i) {
        const QVariant& v = values[i];
        Cell& cell = row[i];
        // Each cell starts as NULL, so an invalid or null QVariant leaves it that way.
        cell = NullCell();
        if (!v.isValid() || v.isNull())
            continue;
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            // Bool takes this path too and is stored as 0 or 1.
            cell.type = SQLITE_INTEGER;
            cell.integer = v.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            cell.type = SQLITE_FLOAT;
            cell.real = v.toDouble();
            break;
        case QMetaType::QByteArray: {
            const QByteArray blob = v.toByteArray();
            cell.type = SQLITE_BLOB;
            cell.data = d.bytes.Copy(blob.constData(), size_t(blob.size()));
            cell.size = CheckedSize(blob.size(), d.fileName);
            break;
        }
        default: {
            // Any other type, a QString or a date among them, is kept as the UTF-8 of its
            // toString().
            const QByteArray utf8 = v.toString().toUtf8();
            cell.type = SQLITE_TEXT;
            cell.data = d.bytes.Copy(utf8.constData(), size_t(utf8.size()));
            cell.size = CheckedSize(utf8.size(), d.fileName);
            break;
        }
        }
    }
}

void Recordset::AppendRows(const Recordset& other)
{
    const Recordset source = other; // stays whole should `other` be this set
    Data& d = Writable();
    // from[i] is the source column that fills my column i, or -1 for none. With mine (A, B) and
    // other (b, C), B matches b without regard to case and C is appended, so from becomes [-1, 0,
    // 1]. Each copied row is then NULL, b's value, C's value.
    QList<int> from(d.stride, -1); // the other's column of each of mine
    int columns = d.stride;
    for (int c = 0; c < source.ColumnCount(); ++c) {
        int mine = ColumnIndex(source.ColumnNames()[c]);
        if (mine < 0) {
            d.columns.append(source.ColumnNames()[c]);
            d.kinds.append(source.Kind(c));
            mine = columns++;
            from.append(-1);
        }
        from[mine] = c;
    }
    // Widen runs only when columns were appended, so the stored rows hold NULL in them before the
    // new rows come.
    if (columns != d.stride)
        d.Widen(columns);
    for (int r = 0; r < source.RecordCount(); ++r) {
        Cell* row = d.NewRow();
        for (int c = 0; c < columns; ++c)
            row[c] = from[c] < 0 ? NullCell() : d.Own(source.At(r, from[c]));
    }
    if (d.fileName != source.FData->fileName)
        d.fileName.clear(); // rows of several files
}

Recordset::SharedText Recordset::ShareText(const QString& text)
{
    // Stores the text once in this set's arena. The returned pointer and size can fill a text cell
    // in many rows through AppendStatementRow without another copy.
    const QByteArray utf8 = text.toUtf8();
    return SharedText{Writable().bytes.Copy(utf8.constData(), size_t(utf8.size())), qint32(utf8.size())};
}

int Recordset::AppendStatementRow(const Statement& statement, int columns, const SharedText* shared, int sharedCount)
{
    Data& d = Writable();
    // The statement's first `columns` values plus the shared texts must fill the row exactly, and
    // the statement must have at least that many columns.
    if (columns + sharedCount != d.stride || columns > statement.ColumnCount())
        throw DatabaseError(QStringLiteral("%1 values for %2 columns").arg(columns + sharedCount).arg(d.stride),
                            d.fileName);
    const qint64 index = d.stored;
    Cell* row = d.NewRow();
    sqlite3_stmt* stmt = statement.Handle();
    for (int c = 0; c < columns; ++c) {
        Cell& cell = row[c];
        cell.size = 0;
        // The storage class is read first and decides which accessor is called; any code not
        // listed is stored as NULL.
        cell.type = quint32(sqlite3_column_type(stmt, c));
        switch (cell.type) {
        case SQLITE_INTEGER:
            cell.integer = sqlite3_column_int64(stmt, c);
            break;
        case SQLITE_FLOAT:
            cell.real = sqlite3_column_double(stmt, c);
            break;
        case SQLITE_TEXT: {
            // The text first, then its size: the order in which SQLite
            // converts nothing in between.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            cell.size = CheckedSize(sqlite3_column_bytes(stmt, c), d.fileName);
            cell.data = d.bytes.Copy(text, size_t(cell.size));
            break;
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, c));
            cell.size = CheckedSize(sqlite3_column_bytes(stmt, c), d.fileName);
            cell.data = d.bytes.Copy(blob, size_t(cell.size));
            break;
        }
        default:
            cell.type = SQLITE_NULL;
            cell.integer = 0;
            break;
        }
    }
    for (int i = 0; i < sharedCount; ++i) {
        Cell& cell = row[columns + i];
        // Shared cells take the pointer and size as given, without a copy, and are always text.
        cell.data = shared[i].data;
        cell.size = quint32(shared[i].size);
        cell.type = SQLITE_TEXT;
    }
    // Returns the row's stored index, the value that SetOrder and StoredIndex work with.
    return int(index);
}

void Recordset::SetOrder(std::vector<qint32> order)
{
    Data& d = Writable();
    // Every index is checked before the order is replaced, so a bad one throws and leaves the
    // previous order in place.
    for (qint32 i : order)
        if (i < 0 || i >= d.stored)
            throw DatabaseError(QStringLiteral("no stored row %1 in the result").arg(i), d.fileName);
    d.order = std::move(order);
    d.ordered = true;
}

qint32 Recordset::StoredIndex(int row) const
{
    const Data& d = *FData;
    if (row < 0 || row >= RecordCount())
        throw DatabaseError(QStringLiteral("no row %1 in the result").arg(row), d.fileName);
    // Maps a visible row to its stored row; without an order the two are equal.
    return d.ordered ? d.order[size_t(row)] : qint32(row);
}

int Recordset::StoredCount() const noexcept
{
    // Counts every stored row, whether or not the order lists it.
    return int(FData->stored);
}
