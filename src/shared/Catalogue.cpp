/*
 * Reads and edits book rows held in several storage folders, each with its own catalogue database.
 * The searches turn the enabled, de-duplicated storages into one TBookRecordset. Each storage is
 * opened, queried with the standard fields plus folded key columns, and its rows get the storage
 * alias and folder as two extra columns. A storage that cannot be opened is logged and noted as
 * unreachable instead of failing the search. The duplicate searches sort the rows by their keys
 * and repeat each row once per partner. The single-row functions open one folder directly and let
 * its errors propagate; an edit record collects changes that PostBookEdit writes through
 * UpdateBookByID.
 */
#include "shared/Catalogue.h"

#include "shared/DateTimeUtils.h"
#include "shared/Exceptions.h"
#include "shared/LogUtils.h"
#include "shared/Paths.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>
#include <numeric>

namespace {

const QString Op = QStringLiteral("Catalogue");

// Marked noreturn so callers can use it as the only statement of an if, with nothing after it.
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
        // The key and the folder that is kept both go through IncludeTrailingPathDelimiter, so
        // later code always sees one spelling of the folder. The same folder under a different
        // alias is kept as a separate entry.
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
struct OpenedStorage
{
    std::unique_ptr<Database> db;
    QList<ColumnInfo> columns;
};

// Returns false instead of throwing only for EZelvorError; other exception types leave this
// function. On success both db and columns are filled.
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
        // The text that is logged is also the one added to the recordset, so CheckComplete later
        // reports the same alias, folder and reason.
        const QString text = QStringLiteral("%1 (%2): %3").arg(storage.Alias, storage.Folder, e.Message());
        WriteLog(QStringLiteral("Storage unreachable, left out of the search: ") + text);
        result.AddUnreachable(text);
        // If Columns threw after the database opened, this closes it again, so a failed storage
        // never keeps a connection.
        opened.db.reset();
        return false;
    }
}

// The name is matched case-insensitively, and an unknown name gives Other rather than an error.
ColumnKind KindOf(const QList<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& c : columns)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return c.Kind;
    return ColumnKind::Other;
}

// ---------------------------------------------------------------- keyed rows

// A fetched row with the folded sort and grouping keys (UFOLD of the
// connection, so they order and compare as the collation NOCASE_U does:
// UTF-8 byte order is code point order).
struct Key
{
    bool null = true;
    QByteArray bytes;
    qint64 number = 0;

    bool operator==(const Key& o) const { return null == o.null && bytes == o.bytes && number == o.number; }
    // Orders NULL before any value, then by number, then by bytes. Text keys always have number 0
    // and number keys always have empty bytes, so only one of the two ever decides. Example: two
    // NULL keys compare equal, and NULL sorts before 5.
    bool operator<(const Key& o) const
    {
        if (null != o.null)
            return null; // NULL first
        if (number != o.number)
            return number < o.number;
        return bytes < o.bytes;
    }
};

struct KeyedRow
{
    // Layout: the standard fields in list order, then the alias, then the folder, matching the
    // recordset columns.
    QVariantList row;
    Key author;
    Key k1;
    Key k2;
};

// The UTF-8 bytes are compared with QByteArray's byte order, which for UTF-8 is code point order.
Key TextKey(Statement& st, int column)
{
    Key k;
    if (!st.IsNull(column)) {
        k.null = false;
        k.bytes = st.GetText(column).toUtf8();
    }
    return k;
}

Key NumberKey(Statement& st, int column)
{
    Key k;
    if (!st.IsNull(column)) {
        k.null = false;
        k.number = st.GetInt64(column);
    }
    return k;
}

enum class KeySet { AuthorOnly, AuthorTitle, Guid, Size };

// Runs the standard select on every enabled storage and collects the rows
// with their keys; the recordset receives the columns and the storages left
// out.
QList<KeyedRow> FetchStandardRows(const TStorageList& storages, const TCatalogueFilter& filter, KeySet keys,
                                  TBookRecordset& result)
{
    QList<KeyedRow> rows;
    // With no storage answering (or none enabled) the result is empty, with
    // the usual columns: not an error.
    result = TBookRecordset(StandardBookFieldList + QStringList{BaseAliasColumn, BasePathColumn},
                            QList<ColumnKind>(StandardBookFieldList.size() + 2, ColumnKind::Other));
    // Only the alias and folder kinds are known before any storage opens; the standard columns
    // stay Other unless a storage answers.
    result.SetColumnKind(int(StandardBookFieldList.size()), ColumnKind::Text);
    result.SetColumnKind(int(StandardBookFieldList.size()) + 1, ColumnKind::Text);
    // Column kinds are taken from the first storage that opens and are not checked against later
    // storages.
    bool kindsSet = false;
    for (const TStorage& storage : EnabledStorages(storages)) {
        OpenedStorage opened;
        if (!OpenForSearch(storage, result, opened))
            continue;
        if (!kindsSet) {
            for (int i = 0; i < StandardBookFieldList.size(); ++i)
                result.SetColumnKind(i, KindOf(opened.columns, StandardBookFieldList[i]));
            kindsSet = true;
        }
        QStringList select;
        for (const QString& name : StandardBookFieldList)
            select.append(QuoteIdentifier(name));
        // The key expressions come right after the standard fields, at indexes n, n+1 and n+2. The
        // read switch below depends on this order, so both switches must change together.
        select.append(QStringLiteral("UFOLD(\"Author\")"));
        switch (keys) {
        case KeySet::AuthorOnly:
            break;
        case KeySet::AuthorTitle:
            select.append(QStringLiteral("UFOLD(\"Title\")"));
            break;
        case KeySet::Guid:
            select.append(QStringLiteral("UFOLD(\"GUID\")"));
            break;
        case KeySet::Size:
            select.append(QStringLiteral("\"Total_size_KB\""));
            select.append(QStringLiteral("\"File_num\""));
            break;
        }
        QVariantList values;
        // The filter gets this storage's own columns, so the WHERE text and the bound values can
        // differ from one storage to the next.
        const QString where = filter.ToSql(opened.columns, values);
        QString sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                      QuoteIdentifier(BooksTableName);
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where;

        Statement st = opened.db->Prepare(sql);
        st.BindValues(values);
        const int n = int(StandardBookFieldList.size());
        while (st.Step()) {
            KeyedRow r;
            r.row.reserve(n + 2);
            for (int i = 0; i < n; ++i)
                r.row.append(st.GetValue(i));
            r.row.append(storage.Alias);
            r.row.append(storage.Folder);
            r.author = TextKey(st, n);
            switch (keys) {
            case KeySet::AuthorOnly:
                break;
            case KeySet::AuthorTitle:
            case KeySet::Guid:
                r.k1 = TextKey(st, n + 1);
                break;
            case KeySet::Size:
                r.k1 = NumberKey(st, n + 1);
                r.k2 = NumberKey(st, n + 2);
                break;
            }
            rows.append(std::move(r));
        }
    }
    return rows;
}

void SortByAuthor(QList<KeyedRow>& rows)
{
    // Stable, so rows with equal author keys keep storage order and then the order the database
    // returned them in.
    std::stable_sort(rows.begin(), rows.end(), [](const KeyedRow& a, const KeyedRow& b) { return a.author < b.author; });
}

// Each row once per partner: a row with equal keys that is not the row
// itself (the same ID in the same storage). Rows with a NULL key have none.
TBookRecordset Duplicates(const TStorageList& storages, KeySet keys)
{
    TBookRecordset result;
    QList<KeyedRow> rows = FetchStandardRows(storages, TCatalogueFilter::All(), keys, result);
    // For AuthorTitle the groups are author then title. For Guid, k2 stays NULL on every row, so
    // only k1 counts. For Size, k1 is Total_size_KB and k2 is File_num.
    auto groupKeyLess = [keys](const KeyedRow& a, const KeyedRow& b) {
        if (keys == KeySet::AuthorTitle) {
            if (!(a.author == b.author))
                return a.author < b.author;
            return a.k1 < b.k1;
        }
        if (!(a.k1 == b.k1))
            return a.k1 < b.k1;
        return a.k2 < b.k2;
    };
    auto hasNullKey = [keys](const KeyedRow& r) {
        switch (keys) {
        case KeySet::AuthorTitle:
            return r.author.null || r.k1.null;
        case KeySet::Guid:
            return r.k1.null;
        case KeySet::Size:
            return r.k1.null || r.k2.null;
        case KeySet::AuthorOnly:
            break;
        }
        // AuthorOnly is never grouped here; treating it as null-keyed makes every group of it
        // produce nothing.
        return true;
    };
    std::stable_sort(rows.begin(), rows.end(), groupKeyLess);

    const int idColumn = 0;
    const int pathColumn = int(StandardBookFieldList.size()) + 1;
    QList<KeyedRow> out;
    for (qsizetype start = 0; start < rows.size();) {
        qsizetype end = start + 1;
        // The rows are sorted, so a row belongs to the group exactly when the group's first row is
        // not less than it.
        while (end < rows.size() && !groupKeyLess(rows[start], rows[end]))
            ++end;
        // A lone row has no partner. Rows sharing a NULL key are never paired, for example two
        // books without a GUID.
        if (end - start > 1 && !hasNullKey(rows[start])) {
            // Identity within a group: a storage listed under two aliases
            // shows the same row twice, and those two are not partners.
            QHash<QPair<qint64, QString>, int> identities;
            // Column 0 is read as the book ID, so ID has to be the first standard field. Example:
            // a group holds book 7 of folder X under aliases a and b, plus book 3 of folder Y. The
            // counts are (7,X)=2 and (3,Y)=1. Each X row gets 3-2=1 partner and the Y row gets 2,
            // so four rows are emitted.
            for (qsizetype i = start; i < end; ++i)
                ++identities[qMakePair(rows[i].row[idColumn].toLongLong(), rows[i].row[pathColumn].toString())];
            for (qsizetype i = start; i < end; ++i) {
                const int same =
                    identities.value(qMakePair(rows[i].row[idColumn].toLongLong(), rows[i].row[pathColumn].toString()));
                const qsizetype partners = (end - start) - same;
                for (qsizetype p = 0; p < partners; ++p)
                    out.append(rows[i]);
            }
        }
        start = end;
    }
    // The final order is by author only. Because the sort is stable, rows of one author keep their
    // grouped order, so partners stay next to each other.
    SortByAuthor(out);
    for (KeyedRow& r : out)
        result.AppendRow(r.row);
    return result;
}

// ---------------------------------------------------------------- typed values

QVariant CoerceForColumn(const ColumnInfo& column, const QVariant& value)
{
    // A null or invalid value becomes SQL NULL whatever the column kind.
    if (value.isNull() || !value.isValid())
        return QVariant();
    // The lambda is typed as returning QVariant only so it can sit in the conditional expressions
    // below; it always throws.
    const auto refuse = [&]() -> QVariant {
        throw EExtraInfoException(Op, QStringLiteral("The value \"%1\" does not fit the column \"%2\"")
                                          .arg(value.toString(), column.Name));
    };
    switch (column.Kind) {
    case ColumnKind::Integer:
    case ColumnKind::Boolean:
    case ColumnKind::AutoNumber: {
        // Example: true becomes 1, 2.5 rounds to 3 through qRound64, " 42 " parses to 42, and
        // "4.2" is refused because integer parsing fails.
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
        // Date values go through the date helpers; any other value must parse as a double, with
        // strings trimmed first.
        if (value.typeId() == QMetaType::QDateTime)
            return QDateTimeToDateTime(value.toDateTime());
        if (value.typeId() == QMetaType::QDate)
            return DateOf(value.toDate());
        bool ok = false;
        const double v = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                              : value.toDouble(&ok);
        return ok ? QVariant(v) : refuse();
    }
    case ColumnKind::Text:
    case ColumnKind::Memo:
        return value.toString();
    case ColumnKind::Other:
        break;
    }
    // Columns of kind Other get the value unchanged.
    return value;
}

// Returns a reference into columns, so the caller must keep that list alive while using it. An
// unknown name throws instead of returning a placeholder.
const ColumnInfo& ResolveColumn(const QList<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& c : columns)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    throw EExtraInfoException(Op, QStringLiteral("The catalogue has no column \"%1\"").arg(name));
}

// Unlike OpenForSearch there is no file check and no catch, so any error from Database reaches the
// caller.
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

QString StorageAliasByPath(const TStorageList& storages, const QString& folder)
{
    // Folders are compared as exact strings, with no delimiter added. The first match wins, and no
    // match gives an empty alias.
    for (const TStorage& s : storages)
        if (s.Folder == folder)
            return s.Alias;
    return QString();
}

// ---------------------------------------------------------------- recordset

TBookRecordset::TBookRecordset(const QStringList& columns, const QList<ColumnKind>& kinds)
    : FColumns(columns), FKinds(kinds)
{
}

void TBookRecordset::SetColumnKind(int column, ColumnKind kind)
{
    // Indexes out of range are ignored silently.
    if (column >= 0 && column < FKinds.size())
        FKinds[column] = kind;
}

int TBookRecordset::ColumnIndex(const QString& name) const
{
    // The name is matched case-insensitively, the first match wins, and the result is -1 when no
    // column matches.
    for (int i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TBookRecordset::Value(int row, const QString& column) const
{
    const int c = ColumnIndex(column);
    // An unknown column gives an invalid QVariant; row must be a valid index.
    return c < 0 ? QVariant() : FRows.at(row).value(c);
}

QString TBookRecordset::Text(int row, const QString& column) const
{
    const QVariant v = Value(row, column);
    // NULL reads as an empty string here, and as 0 in Integer.
    return v.isNull() ? QString() : v.toString();
}

qint64 TBookRecordset::Integer(int row, const QString& column) const
{
    const QVariant v = Value(row, column);
    return v.isNull() ? 0 : v.toLongLong();
}

TBookData TBookRecordset::BookData(int row) const
{
    TBookData b;
    // Columns the recordset lacks read as empty or 0, so a recordset without alias or path columns
    // gives an empty BasePath and BaseAlias.
    b.ID = qint32(Integer(row, QStringLiteral("ID")));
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
    // Every row must have exactly one value per column, which keeps the index-based reads valid.
    if (values.size() != FColumns.size())
        throw EZelvorError(QStringLiteral("TBookRecordset: %1 values for %2 columns").arg(values.size()).arg(FColumns.size()));
    FRows.append(values);
}

void TBookRecordset::AppendRows(const TBookRecordset& other)
{
    // map[c] is this recordset's column for the other's column c. Example: this has ID and Title,
    // the other has title and Size. "title" maps onto Title case-insensitively. Size is appended
    // and existing rows get NULL there, and the incoming rows have NULL in ID.
    QList<int> map;
    for (int c = 0; c < other.ColumnCount(); ++c) {
        int mine = ColumnIndex(other.FColumns[c]);
        if (mine < 0) {
            FColumns.append(other.FColumns[c]);
            FKinds.append(other.Kind(c));
            for (QVariantList& row : FRows)
                row.append(QVariant());
            mine = int(FColumns.size()) - 1;
        }
        map.append(mine);
    }
    for (const QVariantList& source : other.FRows) {
        QVariantList row(FColumns.size());
        for (int c = 0; c < map.size(); ++c)
            row[map[c]] = source.value(c);
        FRows.append(row);
    }
    // The unreachable storages of both recordsets are kept, so CheckComplete still reports them
    // after a merge.
    FUnreachable += other.FUnreachable;
}

void TBookRecordset::CheckComplete() const
{
    // The searches never call this themselves; a caller that needs a complete result calls it
    // after searching.
    if (!FUnreachable.isEmpty())
        throw EExtraInfoException(Op, QStringLiteral("Storages not reachable: ") + FUnreachable.join(QStringLiteral("; ")));
}

// ---------------------------------------------------------------- changes and edit records

TBookChanges& TBookChanges::Set(const QString& column, const QVariant& value)
{
    // The column is matched case-insensitively. A repeated column keeps its first spelling and
    // position but takes the new value. Returns *this for chaining.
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
    // Pads with NULL or cuts off extra values, so both lists always have one entry per column.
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
    // Two NULLs are unchanged, while NULL against any value, even an empty string, counts as a
    // change. Otherwise QVariant equality decides. index is not checked.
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
    TBookChanges changes;
    // Changes are listed in column order, with the current values.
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
    TBookRecordset result;
    QList<KeyedRow> rows = FetchStandardRows(storages, filter, KeySet::AuthorOnly, result);
    SortByAuthor(rows);
    // Rows are sorted by the folded author key, with NULL authors first.
    for (KeyedRow& r : rows)
        result.AppendRow(r.row);
    return result;
}

TBookRecordset SelectBooksByGUID(const TStorageList& storages, const QString& guid)
{
    TBookRecordset result;
    TCatalogueFilter filter;
    filter.Equals(QStringLiteral("GUID"), guid);
    // Left unsorted: storage order, then the order each database returned.
    for (KeyedRow& r : FetchStandardRows(storages, filter, KeySet::AuthorOnly, result))
        result.AppendRow(r.row);
    return result;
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
    // The row is filtered by ID only; an unknown ID gives an empty recordset, not an error.
    Statement st = db->Prepare(QStringLiteral("SELECT * FROM %1 WHERE \"ID\" = ?").arg(QuoteIdentifier(BooksTableName)));
    st.Bind(1, ID);
    // Names and kinds come from the statement's result columns, so they follow the table's actual
    // order; kinds are matched by name.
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
        row << alias << folder;
        result.AppendRow(row);
    }
    return result;
}

int UpdateBookByID(const TBookChanges& changes, int ID, const QString& folder)
{
    // Returns early without opening the storage.
    if (changes.IsEmpty())
        return 0;
    auto db = OpenStorage(folder);
    const QList<ColumnInfo> columns = db->Columns(BooksTableName);
    QStringList sets;
    QVariantList values;
    // Every column is resolved and converted before the transaction starts, so an unknown column,
    // a refused value or an AutoNumber or key column throws before anything is written.
    for (const auto& [name, value] : changes.Items()) {
        const ColumnInfo& column = ResolveColumn(columns, name);
        if (column.Kind == ColumnKind::AutoNumber || column.PrimaryKey)
            throw EExtraInfoException(Op, QStringLiteral("The column \"%1\" cannot be changed").arg(column.Name));
        sets.append(QuoteIdentifier(column.Name) + QStringLiteral(" = ?"));
        values.append(CoerceForColumn(column, value));
    }
    // The ID is appended last to fill the final placeholder, in the WHERE clause.
    values.append(ID);
    Transaction t(*db);
    const int changed = db->Execute(QStringLiteral("UPDATE %1 SET %2 WHERE \"ID\" = ?")
                                        .arg(QuoteIdentifier(BooksTableName), sets.join(QStringLiteral(", "))),
                                    values);
    t.Commit();
    // The number of rows updated; 0 when no row has this ID.
    return changed;
}

int DeleteBookByID(int ID, const QString& folder)
{
    auto db = OpenStorage(folder);
    // No transaction, and an unknown ID simply gives 0.
    return db->Execute(QStringLiteral("DELETE FROM %1 WHERE \"ID\" = ?").arg(QuoteIdentifier(BooksTableName)), {ID});
}

TBookEditRecord OpenBookForEdit(int ID, const QString& folder)
{
    auto db = OpenStorage(folder);
    const QList<ColumnInfo> columns = db->Columns(BooksTableName);
    QStringList select;
    // The columns are listed explicitly in the order Columns returned, so the values line up with
    // the ColumnInfo list passed to TBookEditRecord.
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
    // The folder is stored with the delimiter added, and PostBookEdit later passes it to
    // UpdateBookByID.
    record.Folder = IncludeTrailingPathDelimiter(folder);
    record.ID = ID;
    return record;
}

void PostBookEdit(TBookEditRecord& record)
{
    // A record with no changes returns here without opening the storage.
    const TBookChanges changes = record.Changes();
    if (changes.IsEmpty())
        return;
    if (UpdateBookByID(changes, record.ID, record.Folder) == 0)
        ThrowInvalidBookID(record.ID);
    record.AcceptChanges();
}

TBookData ReadBookDataByID(int ID, const QString& folder, const TStorageList& storages)
{
    // The alias is passed empty and replaced below by the lookup in storages.
    const TBookRecordset rows = SelectBookByID(ID, folder, QString());
    if (rows.RecordCount() < 1)
        ThrowInvalidBookID(ID);
    TBookData b = rows.BookData(0);
    // The folder is used exactly as given, so StorageAliasByPath only finds it when the storage
    // list spells it the same way.
    b.BasePath = folder;
    b.BaseAlias = StorageAliasByPath(storages, folder);
    return b;
}
