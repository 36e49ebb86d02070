/*
 * Runs the catalogue's searches over the enabled storages, and the reads and edits of one row in
 * one storage. A search opens each storage's database and copies BOOKS rows straight from
 * statements into a TBookRecordset. That set packs every row into one byte buffer, with a
 * row-start index and a separate display order. A storage that cannot be opened is recorded in the
 * result rather than failing the search. Duplicate searches first read only folded keys, group
 * equal keys, then fetch the full rows that have partners. TBookEditRecord keeps original and
 * current values, so UpdateBookByID writes only the changed columns.
 */
#include "shared/catalogue/Catalogue.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"
#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

namespace
{

// Origin label for the EExtraInfoException errors thrown below.
const QString Op = QStringLiteral("Catalogue");

[[noreturn]] void ThrowInvalidBookID(int ID)
{
    throw EZelvorError(QStringLiteral("Invalid book ID ") + QString::number(ID));
}

// ---------------------------------------------------------------- storages

// The enabled storages in list order. A storage listed twice with the same
// folder and alias would only repeat its rows (a UNION dropped such rows).
QList<TStorage> EnabledStorages(const TStorageList& storages)
{
    QList<TStorage> result;
    QSet<QPair<QString, QString>> seen;
    for (const TStorage& s : storages) {
        if (!s.Enabled)
            continue;
        // The folder is normalised before comparing, so "D:/Books" and "D:/Books/" with the same
        // alias count once. The copy kept also carries the normalised folder. The same folder
        // under two aliases is kept twice; Duplicates copes with that.
        const QPair<QString, QString> key(IncludeTrailingPathDelimiter(s.Folder), s.Alias);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(TStorage{key.first, s.Alias, true});
    }
    return result;
}

// The catalogue of a storage, opened for a search, with its BOOKS columns;
// nothing when it cannot be opened (the storage is then noted as left out).
struct OpenedStorage {
    std::unique_ptr<Database> db;
    QList<ColumnInfo> columns;
};

// On success it returns true with the connection and BOOKS columns filled in. On EZelvorError it
// logs, records "alias (folder): message" in the result and returns false. Any other exception
// type leaves the whole search.
bool OpenForSearch(const TStorage& storage, TBookRecordset& result, OpenedStorage& opened)
{
    const QString path = StorageDatabasePath(storage.Folder);
    try {
        // Database never creates a file; checking first gives a plain reason.
        if (!QFileInfo(path).isFile())
            throw EZelvorError(QStringLiteral("File not found: ") + path);
        opened.db = std::make_unique<Database>(path);
        opened.columns = opened.db->Columns(BooksTableName);
        return true;
    } catch (const EZelvorError& e) {
        const QString text = QStringLiteral("%1 (%2): %3").arg(storage.Alias, storage.Folder, e.Message());
        WriteLog(QStringLiteral("Storage unreachable, left out of the search: ") + text);
        result.AddUnreachable(text);
        // Columns() can fail after the connection opened; resetting closes it so the part is not
        // used half-open.
        opened.db.reset();
        return false;
    }
}

// Names match without regard to case; a column the table lacks reports Other.
ColumnKind KindOf(const QList<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& c : columns)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return c.Kind;
    return ColumnKind::Other;
}

// ---------------------------------------------------------------- fetching

// The folded sort and grouping keys of the rows: UFOLD of the connection, so
// that they order and compare as the collation NOCASE_U does (UTF-8 byte
// order is code point order).
struct KeyText {
    // Offset and length point into KeyStore's buffer. Null is true for an SQL NULL, which stores
    // no bytes.
    quint32 offset = 0;
    quint32 length = 0;
    bool null = true;
};

// All keys live in one growing byte buffer, and a KeyText keeps offsets rather than pointers.
// Reallocation as the buffer grows therefore never invalidates keys already handed out.
class KeyStore
{
public:
    void Reserve(qint64 moreBytes) { FBytes.reserve(FBytes.size() + moreBytes); }

    KeyText Add(const Statement& st, int column)
    {
        KeyText k;
        if (!st.IsNull(column)) {
            const QByteArrayView bytes = st.ColumnBytes(column);
            // Offsets and lengths are 32-bit, so the buffer must stay under 4 GiB.
            k.length = quint32(bytes.size());
            k.offset = quint32(FBytes.size());
            k.null = false;
            FBytes.append(bytes.data(), k.length);
        }
        return k;
    }

    // <0, 0, >0; NULL first.
    int Compare(const KeyText& a, const KeyText& b) const
    {
        if (a.null || b.null)
            return int(b.null) - int(a.null);
        const int c =
            std::memcmp(FBytes.constData() + a.offset, FBytes.constData() + b.offset, std::min(a.length, b.length));
        if (c != 0)
            return c;
        // On an equal common prefix the shorter key comes first: "ab" before "abc".
        return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
    }

private:
    QByteArray FBytes;
};

// Keeps NULL apart from 0, so the size search can drop rows that have no size instead of grouping
// them as size 0.
std::optional<qint64> OptionalInteger(const Statement& st, int column)
{
    if (st.IsNull(column))
        return std::nullopt;
    return st.GetInt64(column);
}

// A read transaction: the rows a search reads in two passes stay as they were
// between the passes (another workstation's writes wait for its end).
class ReadSnapshot
{
public:
    // BEGIN on construction, COMMIT on destruction. The destructor swallows errors because a throw
    // escaping a destructor during unwinding would end the program.
    explicit ReadSnapshot(Database& db) : FDb(db) { FDb.Execute(QStringLiteral("BEGIN")); }
    ~ReadSnapshot()
    {
        try {
            FDb.Execute(QStringLiteral("COMMIT"));
        } catch (...) {
            // Nothing was written; the connection closes right after.
        }
    }
    // Not copyable, so each BEGIN is matched by exactly one COMMIT.
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    // The Database must outlive the snapshot. In Duplicates the snapshots vector is declared after
    // the parts, so it is destroyed first and COMMIT runs on a live connection.
    Database& FDb;
};

} // namespace

// Fills a recordset straight from statements, without a QVariant per value.
struct TBookRecordsetWriter {
    // Writes into the set's internal buffers (FData, FRowStart, FOrder) directly.
    TBookRecordset& set;

    // A text that many rows share (a storage's alias or folder), stored once.
    QPair<quint32, quint32> SharedText(const QString& text)
    {
        // The text goes into FData raw, with no cell header and outside any row. Cells then point
        // at it with 8-byte TextRefs instead of copying the alias and folder into every row.
        // AtStored starts only from FRowStart entries, so it never reads this text as a row.
        const QByteArray utf8 = text.toUtf8();
        const quint32 offset = quint32(set.FData.size());
        set.FData.append(utf8);
        return qMakePair(offset, quint32(utf8.size()));
    }

    // Stores the first n columns of the statement's current row followed by
    // the shared texts; returns the stored row's index.
    qint32 Store(const Statement& st, int n, const QPair<quint32, quint32>* shared, int sharedCount)
    {
        using CellType = TBookRecordset::CellType;
        using Storage = Statement::StorageClass;
        // Records where the row starts and how many cells follow.
        set.BeginRow(n + sharedCount);
        for (int i = 0; i < n; ++i) {
            // Each SQLite storage class keeps its own cell type, so an integer column holding a
            // stray text value still reads back as text.
            switch (st.ColumnStorage(i)) {
            case Storage::Integer:
                set.PutInteger(st.GetInt64(i));
                break;
            case Storage::Float:
                set.PutFloat(st.GetDouble(i));
                break;
            case Storage::Text: {
                const QByteArrayView bytes = st.ColumnBytes(i);
                set.PutText(bytes.data(), int(bytes.size()));
                break;
            }
            case Storage::Blob: {
                const QByteArrayView bytes = st.ColumnBytes(i);
                set.PutText(bytes.data(), int(bytes.size()), CellType::Blob);
                break;
            }
            case Storage::Null:
                set.PutNull();
                break;
            }
        }
        for (int i = 0; i < sharedCount; ++i)
            set.PutTextRef(shared[i].first, shared[i].second);
        // Returns the row's index in storage order. Rows stored this way stay out of display order
        // until SetOrder is called.
        return qint32(set.FRowStart.size()) - 1;
    }

    void Reserve(qint64 moreRows)
    {
        set.FRowStart.reserve(set.FRowStart.size() + moreRows);
        // Capacity only: FData still grows when rows are larger than the estimate.
        set.FData.reserve(set.FData.size() + moreRows * 192);
    }

    // Replaces the whole display order: display row i is stored row order[i].
    void SetOrder(const std::vector<qint32>& order) { set.FOrder = QList<qint32>(order.begin(), order.end()); }
};

namespace
{

struct SearchPart {
    TStorage storage;
    OpenedStorage opened;
};

// The result's columns (the standard fields, "base", "basepath") and the
// catalogues of the enabled storages that could be opened. With none (or no
// storage enabled) the result stays empty: not an error.
std::vector<SearchPart> OpenParts(const TStorageList& storages, TBookRecordset& result)
{
    const int n = int(StandardBookFieldList.size());
    // With the 19 standard fields, n is 19, so "base" is column 19 and "basepath" is column 20.
    result = TBookRecordset(StandardBookFieldList + QStringList{BaseAliasColumn, BasePathColumn},
                            QList<ColumnKind>(n + 2, ColumnKind::Other));
    result.SetColumnKind(n, ColumnKind::Text);
    result.SetColumnKind(n + 1, ColumnKind::Text);
    std::vector<SearchPart> parts;
    for (const TStorage& storage : EnabledStorages(storages)) {
        SearchPart part{storage, {}};
        if (!OpenForSearch(storage, result, part.opened))
            continue;
        // Column kinds are taken from the first storage that opens; later storages' column kinds
        // are not consulted.
        if (parts.empty())
            for (int i = 0; i < n; ++i)
                result.SetColumnKind(i, KindOf(part.opened.columns, StandardBookFieldList[i]));
        parts.push_back(std::move(part));
    }
    return parts;
}

// The where clause is passed without the WHERE keyword. The tail is appended as is, so it needs
// its own leading space, as in " ORDER BY".
QString SelectSql(const QStringList& columns, const QString& where = QString(), const QString& tail = QString())
{
    QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                  QuoteIdentifier(BooksTableName);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql + tail;
}

// Quoted in StandardBookFieldList order, so a statement's first n columns line up with result
// columns 0 to n-1.
QStringList StandardSelectList()
{
    QStringList select;
    for (const QString& name : StandardBookFieldList)
        select.append(QuoteIdentifier(name));
    return select;
}

// The rows of every part that meet the filter, stored in part order; with
// sort set, placed in order of their authors.
TBookRecordset FetchRows(const TStorageList& storages, const TCatalogueFilter& filter, bool sortByAuthor)
{
    TBookRecordset result;
    TBookRecordsetWriter writer{result};
    KeyStore keys;
    std::vector<KeyText> authors;
    const int n = int(StandardBookFieldList.size());
    // OpenParts replaces the result with a fresh empty set, so stored row indices start at 0 and
    // match the indices in authors.
    std::vector<SearchPart> parts = OpenParts(storages, result);
    // Room for every row at once: buffers grown storage by storage would be
    // copied again for each one (and fresh memory costs a page fault per page).
    std::vector<QPair<QString, QVariantList>> conditions;
    qint64 total = 0;
    for (SearchPart& part : parts) {
        QVariantList values;
        // ToSql fills values with the parameters for its placeholders. The pair is kept so the row
        // query binds exactly what the count used.
        const QString where = filter.ToSql(part.opened.columns, values);
        // The count only sizes the reservations. A row added between the count and the fetch is
        // still read.
        total += part.opened.db->QueryValue(SelectSql({QStringLiteral("COUNT(*)")}, where), values).toLongLong();
        conditions.emplace_back(where, values);
    }
    writer.Reserve(total);
    keys.Reserve(total * 32);
    authors.reserve(size_t(total));
    for (size_t p = 0; p < parts.size(); ++p) {
        const auto& [where, values] = conditions[p];
        Statement st =
            parts[p].opened.db->Prepare(SelectSql(StandardSelectList() << QStringLiteral("UFOLD(\"Author\")"), where));
        st.BindValues(values);
        // Appended once per part, before that part's rows, and shared by all of them.
        const QPair<quint32, quint32> shared[2] = {writer.SharedText(parts[p].storage.Alias),
                                                   writer.SharedText(parts[p].storage.Folder)};
        while (st.Step()) {
            writer.Store(st, n, shared, 2);
            // Each Store adds exactly one row, so authors[i] is the key of stored row i.
            authors.push_back(keys.Add(st, n));
        }
    }
    // Without sorting, display order is storage order and then the statement's row order.
    std::vector<qint32> order(authors.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so books with equal folded authors keep their storage and read order. Books with a
    // NULL author come first.
    if (sortByAuthor)
        std::stable_sort(order.begin(), order.end(),
                         [&](qint32 x, qint32 y) { return keys.Compare(authors[size_t(x)], authors[size_t(y)]) < 0; });
    writer.SetOrder(order);
    return result;
}

// AuthorTitle compares folded author and then title, Guid the folded GUID, and Size the size in KB
// and then the file count.
enum class KeySet { AuthorTitle, Guid, Size };

// Each row once per partner: a row with equal keys that is not the row
// itself (the same ID in the same storage). Rows with a NULL key have none.
//
// The first pass reads only the keys of every row; the second reads the rows
// that have partners. Both run inside one read transaction per storage.
TBookRecordset Duplicates(const TStorageList& storages, KeySet keySet)
{
    TBookRecordset result;
    std::vector<SearchPart> parts = OpenParts(storages, result);
    // Declared after parts, so the snapshots are destroyed first (see ReadSnapshot).
    std::vector<std::unique_ptr<ReadSnapshot>> snapshots;

    // Part is the index into parts. Text holds the title or GUID; size and files are used only for
    // KeySet::Size.
    struct KeyRow {
        int part;
        qint64 id;
        KeyText author;
        KeyText text; // title or GUID
        std::optional<qint64> size;
        std::optional<qint64> files;
    };
    KeyStore keys;
    std::vector<KeyRow> rows;
    qint64 total = 0;
    for (SearchPart& part : parts) {
        // The transaction starts before the count, so the count, the key pass and the row pass all
        // see the same rows.
        snapshots.push_back(std::make_unique<ReadSnapshot>(*part.opened.db));
        total += part.opened.db->QueryValue(SelectSql({QStringLiteral("COUNT(*)")})).toLongLong();
    }
    keys.Reserve(total * (keySet == KeySet::AuthorTitle ? 64 : 32));
    rows.reserve(size_t(total));
    for (int p = 0; p < int(parts.size()); ++p) {
        Database& db = *parts[size_t(p)].opened.db;
        // Column 0 is the ID and column 1 the folded author; the key columns start at 2.
        QStringList select = {QStringLiteral("\"ID\""), QStringLiteral("UFOLD(\"Author\")")};
        switch (keySet) {
        case KeySet::AuthorTitle:
            select << QStringLiteral("UFOLD(\"Title\")");
            break;
        case KeySet::Guid:
            select << QStringLiteral("UFOLD(\"GUID\")");
            break;
        case KeySet::Size:
            select << QStringLiteral("\"Total_size_KB\"") << QStringLiteral("\"File_num\"");
            break;
        }
        Statement st = db.Prepare(SelectSql(select));
        while (st.Step()) {
            // The author is folded for every key set, because the final list is ordered by author
            // even when grouping ignores it.
            KeyRow r{p, st.GetInt64(0), keys.Add(st, 1), {}, std::nullopt, std::nullopt};
            if (keySet == KeySet::Size) {
                r.size = OptionalInteger(st, 2);
                r.files = OptionalInteger(st, 3);
                // A row without a size or file count has no size key and takes part in no group.
                if (!r.size || !r.files)
                    continue;
            } else {
                r.text = keys.Add(st, 2);
                // A GUID row needs a GUID, and an author and title row needs both keys. Bytes
                // already added for a skipped row simply stay unused.
                if (r.text.null || (keySet == KeySet::AuthorTitle && r.author.null))
                    continue;
            }
            rows.push_back(r);
        }
    }

    auto compareGroup = [&](const KeyRow& a, const KeyRow& b) {
        if (keySet == KeySet::Size) {
            if (*a.size != *b.size)
                return *a.size < *b.size ? -1 : 1;
            return *a.files < *b.files ? -1 : (*a.files > *b.files ? 1 : 0);
        }
        if (keySet == KeySet::AuthorTitle)
            if (const int c = keys.Compare(a.author, b.author))
                return c;
        return keys.Compare(a.text, b.text);
    };
    std::vector<qint32> byGroup(rows.size());
    std::iota(byGroup.begin(), byGroup.end(), 0);
    // std::sort is not stable; breaking ties by read index makes equal keys keep their read order.
    std::sort(byGroup.begin(), byGroup.end(), [&](qint32 x, qint32 y) {
        const int c = compareGroup(rows[size_t(x)], rows[size_t(y)]);
        return c != 0 ? c < 0 : x < y;
    });

    // A storage listed under two aliases shows a row twice: the same folder
    // and ID, the same row, not partners.
    auto identity = [&](const KeyRow& r) { return qMakePair(r.id, parts[size_t(r.part)].storage.Folder); };
    std::vector<qint32> out; // key rows, once per partner
    // Each pass takes one run [start, end) of rows whose keys compare equal.
    for (size_t start = 0; start < byGroup.size();) {
        size_t end = start + 1;
        while (end < byGroup.size() && compareGroup(rows[size_t(byGroup[start])], rows[size_t(byGroup[end])]) == 0)
            ++end;
        // A run of one row has no partner and adds nothing.
        if (end - start > 1) {
            QHash<QPair<qint64, QString>, int> identities;
            for (size_t i = start; i < end; ++i)
                ++identities[identity(rows[size_t(byGroup[i])])];
            for (size_t i = start; i < end; ++i) {
                const KeyRow& r = rows[size_t(byGroup[i])];
                // A row is listed once per row in its run that is not itself. Example: a run holds
                // X (folder F, ID 5), the same row seen under a second alias, and Y. X's identity
                // counts 2, so X and its copy are each listed 3 - 2 = 1 time, and Y 3 - 1 = 2
                // times. A run of only X and its copy lists nothing.
                out.insert(out.end(), (end - start) - size_t(identities.value(identity(r))), byGroup[i]);
            }
        }
        start = end;
    }
    // Stable, so rows with equal authors keep their grouped order, and so equal keys stay
    // together.
    std::stable_sort(out.begin(), out.end(), [&](qint32 x, qint32 y) {
        return keys.Compare(rows[size_t(x)].author, rows[size_t(y)].author) < 0;
    });

    // Second pass: the rows with partners, in ID order per storage.
    std::vector<std::vector<qint64>> wanted(parts.size());
    for (qint32 k : out)
        wanted[size_t(rows[size_t(k)].part)].push_back(rows[size_t(k)].id);
    TBookRecordsetWriter writer{result};
    // One stored row per ID, even when out names it several times.
    std::vector<QHash<qint64, qint32>> stored(parts.size()); // ID -> stored row
    const int n = int(StandardBookFieldList.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        std::vector<qint64>& ids = wanted[p];
        if (ids.empty())
            continue;
        std::sort(ids.begin(), ids.end());
        // Sorted and made unique so each wanted row is stored once and the walk can follow ORDER
        // BY "ID".
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        Statement st =
            parts[p].opened.db->Prepare(SelectSql(StandardSelectList(), {}, QStringLiteral(" ORDER BY \"ID\"")));
        const QPair<quint32, quint32> shared[2] = {writer.SharedText(parts[p].storage.Alias),
                                                   writer.SharedText(parts[p].storage.Folder)};
        auto next = ids.cbegin();
        // A merge walk over the ID-ordered rows, stopping as soon as every wanted ID has been
        // found.
        while (next != ids.cend() && st.Step()) {
            const qint64 id = st.GetInt64(0);
            // Rows below the next wanted ID are skipped without being stored.
            if (id < *next)
                continue;
            while (next != ids.cend() && *next < id)
                ++next; // cannot happen inside the snapshot
            if (next != ids.cend() && *next == id) {
                stored[p].insert(id, writer.Store(st, n, shared, 2));
                ++next;
            }
        }
    }
    std::vector<qint32> order;
    order.reserve(out.size());
    // Maps each entry of out to its stored row, so a row with two partners appears twice in the
    // display. Entries whose row was not found are dropped.
    for (qint32 k : out) {
        const KeyRow& r = rows[size_t(k)];
        const auto it = stored[size_t(r.part)].constFind(r.id);
        if (it != stored[size_t(r.part)].cend())
            order.push_back(*it);
    }
    writer.SetOrder(order);
    return result;
}

// ---------------------------------------------------------------- typed values

QVariant CoerceForColumn(const ColumnInfo& column, const QVariant& value)
{
    // Null or invalid values become SQL NULL for any column kind.
    if (value.isNull() || !value.isValid())
        return QVariant();
    // Declared as returning QVariant only so it fits the ternaries below; it always throws.
    const auto refuse = [&]() -> QVariant {
        throw EExtraInfoException(
            Op, QStringLiteral("The value \"%1\" does not fit the column \"%2\"").arg(value.toString(), column.Name));
    };
    switch (column.Kind) {
    case ColumnKind::Integer:
    case ColumnKind::Boolean:
    case ColumnKind::AutoNumber: {
        // A bool becomes 0 or 1, and a double is rounded by qRound64 (2.5 gives 3). Anything else
        // is read as trimmed text: " 42 " gives 42, while "4.2" or "abc" is refused.
        if (value.typeId() == QMetaType::Bool)
            return qint64(value.toBool() ? 1 : 0);
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return qint64(qRound64(value.toDouble()));
        bool ok = false;
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        return ok ? QVariant(v) : refuse();
    }
    case ColumnKind::Float:
    case ColumnKind::DateTime: {
        // Date-times and dates go through QDateTimeToDateTime and DateOf. Strings are trimmed and
        // parsed as a double, and other types converted by QVariant; a failed conversion is
        // refused.
        if (value.typeId() == QMetaType::QDateTime)
            return QDateTimeToDateTime(value.toDateTime());
        if (value.typeId() == QMetaType::QDate)
            return DateOf(value.toDate());
        bool ok = false;
        const double v =
            value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
        return ok ? QVariant(v) : refuse();
    }
    case ColumnKind::Text:
    case ColumnKind::Memo:
        return value.toString();
    // Columns of unknown kind take the value unchanged.
    case ColumnKind::Other:
        break;
    }
    return value;
}

// Unlike KindOf, a missing column throws instead of defaulting. The returned reference points into
// columns, so that list must outlive its use.
const ColumnInfo& ResolveColumn(const QList<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& c : columns)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    throw EExtraInfoException(Op, QStringLiteral("The catalogue has no column \"%1\"").arg(name));
}

// Unlike OpenForSearch, there is no existence check here.
std::unique_ptr<Database> OpenStorage(const QString& folder)
{
    return std::make_unique<Database>(StorageDatabasePath(folder));
}

} // namespace

// ---------------------------------------------------------------- storages

QString StorageDatabasePath(const QString& folder)
{
    return IncludeTrailingPathDelimiter(folder) + BooksDatabaseFileName;
}

// ---------------------------------------------------------------- recordset

TBookRecordset::TBookRecordset(const QStringList& columns, const QList<ColumnKind>& kinds)
    : FColumns(columns), FKinds(kinds)
{
    // Pads missing kinds with Other; extra kinds beyond the column count are cut off.
    FKinds.resize(FColumns.size(), ColumnKind::Other);
}

void TBookRecordset::SetColumnKind(int column, ColumnKind kind)
{
    // An out-of-range column is ignored.
    if (column >= 0 && column < FKinds.size())
        FKinds[column] = kind;
}

// Case-insensitive match; returns -1 when absent. At and AtStored answer -1 with the same empty
// cell a NULL gives, so getters by a missing name return empty text or 0.
int TBookRecordset::ColumnIndex(const QString& name) const
{
    for (int i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace
{

void PutVarint(QByteArray& out, quint64 v)
{
    // Seven bits per byte, low bits first, with the high bit marking that more bytes follow: 300
    // becomes 0xAC 0x02.
    while (v >= 0x80) {
        out.append(char(quint8(v) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

quint64 GetVarint(const char*& p)
{
    // Reverses PutVarint and leaves p just past the last byte it read.
    quint64 v = 0;
    int shift = 0;
    for (;;) {
        const quint8 b = quint8(*p++);
        v |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80))
            return v;
        shift += 7;
    }
}

template <typename T> void PutRaw(QByteArray& out, T value)
{
    // Stores the value's bytes in native byte order, with no alignment.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> T GetRaw(const char*& p)
{
    T value;
    // Read through memcpy because p is not aligned for T in the packed buffer.
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

} // namespace

void TBookRecordset::BeginRow(int valueCount)
{
    // A row is a varint cell count followed by that many cells. Each cell is a type byte and its
    // payload.
    FRowStart.append(FData.size());
    PutVarint(FData, quint64(valueCount));
}

void TBookRecordset::PutNull()
{
    // A NULL takes only its type byte.
    FData.append(char(CellType::Null));
}

void TBookRecordset::PutInteger(qint64 value)
{
    FData.append(char(CellType::Integer));
    // Type byte plus 8 raw bytes; AtStored skips Integer and Float cells by exactly 8.
    PutRaw(FData, value);
}

void TBookRecordset::PutFloat(double value)
{
    FData.append(char(CellType::Float));
    PutRaw(FData, value);
}

void TBookRecordset::PutText(const char* data, qsizetype length, CellType type)
{
    FData.append(char(type));
    // Text and blobs carry a varint byte length, then the bytes themselves.
    PutVarint(FData, quint64(length));
    FData.append(data, length);
}

void TBookRecordset::PutTextRef(quint32 offset, quint32 length)
{
    FData.append(char(CellType::TextRef));
    // A reference is two 32-bit numbers: an offset into FData and a length, 8 bytes in all.
    PutRaw(FData, offset);
    PutRaw(FData, length);
}

void TBookRecordset::PutValue(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        PutNull();
        return;
    }
    // Integer-like types, bool included, become Integer cells, and QByteArray becomes a Blob.
    // Every other type, such as strings or dates, is stored as the UTF-8 of its toString().
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        PutInteger(value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        PutFloat(value.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        PutText(bytes.constData(), bytes.size(), CellType::Blob);
        return;
    }
    default: {
        const QByteArray utf8 = value.toString().toUtf8();
        PutText(utf8.constData(), utf8.size());
        return;
    }
    }
}

void TBookRecordset::PutCell(const Cell& cell)
{
    switch (cell.type) {
    case CellType::Null:
        PutNull();
        break;
    case CellType::Integer:
        PutInteger(cell.integer);
        break;
    case CellType::Float:
        PutFloat(cell.real);
        break;
    case CellType::Text:
    // A TextRef is copied as plain text because its offset points into the other set's buffer, not
    // this one.
    case CellType::TextRef:
        PutText(cell.data, cell.length);
        break;
    case CellType::Blob:
        PutText(cell.data, cell.length, CellType::Blob);
        break;
    }
}

TBookRecordset::Cell TBookRecordset::At(int row, int column) const
{
    // The row argument is a display index, turned into a stored index through FOrder.
    return AtStored(FOrder.at(row), column);
}

TBookRecordset::Cell TBookRecordset::AtStored(qint32 stored, int column) const
{
    Cell cell;
    if (column < 0 || column >= FColumns.size())
        return cell;
    const char* p = FData.constData() + FRowStart.at(stored);
    const int count = int(GetVarint(p));
    // Rows stored before AppendRows added a column have fewer cells, so that column reads as NULL
    // for them.
    if (column >= count)
        return cell;
    // Cells are walked in order from the row start, so finding column c costs a pass over the c
    // cells before it.
    for (int c = 0;; ++c) {
        const auto type = CellType(quint8(*p++));
        switch (type) {
        case CellType::Null:
            if (c == column)
                return cell;
            break;
        case CellType::Integer:
        case CellType::Float:
            if (c == column) {
                cell.type = type;
                if (type == CellType::Integer)
                    cell.integer = GetRaw<qint64>(p);
                else
                    cell.real = GetRaw<double>(p);
                return cell;
            }
            p += 8;
            break;
        case CellType::Text:
        case CellType::Blob: {
            const qsizetype length = qsizetype(GetVarint(p));
            if (c == column) {
                cell.type = type;
                // The pointer is into FData and stays valid only until the buffer next grows or
                // changes.
                cell.data = p;
                cell.length = length;
                return cell;
            }
            p += length;
            break;
        }
        case CellType::TextRef: {
            if (c == column) {
                const quint32 offset = GetRaw<quint32>(p);
                // A reference reads back as ordinary Text, so callers never see TextRef.
                cell.type = CellType::Text;
                cell.length = GetRaw<quint32>(p);
                cell.data = FData.constData() + offset;
                return cell;
            }
            p += 8;
            break;
        }
        }
    }
}

QVariant TBookRecordset::ValueOf(const Cell& cell) const
{
    switch (cell.type) {
    case CellType::Integer:
        return QVariant(cell.integer);
    case CellType::Float:
        return QVariant(cell.real);
    case CellType::Text:
    case CellType::TextRef:
        // TextRef is listed for completeness; AtStored never returns it.
        return QVariant(QString::fromUtf8(cell.data, cell.length));
    case CellType::Blob:
        return QVariant(QByteArray(cell.data, cell.length));
    case CellType::Null:
        break;
    }
    return QVariant();
}

QVariantList TBookRecordset::Row(int row) const
{
    QVariantList values;
    values.reserve(FColumns.size());
    for (int c = 0; c < FColumns.size(); ++c)
        values.append(Value(row, c));
    return values;
}

QVariant TBookRecordset::Value(int row, int column) const
{
    return ValueOf(At(row, column));
}

QVariant TBookRecordset::Value(int row, const QString& column) const
{
    return Value(row, ColumnIndex(column));
}

bool TBookRecordset::IsNull(int row, int column) const
{
    return At(row, column).type == CellType::Null;
}

QString TBookRecordset::Text(int row, int column) const
{
    const Cell cell = At(row, column);
    // Text cells are decoded straight from UTF-8. Other types go through QVariant (Integer 5 gives
    // "5"), and NULL gives a null QString.
    if (cell.type == CellType::Text)
        return QString::fromUtf8(cell.data, cell.length);
    return cell.type == CellType::Null ? QString() : ValueOf(cell).toString();
}

QString TBookRecordset::Text(int row, const QString& column) const
{
    return Text(row, ColumnIndex(column));
}

qint64 TBookRecordset::Integer(int row, int column) const
{
    const Cell cell = At(row, column);
    if (cell.type == CellType::Integer)
        return cell.integer;
    // NULL reads as 0; text is converted by QVariant, so "12" gives 12 and non-numeric text gives
    // 0.
    return cell.type == CellType::Null ? 0 : ValueOf(cell).toLongLong();
}

qint64 TBookRecordset::Integer(int row, const QString& column) const
{
    return Integer(row, ColumnIndex(column));
}

double TBookRecordset::Float(int row, int column) const
{
    const Cell cell = At(row, column);
    if (cell.type == CellType::Float)
        return cell.real;
    // Integer cells are widened to double, so a whole-number column still reads as a Float.
    if (cell.type == CellType::Integer)
        return double(cell.integer);
    return cell.type == CellType::Null ? 0.0 : ValueOf(cell).toDouble();
}

double TBookRecordset::Float(int row, const QString& column) const
{
    return Float(row, ColumnIndex(column));
}

TBookData TBookRecordset::BookData(int row) const
{
    TBookData b;
    b.ID = qint32(Integer(row, QStringLiteral("ID")));
    // Read without checking the columns exist; a set without them yields empty texts (see
    // ColumnIndex).
    b.BasePath = Text(row, BasePathColumn);
    b.BaseAlias = Text(row, BaseAliasColumn);
    b.Title = Text(row, QStringLiteral("Title"));
    b.Author = Text(row, QStringLiteral("Author"));
    b.Subject = Text(row, QStringLiteral("Subject"));
    b.Publisher = Text(row, QStringLiteral("Publisher"));
    b.Publish_date = Text(row, QStringLiteral("Publish_date"));
    b.Publish_place = Text(row, QStringLiteral("Publish_place"));
    b.Udk = Text(row, QStringLiteral("Udk"));
    b.Bbk = Text(row, QStringLiteral("Bbk"));
    b.Isbn = Text(row, QStringLiteral("Isbn"));
    b.Issn = Text(row, QStringLiteral("Issn"));
    b.Page_num = Text(row, QStringLiteral("Page_num"));
    b.Annotation = Text(row, QStringLiteral("Annotation"));
    b.Announcer = Text(row, QStringLiteral("Announcer"));
    b.File_num = qint32(Integer(row, QStringLiteral("File_num")));
    b.Total_size_KB = qint32(Integer(row, QStringLiteral("Total_size_KB")));
    b.GUID = Text(row, QStringLiteral("GUID"));
    b.Total_length_SEC = qint32(Integer(row, QStringLiteral("Total_length_SEC")));
    return b;
}

void TBookRecordset::AppendRow(const QVariantList& values)
{
    // The value count must equal the column count, or nothing is stored.
    if (values.size() != FColumns.size())
        throw EZelvorError(
            QStringLiteral("TBookRecordset: %1 values for %2 columns").arg(values.size()).arg(FColumns.size()));
    BeginRow(int(values.size()));
    for (const QVariant& v : values)
        PutValue(v);
    // The new row goes to the end of the display order.
    FOrder.append(qint32(FRowStart.size()) - 1);
}

void TBookRecordset::AppendRows(const TBookRecordset& other)
{
    // Example: with mine [ID, Title] and other [Title, Year], map becomes [1, 2] and Year is
    // added, giving [ID, Title, Year]. Source is then [-1, 0, 1], so each copied row stores NULL,
    // Title, Year.
    QList<int> map; // my column of each of the other's columns
    for (int c = 0; c < other.ColumnCount(); ++c) {
        int mine = ColumnIndex(other.FColumns[c]);
        if (mine < 0) {
            // Rows stored before read the new column as NULL.
            FColumns.append(other.FColumns[c]);
            FKinds.append(other.Kind(c));
            mine = int(FColumns.size()) - 1;
        }
        map.append(mine);
    }
    QList<int> source(FColumns.size(), -1); // the other's column of each of mine
    for (int c = 0; c < map.size(); ++c)
        source[map[c]] = c;
    // The other set's rows are read in its display order and appended in that order.
    for (int r = 0; r < other.RecordCount(); ++r) {
        BeginRow(int(FColumns.size()));
        for (int c = 0; c < FColumns.size(); ++c)
            PutCell(other.At(r, source[c]));
        FOrder.append(qint32(FRowStart.size()) - 1);
    }
    FUnreachable += other.FUnreachable;
}

void TBookRecordset::CheckComplete() const
{
    if (!FUnreachable.isEmpty())
        throw EExtraInfoException(Op,
                                  QStringLiteral("Storages not reachable: ") + FUnreachable.join(QStringLiteral("; ")));
}

// ---------------------------------------------------------------- changes and edit records

TBookChanges& TBookChanges::Set(const QString& column, const QVariant& value)
{
    // A name already present (ignoring case) keeps its first spelling and position, and only its
    // value changes.
    for (auto& item : FItems)
        if (item.first.compare(column, Qt::CaseInsensitive) == 0) {
            item.second = value;
            return *this;
        }
    FItems.append(qMakePair(column, value));
    return *this;
}

TBookEditRecord::TBookEditRecord(const QList<ColumnInfo>& columns, const QVariantList& values)
    : FColumns(columns), FOriginal(values), FValues(values)
{
    // Both value lists are padded with invalid QVariants, or cut, to the column count, so field
    // indices always line up.
    FOriginal.resize(FColumns.size());
    FValues.resize(FColumns.size());
}

int TBookEditRecord::FieldIndex(const QString& name) const
{
    for (int i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TBookEditRecord::Value(const QString& name) const
{
    const int i = FieldIndex(name);
    // A name the row lacks reads as an invalid QVariant rather than throwing.
    return i < 0 ? QVariant() : FValues.at(i);
}

void TBookEditRecord::SetValue(int index, const QVariant& value)
{
    if (index < 0 || index >= FValues.size())
        throw EExtraInfoException(Op, QStringLiteral("Field index out of range: %1").arg(index));
    FValues[index] = value;
}

void TBookEditRecord::SetValue(const QString& name, const QVariant& value)
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw EExtraInfoException(Op, QStringLiteral("The row has no column \"%1\"").arg(name));
    FValues[i] = value;
}

bool TBookEditRecord::IsModified(int index) const
{
    const QVariant& a = FOriginal.at(index);
    const QVariant& b = FValues.at(index);
    // A NULL on either side is a change only when the other side is not NULL, so two NULLs are
    // equal whatever their types.
    if (a.isNull() || b.isNull())
        return a.isNull() != b.isNull();
    return a != b;
}

bool TBookEditRecord::IsModified() const
{
    for (int i = 0; i < FValues.size(); ++i)
        if (IsModified(i))
            return true;
    return false;
}

TBookChanges TBookEditRecord::Changes() const
{
    // Only the changed columns, under their column names, so an update writes nothing else.
    TBookChanges changes;
    for (int i = 0; i < FValues.size(); ++i)
        if (IsModified(i))
            changes.Set(FColumns[i].Name, FValues[i]);
    return changes;
}

void TBookEditRecord::Cancel()
{
    FValues = FOriginal;
}

void TBookEditRecord::AcceptChanges()
{
    FOriginal = FValues;
}

// ---------------------------------------------------------------- searches

TBookRecordset SelectBooks(const TStorageList& storages, const TCatalogueFilter& filter)
{
    // Listed in order of their folded authors.
    return FetchRows(storages, filter, true);
}

TBookRecordset SelectBooksByGUID(const TStorageList& storages, const QString& guid)
{
    // Not sorted: rows follow storage order.
    return FetchRows(storages, TCatalogueFilter().Equals(QStringLiteral("GUID"), guid), false);
}

TBookRecordset SelectDuplicatesByAuthorTitle(const TStorageList& storages)
{
    return Duplicates(storages, KeySet::AuthorTitle);
}

TBookRecordset SelectDuplicatesByGUID(const TStorageList& storages)
{
    return Duplicates(storages, KeySet::Guid);
}

TBookRecordset SelectDuplicatesBySize(const TStorageList& storages)
{
    return Duplicates(storages, KeySet::Size);
}

// ---------------------------------------------------------------- one row

TBookRecordset SelectBookByID(int ID, const QString& folder, const QString& alias)
{
    auto db = OpenStorage(folder);
    const QList<ColumnInfo> columns = db->Columns(BooksTableName);
    // SELECT * so the result has every column the table has, whatever the schema; kinds are looked
    // up by name.
    Statement st =
        db->Prepare(QStringLiteral("SELECT * FROM %1 WHERE \"ID\" = ?").arg(QuoteIdentifier(BooksTableName)));
    st.Bind(1, ID);
    // Names come from the prepared statement before any row is stepped.
    QStringList names = st.ColumnNames();
    QList<ColumnKind> kinds;
    for (const QString& name : names)
        kinds.append(KindOf(columns, name));
    names << BaseAliasColumn << BasePathColumn;
    kinds << ColumnKind::Text << ColumnKind::Text;
    TBookRecordset result(names, kinds);
    while (st.Step()) {
        QVariantList row;
        for (int i = 0; i < st.ColumnCount(); ++i)
            row.append(st.GetValue(i));
        // Alias and folder go into every row as ordinary text values, not as shared references.
        row << alias << folder;
        result.AppendRow(row);
    }
    return result;
}

int UpdateBookByID(const TBookChanges& changes, int ID, const QString& folder)
{
    // An empty change list returns 0 without opening the storage.
    if (changes.IsEmpty())
        return 0;
    auto db = OpenStorage(folder);
    const QList<ColumnInfo> columns = db->Columns(BooksTableName);
    QStringList sets;
    QVariantList values;
    for (const auto& [name, value] : changes.Items()) {
        const ColumnInfo& column = ResolveColumn(columns, name);
        // Auto-number and primary-key columns are refused before anything is written.
        if (column.Kind == ColumnKind::AutoNumber || column.PrimaryKey)
            throw EExtraInfoException(Op, QStringLiteral("The column \"%1\" cannot be changed").arg(column.Name));
        sets.append(QuoteIdentifier(column.Name) + QStringLiteral(" = ?"));
        values.append(CoerceForColumn(column, value));
    }
    // The ID binds the final placeholder, the one in the WHERE clause.
    values.append(ID);
    Transaction t(*db);
    const int changed = db->Execute(QStringLiteral("UPDATE %1 SET %2 WHERE \"ID\" = ?")
                                        .arg(QuoteIdentifier(BooksTableName), sets.join(QStringLiteral(", "))),
                                    values);
    // Committed only after Execute has returned without throwing.
    t.Commit();
    // The number of rows changed; 0 means no row has that ID.
    return changed;
}

int DeleteBookByID(int ID, const QString& folder)
{
    auto db = OpenStorage(folder);
    // Returns the number of rows deleted, which is 0 for an unknown ID.
    return db->Execute(QStringLiteral("DELETE FROM %1 WHERE \"ID\" = ?").arg(QuoteIdentifier(BooksTableName)), {ID});
}

TBookEditRecord OpenBookForEdit(int ID, const QString& folder)
{
    auto db = OpenStorage(folder);
    const QList<ColumnInfo> columns = db->Columns(BooksTableName);
    QStringList select;
    // Columns are listed in ColumnInfo order, so value i belongs to column i in the edit record.
    for (const ColumnInfo& c : columns)
        select.append(QuoteIdentifier(c.Name));
    Statement st = db->Prepare(QStringLiteral("SELECT %1 FROM %2 WHERE \"ID\" = ?")
                                   .arg(select.join(QStringLiteral(", ")), QuoteIdentifier(BooksTableName)));
    st.Bind(1, ID);
    if (!st.Step())
        ThrowInvalidBookID(ID);
    QVariantList values;
    for (int i = 0; i < st.ColumnCount(); ++i)
        values.append(st.GetValue(i));
    TBookEditRecord record(columns, values);
    // Stored with a trailing delimiter; PostBookEdit passes it on to UpdateBookByID.
    record.Folder = IncludeTrailingPathDelimiter(folder);
    record.ID = ID;
    return record;
}

void PostBookEdit(TBookEditRecord& record)
{
    const TBookChanges changes = record.Changes();
    // Nothing modified means no database access at all.
    if (changes.IsEmpty())
        return;
    if (UpdateBookByID(changes, record.ID, record.Folder) == 0)
        ThrowInvalidBookID(record.ID);
    record.AcceptChanges();
}

TBookData ReadBookDataByID(int ID, const QString& folder, const TStorageList& storages)
{
    // The alias is left empty here and set below from the storage list.
    const TBookRecordset rows = SelectBookByID(ID, folder, QString());
    if (rows.RecordCount() < 1)
        ThrowInvalidBookID(ID);
    TBookData b = rows.BookData(0);
    // The folder is used exactly as passed, not normalised.
    b.BasePath = folder;
    b.BaseAlias = StorageAliasByPath(storages, folder);
    return b;
}
