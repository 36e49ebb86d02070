#pragma once
// One node of the catalogue and bucket trees: the listed columns of a book
// and the storage it lives in.

#include "shared/base/DateTimeUtils.h"
#include "shared/catalogue/BookRecordset.h"
#include "shared/catalogue/BookSize.h"

#include <QString>

#include <vector>

class QCollator;

struct TBookNode {
    qint32 ID = 0;
    QString Base;     // the storage alias
    QString BasePath; // the storage folder, ending in "/"
    QString Author;
    QString Title;
    qint32 SizeKB = 0;
    qint32 LengthSec = 0;
    // Never filled by the main window; the record dialog takes it as it is.
    QString FileList;
    TDateTime AddDate = 0;

    // BasePath followed by the decimal ID.
    QString BookFolder() const { return BasePath + QString::number(ID); }
    // The book folder's "book.preview", "" when there is none. Looked up when
    // asked: listing 100,000 books must not touch 100,000 folders.
    QString PreviewFile() const;
};

// The columns of both trees.
enum BookColumn { ColAuthor, ColTitle, ColSize, ColDuration, ColBase, ColAddDate, BookColumnCount };

// The alias and folder texts of the storages met while filling a tree: the
// nodes of one storage share them (one copy each, not one per book).
struct StorageText {
    QString Alias;
    QString Folder;
};
using StorageTexts = std::vector<StorageText>;

// The node of a row of a catalogue listing (NULL reads as "" and 0).
TBookNode BookNodeOfRow(const BookRecordset& rows, int row, StorageTexts* storages = nullptr);

// <0, 0 or >0: Author, Title and Base in the collator's order (the user's
// locale, case counts), Size and Duration as numbers, AddDate by time; 0 for
// any other column.
int CompareBookNodes(int column, const TBookNode& a, const TBookNode& b, const QCollator& collator);

// The texts the trees show (the size: SizeMbText, "1.50").
QString DurationText(qint64 seconds);   // "1:02:05"
QString AddDateText(TDateTime addDate); // DateTimeText: local short date and time, no zone
QString BookCellText(const TBookNode& node, int column);
