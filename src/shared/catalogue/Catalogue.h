#pragma once
// The catalogue: one "books.mdb" (table BOOKS) per storage. Every program
// reads, changes and deletes catalogue rows through these functions.
//
// A search spans the enabled storages: it runs once per storage on a
// connection of its own and the parts are merged here, so a library may
// have more storages than SQLite can attach. Rows of a multi-storage result
// carry two more columns, "base" (the storage's alias) and "basepath" (its
// folder).
//
// A storage whose catalogue cannot be opened at the time of a search (its
// share went away since the storage list was checked) is left out with a
// line in the log, and the result names it (TBookRecordset::Unreachable);
// callers that need every storage (duplicate checks before an import) call
// CheckComplete. Any other database error fails the whole search.
//
// No state is kept: each call opens and closes its own connections, so the
// functions may be called from any thread.

#include "shared/catalogue/CatalogueFilter.h"
#include "shared/catalogue/Storage.h"
#include "shared/db/Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// One storage as the settings list it.

inline const QString BooksTableName = QStringLiteral("BOOKS");

// The columns every multi-storage search returns, in this order, followed
// by "base" and "basepath".
inline const QStringList StandardBookFieldList = {
    QStringLiteral("ID"),           QStringLiteral("AddDate"),       QStringLiteral("Title"),
    QStringLiteral("Author"),       QStringLiteral("Subject"),       QStringLiteral("Publisher"),
    QStringLiteral("Publish_date"), QStringLiteral("Publish_place"), QStringLiteral("Udk"),
    QStringLiteral("Bbk"),          QStringLiteral("Isbn"),          QStringLiteral("Issn"),
    QStringLiteral("Page_num"),     QStringLiteral("Annotation"),    QStringLiteral("Announcer"),
    QStringLiteral("File_num"),     QStringLiteral("Total_size_KB"), QStringLiteral("Total_length_SEC"),
    QStringLiteral("GUID")};
inline const QString BaseAliasColumn = QStringLiteral("base");
inline const QString BasePathColumn = QStringLiteral("basepath");

// The catalogue file of a storage folder (a missing trailing "/" is added).
QString StorageDatabasePath(const QString& folder);

// One catalogue row in memory, carried through the programs (the recorder,
// the statistics, the import program).
struct TBookData {
    qint32 ID = 0;
    QString BasePath;  // the storage folder, with its trailing "/"
    QString BaseAlias; // the storage alias
    QString Title;
    QString Author;
    QString Subject;
    QString Publisher;
    QString Publish_date;
    QString Publish_place;
    QString Udk;
    QString Bbk;
    QString Isbn;
    QString Issn;
    QString Page_num;
    QString Annotation;
    QString Announcer;
    qint32 File_num = 0;
    qint32 Total_size_KB = 0;
    QString GUID;
    qint32 Total_length_SEC = 0;

    bool operator==(const TBookData&) const = default;
};
using TBookDataArray = QList<TBookData>;

// Rows of a catalogue query: named columns (found without regard to case),
// values as SQLite gives them (NULL as a null QVariant, integers as qint64,
// day numbers and other reals as double, texts as QString).
//
// The rows are kept compactly (texts as UTF-8 in one buffer, made into
// QStrings when read) so that a search over a whole library stays fast;
// copies share the data until one of them changes.
class TBookRecordset
{
public:
    TBookRecordset() = default;
    TBookRecordset(const QStringList& columns, const QList<ColumnKind>& kinds);

    const QStringList& Columns() const { return FColumns; }
    int ColumnCount() const { return int(FColumns.size()); }
    int ColumnIndex(const QString& name) const; // -1 when absent
    // The kind of a column in its table (dates are DateTime day numbers);
    // Other for columns that come from no table.
    ColumnKind Kind(int column) const { return FKinds.value(column, ColumnKind::Other); }
    void SetColumnKind(int column, ColumnKind kind);

    int RecordCount() const { return int(FOrder.size()); }
    bool IsEmpty() const { return FOrder.isEmpty(); }
    QVariantList Row(int row) const;
    QVariant Value(int row, int column) const;
    // A column the set lacks reads as NULL.
    QVariant Value(int row, const QString& column) const;
    bool IsNull(int row, int column) const;
    QString Text(int row, int column) const; // NULL gives ""
    QString Text(int row, const QString& column) const;
    qint64 Integer(int row, int column) const; // NULL gives 0
    qint64 Integer(int row, const QString& column) const;
    double Float(int row, int column) const; // NULL gives 0
    double Float(int row, const QString& column) const;

    // The book record of a row (BaseAlias and BasePath from "base" and
    // "basepath" when the set has them).
    TBookData BookData(int row) const;

    void AppendRow(const QVariantList& values); // one value per column
    // Appends another set's rows, matching columns by name; columns only the
    // other set has are added (NULL in the rows before).
    void AppendRows(const TBookRecordset& other);

    // Storages left out because their catalogue could not be opened, as
    // "alias (folder): reason".
    const QStringList& Unreachable() const { return FUnreachable; }
    void AddUnreachable(const QString& text) { FUnreachable.append(text); }
    // Throws EExtraInfoException naming the storages left out, if any.
    void CheckComplete() const;

private:
    friend struct TBookRecordsetWriter;
    enum class CellType : quint8 { Null, Integer, Float, Text, Blob, TextRef };
    // One value as read from the row bytes; Data points into FData.
    struct Cell {
        CellType type = CellType::Null;
        qint64 integer = 0;
        double real = 0;
        const char* data = nullptr;
        qsizetype length = 0;
    };
    Cell At(int row, int column) const;
    Cell AtStored(qint32 stored, int column) const;
    QVariant ValueOf(const Cell& cell) const;
    // Row bytes: the number of values, then per value a type byte and its
    // payload (8 bytes for numbers, a length and the bytes for texts, an
    // offset and a length for a text stored once for many rows). Values past
    // the number read as NULL, so a new column needs no rewrite.
    void BeginRow(int valueCount);
    void PutNull();
    void PutInteger(qint64 value);
    void PutFloat(double value);
    void PutText(const char* data, qsizetype length, CellType type = CellType::Text);
    void PutTextRef(quint32 offset, quint32 length);
    void PutValue(const QVariant& value);
    void PutCell(const Cell& cell);

    QStringList FColumns;
    QList<ColumnKind> FKinds;
    QByteArray FData;        // the rows' bytes (and texts shared by rows)
    QList<qint64> FRowStart; // where each stored row begins in FData
    QList<qint32> FOrder;    // the stored rows in result order (a row may repeat)
    QStringList FUnreachable;
};

// Typed changes of one row: column names are checked against the table and
// values are bound. Numbers go to number columns (a text that is no number
// is refused), anything to text columns.
class TBookChanges
{
public:
    TBookChanges& Set(const QString& column, const QVariant& value);
    bool IsEmpty() const { return FItems.isEmpty(); }
    const QList<QPair<QString, QVariant>>& Items() const { return FItems; }

private:
    QList<QPair<QString, QVariant>> FItems;
};

// One row opened for editing: the book card edits it, the import program's
// queue row is one too. Holds the column definitions, the values as read and
// the values as edited; nothing is written until the owner posts it. A row
// that does not exist yet (a queue row being filled) is made from the
// table's columns and no values: TBookEditRecord(db.Columns("Queue"), {}),
// every value NULL; Changes() then lists what was filled in.
class TBookEditRecord
{
public:
    TBookEditRecord() = default;
    TBookEditRecord(const QList<ColumnInfo>& columns, const QVariantList& values);

    int FieldCount() const { return int(FColumns.size()); }
    const ColumnInfo& Field(int index) const { return FColumns.at(index); }
    const QList<ColumnInfo>& Fields() const { return FColumns; }
    int FieldIndex(const QString& name) const; // case ignored; -1 when absent

    QVariant Value(int index) const { return FValues.at(index); }
    QVariant Value(const QString& name) const; // null when the column is absent
    QString Text(const QString& name) const { return Value(name).toString(); }
    // Throws EExtraInfoException for a column the row lacks.
    void SetValue(int index, const QVariant& value);
    void SetValue(const QString& name, const QVariant& value);

    bool IsModified() const;
    bool IsModified(int index) const;
    // The edited columns with their new values.
    TBookChanges Changes() const;
    // Back to the values as read.
    void Cancel();
    // The edited values become the values as read (after a post).
    void AcceptChanges();

    // Where the row lives: the storage folder and the row's ID (0 and "" for
    // a row that is no catalogue row, such as a queue row).
    QString Folder;
    qint32 ID = 0;

private:
    QList<ColumnInfo> FColumns;
    QVariantList FOriginal;
    QVariantList FValues;
};

// ---------------------------------------------------------------- searches

// The rows of the enabled storages that meet the filter, ordered by Author
// (case ignored, NULL first; storage order within equal authors).
TBookRecordset SelectBooks(const TStorageList& storages, const TCatalogueFilter& filter);
// The books with this GUID (case ignored) in the enabled storages.
TBookRecordset SelectBooksByGUID(const TStorageList& storages, const QString& guid);

// Duplicate lists over the enabled storages: each row once per partner row
// (another row, or the same ID in another storage) with equal keys, never
// with itself; a NULL key pairs with nothing; ordered by Author.
TBookRecordset SelectDuplicatesByAuthorTitle(const TStorageList& storages); // Author and Title, case ignored
TBookRecordset SelectDuplicatesByGUID(const TStorageList& storages);        // GUID, case ignored
TBookRecordset SelectDuplicatesBySize(const TStorageList& storages);        // Total_size_KB and File_num

// ---------------------------------------------------------------- one row of one storage

// All columns of the row, plus "base" (Alias) and "basepath" (Folder). No
// row: an empty set. A missing catalogue file is an error (never created).
TBookRecordset SelectBookByID(int ID, const QString& folder, const QString& alias);
// Returns the number of rows changed (0 when no row has that ID).
int UpdateBookByID(const TBookChanges& changes, int ID, const QString& folder);
int DeleteBookByID(int ID, const QString& folder);

// The row as an editable record. Throws EZelvorError "Invalid book ID " + ID
// when the storage has no such row.
TBookEditRecord OpenBookForEdit(int ID, const QString& folder);
// Writes the edited columns of a record from OpenBookForEdit in one short
// transaction, then accepts them. Throws "Invalid book ID " + ID when the
// row has gone meanwhile.
void PostBookEdit(TBookEditRecord& record);

// The row as a book record; BaseAlias from the storage list
// (StorageAliasByPath), "" when no storage has that folder. Throws EZelvorError
// "Invalid book ID " + ID when the storage has no such row.
TBookData ReadBookDataByID(int ID, const QString& folder, const TStorageList& storages);
