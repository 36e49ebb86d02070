#pragma once
// One row of the catalogue and bucket trees: a book of the catalogue with the
// storage it lives in.

#include "shared/catalogue/BookRecordset.h"

#include <QByteArray>

struct TBookNode {
    TBookData Data;
    // The author's collation key (locale order, case ignored), made once when
    // the tree is filled so that sorting compares bytes.
    QByteArray AuthorKey;
    QByteArray TitleKey;
};
