#include "shared/catalogue/CatalogueSearch.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

#include <sys/stat.h>
#include <sys/statfs.h>

namespace
{

// ---------------------------------------------------------------- storages

// The enabled storages in list order. A storage listed twice with the same
// folder and alias would only repeat its rows (a UNION dropped such rows).
QList<Storage> EnabledStorages(const StorageList& storages)
{
    QList<Storage> result;
    QSet<QPair<QString, QString>> seen;
    for (const Storage& s : storages) {
        if (!s.Enabled)
            continue;
        const QPair<QString, QString> key(IncludeTrailingPathDelimiter(s.Folder), s.Alias);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(Storage{key.first, s.Alias, true});
    }
    return result;
}

// ---------------------------------------------------------------- kept connections

// The catalogues a thread has searched stay open for its next search: a
// search of five storages no longer opens five files and reads five schemas.
// Between searches a kept connection holds no transaction and no lock, so
// other programs and workstations write as before, and SQLite sees their
// changes at the next read. Before each use the file is looked up again: a
// file that vanished drops its connection (the storage is reported as left
// out, as before), and a file replaced by another one (another inode) is
// opened afresh. A connection belongs to its thread (Database).
struct KeptCatalogue {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    bool local = false;   // on a disk of this machine, not a share
    qint64 mapLimit = -1; // the mmap_size set last, -1 before the first
    quint64 lastUse = 0;
    std::shared_ptr<Database> db;
};

// More storages than this are opened for each search as before.
constexpr size_t KeptCatalogueLimit = 16;

std::vector<std::shared_ptr<KeptCatalogue>>& KeptCatalogues()
{
    thread_local std::vector<std::shared_ptr<KeptCatalogue>> kept;
    return kept;
}

void ForgetCatalogue(const QString& path)
{
    auto& kept = KeptCatalogues();
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const auto& k) { return k->path == path; }), kept.end());
}

// Whether the file lies on a disk of this machine. A file mapped into memory
// turns a read error of a vanished share into a fatal signal, so only these
// are ever mapped.
bool OnLocalDisk(const QByteArray& path)
{
    struct statfs fs {
    };
    if (::statfs(path.constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2/3/4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x2FC12FC1UL: // zfs
        return true;
    default:
        return false; // nfs, cifs/smb, fuse, 9p, removable media file systems, ...
    }
}

// The kept connection to the catalogue at path, opened when there is none
// or the file is another one now; throws as Database does. A missing file
// throws "File not found" (Database never creates one).
std::shared_ptr<KeptCatalogue> CatalogueConnection(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ForgetCatalogue(path);
        RaiseFileErrorAs(ENOENT, FileAction::Open, path, QStringLiteral("File not found: ") + path);
    }
    static thread_local quint64 uses = 0;
    auto& kept = KeptCatalogues();
    for (const std::shared_ptr<KeptCatalogue>& k : kept) {
        if (k->path != path)
            continue;
        if (k->device == st.st_dev && k->inode == st.st_ino && !k->db->InTransaction()) {
            k->lastUse = ++uses;
            return k;
        }
        ForgetCatalogue(path);
        break;
    }
    auto fresh = std::make_shared<KeptCatalogue>();
    fresh->path = path;
    fresh->device = st.st_dev;
    fresh->inode = st.st_ino;
    fresh->local = OnLocalDisk(native);
    fresh->lastUse = ++uses;
    fresh->db = std::make_shared<Database>(path);
    if (kept.size() >= KeptCatalogueLimit)
        kept.erase(std::min_element(kept.begin(), kept.end(),
                                    [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; }));
    kept.push_back(fresh);
    return fresh;
}

// A search that keeps few of the rows it reads (a filter) reads the file
// through a mapping: no copy of every page into the connection's cache. A
// listing that copies every row reads as before, so that the mapping does
// not keep the whole catalogue in the program's memory beside its copy.
void MapForSearch(KeptCatalogue& entry, bool filtered)
{
    constexpr qint64 MapBytes = qint64(1) << 30;
    const qint64 limit = filtered && entry.local ? MapBytes : 0;
    if (entry.mapLimit == limit)
        return;
    entry.db->QueryValue(QStringLiteral("PRAGMA mmap_size=%1").arg(limit));
    entry.mapLimit = limit;
}

// The catalogue of a storage, opened for a search, with its BOOKS columns;
// nothing when it cannot be opened (the storage is then noted as left out).
struct OpenedStorage {
    std::shared_ptr<KeptCatalogue> kept; // lives on should a later storage push it out
    Database* db = nullptr;
    QList<ColumnInfo> columns;
};

bool OpenForSearch(const Storage& storage, BookRecordset& result, OpenedStorage& opened)
{
    const QString path = StorageDatabasePath(storage.Folder);
    try {
        opened.kept = CatalogueConnection(path);
        opened.db = opened.kept->db.get();
        opened.columns = opened.db->Columns(BooksTableName);
        return true;
    } catch (const ZelvorError& e) {
        // A file that cannot be read now is opened afresh next time.
        ForgetCatalogue(path);
        // The librarian may read the reason (CheckComplete): the shown text,
        // with SQLite's own words in the log only.
        const QString storageName = QStringLiteral("%1 (%2): ").arg(storage.Alias, storage.Folder);
        WriteLog(QStringLiteral("Storage unreachable, left out of the search: ") + storageName + ExceptionLogText(e));
        result.AddUnreachable(storageName, std::current_exception());
        opened.kept.reset();
        opened.db = nullptr;
        return false;
    }
}

ColumnKind KindOf(const QList<ColumnInfo>& columns, const QString& name)
{
    const ColumnInfo* column = FindColumnInfo(columns, name);
    return column ? column->Kind : ColumnKind::Other;
}

// ---------------------------------------------------------------- fetching

// The folded sort and grouping keys of the rows: UFOLD of the connection, so
// that they order and compare as the collation NOCASE_U does (UTF-8 byte
// order is code point order).
struct KeyText {
    quint32 offset = 0;
    quint32 length = 0;
    bool null = true;
};

class KeyStore
{
public:
    void Reserve(qint64 moreBytes) { FBytes.reserve(FBytes.size() + moreBytes); }

    KeyText Add(const Statement& st, int column)
    {
        KeyText k;
        if (!st.IsNull(column)) {
            const QByteArrayView bytes = st.ColumnBytes(column);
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
        return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
    }

private:
    QByteArray FBytes;
};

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
    explicit ReadSnapshot(Database& db) : FDb(db) { FDb.Execute(QStringLiteral("BEGIN")); }
    ~ReadSnapshot()
    {
        try {
            FDb.Execute(QStringLiteral("COMMIT"));
        } catch (...) {
            // Nothing was written; the connection closes right after.
        }
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Database& FDb;
};

struct SearchPart {
    Storage storage;
    OpenedStorage opened;
};

// The result's columns (the standard fields, "base", "basepath") and the
// catalogues of the enabled storages that could be opened. With none (or no
// storage enabled) the result stays empty: not an error.
std::vector<SearchPart> OpenParts(const StorageList& storages, BookRecordset& result)
{
    const int n = int(StandardBookFieldList.size());
    result = BookRecordset(StandardBookFieldList + QStringList{BaseAliasColumn, BasePathColumn},
                           QList<ColumnKind>(n + 2, ColumnKind::Other));
    result.SetColumnKind(n, ColumnKind::Text);
    result.SetColumnKind(n + 1, ColumnKind::Text);
    std::vector<SearchPart> parts;
    for (const Storage& storage : EnabledStorages(storages)) {
        SearchPart part{storage, {}};
        if (!OpenForSearch(storage, result, part.opened))
            continue;
        if (parts.empty())
            for (int i = 0; i < n; ++i)
                result.SetColumnKind(i, KindOf(part.opened.columns, StandardBookFieldList[i]));
        parts.push_back(std::move(part));
    }
    return parts;
}

QString SelectSql(const QStringList& columns, const QString& where = QString(), const QString& tail = QString())
{
    QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                  QuoteIdentifier(BooksTableName);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql + tail;
}

QStringList StandardSelectList()
{
    QStringList select;
    for (const QString& name : StandardBookFieldList)
        select.append(QuoteIdentifier(name));
    return select;
}

// The rows of every part that meet the filter, stored in part order; with
// sort set, listed in order of their authors.
BookRecordset FetchRows(const StorageList& storages, const CatalogueFilter& filter, bool sortByAuthor)
{
    BookRecordset result;
    KeyStore keys;
    std::vector<KeyText> authors;
    const int n = int(StandardBookFieldList.size());
    for (SearchPart& part : OpenParts(storages, result)) {
        QVariantList values;
        const QString where = filter.ToSql(part.opened.columns, values);
        try {
            MapForSearch(*part.opened.kept, !filter.IsEmpty());
            Statement st =
                part.opened.db->Prepare(SelectSql(StandardSelectList() << QStringLiteral("UFOLD(\"Author\")"), where));
            st.BindValues(values);
            const Recordset::SharedText shared[2] = {result.ShareText(part.storage.Alias),
                                                     result.ShareText(part.storage.Folder)};
            while (st.Step()) {
                result.AppendStatementRow(st, n, shared, 2);
                if (sortByAuthor)
                    authors.push_back(keys.Add(st, n));
            }
        } catch (const DatabaseError&) {
            // The search fails as before; the next one opens the file afresh.
            ForgetCatalogue(part.opened.kept->path);
            throw;
        }
    }
    if (sortByAuthor) {
        std::vector<qint32> order(authors.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](qint32 x, qint32 y) { return keys.Compare(authors[size_t(x)], authors[size_t(y)]) < 0; });
        result.SetOrder(std::move(order));
    }
    return result;
}

enum class KeySet { AuthorTitle, Guid, Size };

// Each row once per partner: a row with equal keys that is not the row
// itself (the same ID in the same storage). Rows with a NULL key have none.
//
// The first pass reads only the keys of every row; the second reads the rows
// that have partners. Both run inside one read transaction per storage.
BookRecordset Duplicates(const StorageList& storages, KeySet keySet)
{
    BookRecordset result;
    std::vector<SearchPart> parts = OpenParts(storages, result);
    std::vector<std::unique_ptr<ReadSnapshot>> snapshots;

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
        snapshots.push_back(std::make_unique<ReadSnapshot>(*part.opened.db));
        total += part.opened.db->QueryValue(SelectSql({QStringLiteral("COUNT(*)")})).toLongLong();
    }
    keys.Reserve(total * (keySet == KeySet::AuthorTitle ? 64 : 32));
    rows.reserve(size_t(total));
    for (int p = 0; p < int(parts.size()); ++p) {
        Database& db = *parts[size_t(p)].opened.db;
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
            KeyRow r{p, st.GetInt64(0), keys.Add(st, 1), {}, std::nullopt, std::nullopt};
            if (keySet == KeySet::Size) {
                r.size = OptionalInteger(st, 2);
                r.files = OptionalInteger(st, 3);
                if (!r.size || !r.files)
                    continue;
            } else {
                r.text = keys.Add(st, 2);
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
    std::sort(byGroup.begin(), byGroup.end(), [&](qint32 x, qint32 y) {
        const int c = compareGroup(rows[size_t(x)], rows[size_t(y)]);
        return c != 0 ? c < 0 : x < y;
    });

    // A storage listed under two aliases shows a row twice: the same folder
    // and ID, the same row, not partners.
    auto identity = [&](const KeyRow& r) { return qMakePair(r.id, parts[size_t(r.part)].storage.Folder); };
    std::vector<qint32> out; // key rows, once per partner
    for (size_t start = 0; start < byGroup.size();) {
        size_t end = start + 1;
        while (end < byGroup.size() && compareGroup(rows[size_t(byGroup[start])], rows[size_t(byGroup[end])]) == 0)
            ++end;
        if (end - start > 1) {
            QHash<QPair<qint64, QString>, int> identities;
            for (size_t i = start; i < end; ++i)
                ++identities[identity(rows[size_t(byGroup[i])])];
            for (size_t i = start; i < end; ++i) {
                const KeyRow& r = rows[size_t(byGroup[i])];
                out.insert(out.end(), (end - start) - size_t(identities.value(identity(r))), byGroup[i]);
            }
        }
        start = end;
    }
    std::stable_sort(out.begin(), out.end(), [&](qint32 x, qint32 y) {
        return keys.Compare(rows[size_t(x)].author, rows[size_t(y)].author) < 0;
    });

    // Second pass: the rows with partners, in ID order per storage.
    std::vector<std::vector<qint64>> wanted(parts.size());
    for (qint32 k : out)
        wanted[size_t(rows[size_t(k)].part)].push_back(rows[size_t(k)].id);
    std::vector<QHash<qint64, qint32>> stored(parts.size()); // ID -> stored row
    const int n = int(StandardBookFieldList.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        std::vector<qint64>& ids = wanted[p];
        if (ids.empty())
            continue;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        Statement st =
            parts[p].opened.db->Prepare(SelectSql(StandardSelectList(), {}, QStringLiteral(" ORDER BY \"ID\"")));
        const Recordset::SharedText shared[2] = {result.ShareText(parts[p].storage.Alias),
                                                 result.ShareText(parts[p].storage.Folder)};
        auto next = ids.cbegin();
        while (next != ids.cend() && st.Step()) {
            const qint64 id = st.GetInt64(0);
            if (id < *next)
                continue;
            while (next != ids.cend() && *next < id)
                ++next; // cannot happen inside the snapshot
            if (next != ids.cend() && *next == id) {
                stored[p].insert(id, result.AppendStatementRow(st, n, shared, 2));
                ++next;
            }
        }
    }
    std::vector<qint32> order;
    order.reserve(out.size());
    for (qint32 k : out) {
        const KeyRow& r = rows[size_t(k)];
        const auto it = stored[size_t(r.part)].constFind(r.id);
        if (it != stored[size_t(r.part)].cend())
            order.push_back(*it);
    }
    result.SetOrder(std::move(order));
    return result;
}

} // namespace

// ---------------------------------------------------------------- searches

BookRecordset SelectBooks(const StorageList& storages, const CatalogueFilter& filter)
{
    return FetchRows(storages, filter, true);
}

QStringList ReadBooks(const StorageList& storages, const CatalogueFilter& filter, const BookRowReader& row)
{
    BookRecordset notes; // the columns and the storages left out
    for (SearchPart& part : OpenParts(storages, notes)) {
        QVariantList values;
        const QString where = filter.ToSql(part.opened.columns, values);
        try {
            MapForSearch(*part.opened.kept, !filter.IsEmpty());
            Statement st = part.opened.db->Prepare(SelectSql(StandardSelectList(), where));
            st.BindValues(values);
            while (st.Step())
                row(st, part.storage);
        } catch (const DatabaseError&) {
            ForgetCatalogue(part.opened.kept->path);
            throw;
        }
    }
    return notes.Unreachable();
}

BookRecordset SelectBooksByGUID(const StorageList& storages, const QString& guid)
{
    return FetchRows(storages, CatalogueFilter().Equals(QStringLiteral("GUID"), guid), false);
}

BookRecordset SelectDuplicatesByAuthorTitle(const StorageList& storages)
{
    return Duplicates(storages, KeySet::AuthorTitle);
}

BookRecordset SelectDuplicatesByGUID(const StorageList& storages)
{
    return Duplicates(storages, KeySet::Guid);
}

BookRecordset SelectDuplicatesBySize(const StorageList& storages)
{
    return Duplicates(storages, KeySet::Size);
}
