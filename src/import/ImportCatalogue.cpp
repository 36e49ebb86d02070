/*
 * Reads and writes the storages' catalogue databases for the import: filtered searches over a
 * storage list whose result must be complete, GUID lookups and deletion in one storage's database,
 * conversion of a queue row into a book record, and insertion of a new book. Each single-storage
 * call opens its own connection to the database at the storage folder's path. The insert takes
 * values first from the book record and then from the queue's Done row (or its Queue row when
 * there is none). It keeps only columns the books table has, and commits only after the optional
 * callback has seen the new ID.
 */
#include "ImportCatalogue.h"

#include "QueueDatabase.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/catalogue/CatalogueSearch.h"
#include "shared/db/DatabaseConnections.h"

BookRecordset SelectBooksWhere(const StorageList& storages, const CatalogueFilter& filter)
{
    BookRecordset books = SelectBooks(storages, filter);
    // The completeness check runs here, so every caller of this wrapper gets it, unlike a bare
    // SelectBooks.
    books.CheckComplete();
    return books;
}

BookRecordset SelectBooksBySizeAndCount(const StorageList& storages, qint32 fileCount, qint32 sizeKB,
                                        qint64 reencodedSeconds)
{
    // An OR group: the size matches, or, only for a re-encoded source, the playing time matches.
    CatalogueFilter measure(FilterJoin::Or);
    measure.Equals(QStringLiteral("Total_size_KB"), sizeKB);
    if (reencodedSeconds > 0)
        measure.Equals(QStringLiteral("Total_length_SEC"), reencodedSeconds);
    CatalogueFilter filter;
    // The file count is tested beside the OR group. For example, fileCount 12, sizeKB 350000 and
    // reencodedSeconds 36000 ask for File_num 12 together with Total_size_KB 350000 or
    // Total_length_SEC 36000.
    filter.Equals(QStringLiteral("File_num"), fileCount).Group(measure);
    return SelectBooksWhere(storages, filter);
}

qint32 SizeInKB(qint64 bytes)
{
    qint64 kb = bytes / 1024;
    const qint64 rest = bytes % 1024;
    // Rounds half to even. 1536 bytes gives kb 1 and rest 512, odd, so 2. 2560 gives kb 2 and rest
    // 512, even, so it stays 2. 1537 gives rest 513, so 2.
    if (rest > 512 || (rest == 512 && kb % 2 != 0))
        ++kb;
    return qint32(kb);
}

int DeleteBookByGUID(const QString& guid, const QString& storageFolder, qint32 id)
{
    // An empty or all-blank GUID returns 0 before any database is opened.
    if (guid.trimmed().isEmpty())
        return 0;
    const std::unique_ptr<Database> db = OpenADOConnection(StorageDatabasePath(storageFolder));
    // Both ID and GUID must match, and the GUID is compared without case. The result is Execute's
    // count of deleted rows.
    return db->Execute(
        QStringLiteral("DELETE FROM BOOKS WHERE ID = ? AND GUID = ? COLLATE %1").arg(UnicodeNoCaseCollation),
        {qint64(id), guid});
}

QList<qint32> BookIDsOfGUID(const QString& storageFolder, const QString& guid)
{
    QList<qint32> ids;
    if (guid.trimmed().isEmpty())
        return ids;
    const std::unique_ptr<Database> db = OpenADOConnection(StorageDatabasePath(storageFolder));
    // ORDER BY ID gives the ascending order callers rely on.
    const Recordset rows = db->Select(
        QStringLiteral("SELECT ID FROM BOOKS WHERE GUID = ? COLLATE %1 ORDER BY ID").arg(UnicodeNoCaseCollation),
        {guid});
    for (int r = 0; r < rows.RecordCount(); ++r)
        ids.append(qint32(rows.GetInt64(r, QStringLiteral("ID"))));
    return ids;
}

void ReadBookDataFromQuery(TBookData& book, const Recordset& query, int row)
{
    // One rule for reading a row into a book record: the catalogue's.
    BookRecordset one(query.ColumnNames());
    // The single row is copied into a fresh recordset with the query's column names, so
    // BookData(0) applies the catalogue's own conversion.
    one.AppendRow(query.GetRow(row));
    // The assignment below replaces the whole record, so BaseAlias is saved here and restored
    // after it.
    const QString alias = book.BaseAlias;
    book = one.BookData(0);
    book.BaseAlias = alias;
}

qint32 AddBookToStorage(const QString& storageFolder, const TBookData& book, const QString& queueDatabasePath,
                        const std::function<void(qint32 id)>& beforeCommit)
{
    QueueDatabase queue(queueDatabasePath);
    // The Done row's values win. The Queue row is read only when the GUID has no Done values at
    // all.
    QList<QPair<QString, QVariant>> done = queue.ReadDoneValues(book.GUID);
    if (done.isEmpty())
        done = queue.ReadQueueValues(book.GUID);

    const std::unique_ptr<Database> db = OpenADOConnection(StorageDatabasePath(storageFolder));
    // The table's real columns decide which names are inserted and how they are spelled.
    const QList<ColumnInfo> columns = db->Columns(BooksTableName);
    QList<QPair<QString, QVariant>> values;
    // Skips names the table lacks and auto-number columns. It also skips any column already set
    // (compared without case), so the first value wins: the record's fields over the Done row, and
    // a Done row's AddDate over Now().
    const auto set = [&](const QString& name, const QVariant& value) {
        const ColumnInfo* c = FindColumnInfo(columns, name);
        if (!c || c->Kind == ColumnKind::AutoNumber)
            return;
        for (const auto& v : values)
            if (v.first.compare(c->Name, Qt::CaseInsensitive) == 0)
                return;
        values.append({c->Name, value});
    };
    set(QStringLiteral("Title"), book.Title);
    set(QStringLiteral("Author"), book.Author);
    set(QStringLiteral("Subject"), book.Subject);
    set(QStringLiteral("Publisher"), book.Publisher);
    set(QStringLiteral("Publish_date"), book.Publish_date);
    set(QStringLiteral("Publish_place"), book.Publish_place);
    set(QStringLiteral("Udk"), book.Udk);
    set(QStringLiteral("Bbk"), book.Bbk);
    set(QStringLiteral("Isbn"), book.Isbn);
    set(QStringLiteral("Issn"), book.Issn);
    set(QStringLiteral("Page_num"), book.Page_num);
    set(QStringLiteral("Annotation"), book.Annotation);
    set(QStringLiteral("Announcer"), book.Announcer);
    set(QStringLiteral("GUID"), book.GUID);
    set(QStringLiteral("File_num"), book.File_num);
    set(QStringLiteral("Total_size_KB"), book.Total_size_KB);
    set(QStringLiteral("Total_length_SEC"), book.Total_length_SEC);
    // What the record does not carry comes from the finished task, but only
    // into catalogue columns: the task's own columns never reach a book.
    for (const auto& [name, value] : done)
        if (IsQueueCatalogueColumn(name))
            set(name, value);
    set(QStringLiteral("AddDate"), Now());

    QStringList names;
    QStringList marks;
    QVariantList binds;
    // Names, placeholders and bound values are appended in the same order, so each value binds to
    // its own column.
    for (const auto& [name, value] : values) {
        names.append(QuoteIdentifier(name));
        marks.append(QStringLiteral("?"));
        binds.append(value);
    }
    // The insert, the ID read and the callback share this transaction. Commit comes only after
    // beforeCommit returns.
    Transaction t(*db);
    db->Execute(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(QuoteIdentifier(BooksTableName), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        binds);
    // Read on the same connection right after the insert and before the commit.
    const qint64 id = db->LastInsertRowId();
    if (beforeCommit)
        beforeCommit(qint32(id));
    t.Commit();
    return qint32(id);
}
