#pragma once
// The import program's own operations on the storages' catalogues, beside
// the shared searches: searches that must see every enabled storage, the
// removal of a half-added book, the reading of a queue row into a book
// record, and the adding of a finished task's book to its storage.

#include "shared/catalogue/BookRecordset.h"
#include "shared/catalogue/CatalogueFilter.h"
#include "shared/catalogue/Storage.h"
#include "shared/db/Recordset.h"

#include <QList>
#include <QString>

#include <functional>

// The books of every enabled storage that meet the filter, ordered by
// Author. A storage that cannot be reached fails the search (the import
// program must not queue a duplicate because a storage was away).
BookRecordset SelectBooksWhere(const StorageList& storages, const CatalogueFilter& filter);

// The books of every enabled storage with that file count and size in KB.
// A source that the import re-encodes is stored with the size of what the
// re-encoder wrote, never its own, but with its own playing time: for it
// (ReencodedSeconds above 0, the source's whole seconds) a book of that file
// count and playing time matches too. Unreachable storages fail the search
// as above.
BookRecordset SelectBooksBySizeAndCount(const StorageList& storages, qint32 fileCount, qint32 sizeKB,
                                        qint64 reencodedSeconds = 0);

// Size in KB as the duplicate checks compare it: bytes / 1024 to the nearest
// whole number, halves to even.
qint32 SizeInKB(qint64 bytes);

// Deletes the catalogue row ID of the storage if its GUID is Guid (case
// ignored): the row a failed task added, never an earlier book of the same
// GUID. An empty GUID deletes nothing. Returns the rows deleted (0 or 1).
int DeleteBookByGUID(const QString& guid, const QString& storageFolder, qint32 id);

// The catalogue IDs of the storage whose GUID is Guid (case ignored), in
// ascending order; none for an empty GUID.
QList<qint32> BookIDsOfGUID(const QString& storageFolder, const QString& guid);

// Copies row Row of a queue query (Queue or Done columns) into Book: ID,
// BasePath, the catalogue texts (NULL gives ""), File_num, Total_size_KB,
// Total_length_SEC (NULL gives 0). BaseAlias keeps its value.
void ReadBookDataFromQuery(TBookData& book, const Recordset& query, int row);

// Adds Book to the catalogue of the storage and returns the new ID: the
// record's fields, then every other catalogue column the storage has from
// the unfinished Done row of the book's GUID in the queue database (such
// as AddDate and SubTitle; a task without that row, a downloaded FTP book:
// from its Queue row), AddDate := now when still NULL. Nothing is
// added when a step fails (the error propagates). BeforeCommit, when given,
// is called with the new ID before the row is committed: what it records
// names a row that exists once it returns, or none at all.
qint32 AddBookToStorage(const QString& storageFolder, const TBookData& book, const QString& queueDatabasePath,
                        const std::function<void(qint32 id)>& beforeCommit = {});
