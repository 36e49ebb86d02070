#pragma once
// Reads and changes of one catalogue row of one storage, by its ID, and the
// book card's editable record.

#include "shared/catalogue/BookRecordset.h"
#include "shared/catalogue/Storage.h"
#include "shared/db/ColumnInfo.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

// Typed changes of one row: column names are checked against the table and
// values are bound. Numbers go to number columns (a text that is no number
// is refused), anything to text columns.
class BookChanges
{
public:
    BookChanges& Set(const QString& column, const QVariant& value);
    bool IsEmpty() const { return FItems.isEmpty(); }
    const QList<QPair<QString, QVariant>>& Items() const { return FItems; }

private:
    QList<QPair<QString, QVariant>> FItems;
};

// One row opened for editing: the book card edits it, the import program's
// queue row is one too. Holds the column definitions, the values as read and
// the values as edited; nothing is written until the owner posts it. A row
// that does not exist yet (a queue row being filled) is made from the
// table's columns and no values: BookEditRecord(db.Columns("Queue"), {}),
// every value NULL; Changes() then lists what was filled in. A column the
// row lacks throws EExtraInfoException, for reads and writes alike.
class BookEditRecord
{
public:
    BookEditRecord() = default;
    BookEditRecord(const QList<ColumnInfo>& columns, const QVariantList& values);

    int FieldCount() const { return int(FColumns.size()); }
    const ColumnInfo& Field(int index) const { return FColumns.at(index); }
    const QList<ColumnInfo>& Fields() const { return FColumns; }
    int FieldIndex(const QString& name) const; // case ignored; -1 when absent

    QVariant Value(int index) const { return FValues.at(index); }
    QVariant Value(const QString& name) const;
    QString Text(const QString& name) const { return Value(name).toString(); }
    void SetValue(int index, const QVariant& value);
    void SetValue(const QString& name, const QVariant& value);

    // What an editor shows of a column: its value as text, "" for NULL.
    QString EditText(int index) const;
    // An editor's text into a column. The text the row had as read brings
    // back the value as read (NULL included), so a field that was typed in
    // and put back, or only touched, is no change and is not written.
    void SetEditText(int index, const QString& text);
    // The day and the time of day of a date-and-time column (a day number):
    // each keeps the other part as it stands; NULL counts as day 0, midnight.
    void SetDatePart(int index, const QDate& date);
    void SetTimePart(int index, const QTime& time);
    // A column "GUID" whose text is no valid GUID gets a new one (braced,
    // upper case); returns whether it did. A row without that column is left
    // as it is. The new GUID is an edit: Cancel takes it back.
    bool RepairGuid();

    bool IsModified() const;
    bool IsModified(int index) const;
    // The edited columns with their new values.
    BookChanges Changes() const;
    // Back to the values as read.
    void Cancel();
    // The edited values become the values as read (after a post).
    void AcceptChanges();

    // Where the row lives: the storage folder and the row's ID (0 and "" for
    // a row that is no catalogue row, such as a queue row).
    QString Folder;
    qint32 ID = 0;

private:
    int RequireField(const QString& name) const;

    QList<ColumnInfo> FColumns;
    QVariantList FOriginal;
    QVariantList FValues;
};

// The values a list column of the book card offers: the non-empty values of
// Column in the catalogue of every enabled storage, in list order, each
// storage's values sorted; a value is listed once whatever its case (the
// first form seen stays). Column must be a column of the catalogue. Each
// catalogue is opened, read and closed at once. A catalogue that cannot be
// opened raises its DatabaseError.
QStringList BookColumnValues(const StorageList& storages, const QString& column);

// All columns of the row, plus "base" (Alias) and "basepath" (Folder). No
// row: an empty set. A missing catalogue file is an error (never created).
BookRecordset SelectBookByID(int ID, const QString& folder, const QString& alias);
// Returns the number of rows changed (0 when no row has that ID).
int UpdateBookByID(const BookChanges& changes, int ID, const QString& folder);
int DeleteBookByID(int ID, const QString& folder);

// The row as an editable record. Throws ZelvorError "Invalid book ID " + ID
// when the storage has no such row.
BookEditRecord OpenBookForEdit(int ID, const QString& folder);
// Writes the edited columns of a record from OpenBookForEdit in one short
// transaction, then accepts them. Throws "Invalid book ID " + ID when the
// row has gone meanwhile.
void PostBookEdit(BookEditRecord& record);

// The row as a book record; BaseAlias from the storage list
// (StorageAliasByPath), "" when no storage has that folder. Throws ZelvorError
// "Invalid book ID " + ID when the storage has no such row.
TBookData ReadBookDataByID(int ID, const QString& folder, const StorageList& storages);
