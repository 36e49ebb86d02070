#pragma once
// The catalogue: one "books.mdb" (table BOOKS) per storage. Every program
// reads, changes and deletes catalogue rows through these units: the row
// types (BookRecordset.h), the searches over the enabled storages
// (CatalogueSearch.h) and the operations on one row (CatalogueEdits.h).
//
// No state is kept: each call opens and closes its own connections, so the
// functions may be called from any thread.

#include "shared/catalogue/BookRecordset.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/catalogue/CatalogueSearch.h"
#include "shared/catalogue/Storage.h"
