#pragma once
// Searches over the enabled storages of a library.
//
// A search runs once per storage on a connection of its own and the parts
// are merged here, so a library may have more storages than SQLite can
// attach. Rows of a result carry two more columns, "base" (the storage's
// alias) and "basepath" (its folder).
//
// A storage whose catalogue cannot be opened at the time of a search (its
// share went away since the storage list was checked) is left out with a
// line in the log, and the result names it (BookRecordset::Unreachable);
// callers that need every storage (duplicate checks before an import) call
// CheckComplete. Any other database error fails the whole search.

#include "shared/catalogue/BookRecordset.h"
#include "shared/catalogue/CatalogueFilter.h"
#include "shared/catalogue/Storage.h"

#include <functional>

class Statement;

// The rows of the enabled storages that meet the filter, ordered by Author
// (case ignored, NULL first; storage order within equal authors).
BookRecordset SelectBooks(const StorageList& storages, const CatalogueFilter& filter);
// The same rows, handed one by one to `row` while the statement stands on
// them (the standard columns in their order), storage by storage in list
// order: nothing is stored or sorted. For readers that keep a few columns of
// every row in a form of their own (the main window's trees), so that the
// texts are copied once. Returns the storages left out, as Unreachable.
using BookRowReader = std::function<void(const Statement& row, const Storage& storage)>;
QStringList ReadBooks(const StorageList& storages, const CatalogueFilter& filter, const BookRowReader& row);
// The books with this GUID (case ignored) in the enabled storages.
BookRecordset SelectBooksByGUID(const StorageList& storages, const QString& guid);

// Duplicate lists over the enabled storages: each row once per partner row
// (another row, or the same ID in another storage) with equal keys, never
// with itself; a NULL key pairs with nothing; ordered by Author.
BookRecordset SelectDuplicatesByAuthorTitle(const StorageList& storages); // Author and Title, case ignored
BookRecordset SelectDuplicatesByGUID(const StorageList& storages);        // GUID, case ignored
BookRecordset SelectDuplicatesBySize(const StorageList& storages);        // Total_size_KB and File_num
