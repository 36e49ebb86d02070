/*
 * Edits one catalogue row of one storage by its ID, and holds the editable record a book card
 * works on. BookEditRecord keeps the column list, the values as read and the values as edited side
 * by side. Changes() turns the values that differ into a BookChanges, which UpdateBookByID checks
 * against the table, coerces per column kind and writes in one UPDATE. OpenBookForEdit reads a row
 * into a record, and PostBookEdit writes it back and then makes the edited values the new
 * originals. Each operation opens its own connection to the storage's database.
 */
#include "shared/catalogue/CatalogueEdits.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"

#include <QDate>
#include <QDateTime>
#include <QSet>

#include <memory>

namespace
{

// The source name passed with the EExtraInfoException and LocalizedError raised here.
const QString Op = QStringLiteral("Catalogue");

[[noreturn]] void ThrowInvalidBookID(int ID)
{
    throw ZelvorError(QStringLiteral("Invalid book ID ") + QString::number(ID));
}

// ---------------------------------------------------------------- typed values

QVariant CoerceForColumn(const ColumnInfo& column, const QVariant& value)
{
    // NULL or invalid input stays NULL for any column kind, so clearing a field never reaches the
    // refusals below.
    if (value.isNull() || !value.isValid())
        return QVariant();
    // The declared QVariant return type lets the lambda stand in a ternary beside a QVariant; it
    // never returns, it throws naming both the value and the column.
    const auto refuse = [&]() -> QVariant {
        throw EExtraInfoException(
            Op, QStringLiteral("The value \"%1\" does not fit the column \"%2\"").arg(value.toString(), column.Name));
    };
    switch (column.Kind) {
    case ColumnKind::Integer:
    case ColumnKind::Boolean:
    case ColumnKind::AutoNumber: {
        // For whole-number columns, true and false become 1 and 0 and floating values are rounded
        // (2.6 gives 3). Anything else must parse as a whole number after trimming, so " 42 "
        // gives 42 while "4.2" or "abc" is refused.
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
        // Date values go through the day-number conversions. Strings are trimmed and parsed, so "
        // 1.5 " gives 1.5. Other types use QVariant's own conversion, which can fail and be
        // refused too.
        if (value.typeId() == QMetaType::QDateTime)
            return QDateTimeToDateTime(value.toDateTime());
        if (value.typeId() == QMetaType::QDate)
            return DateOf(value.toDate());
        bool ok = false;
        const double v =
            value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
        return ok ? QVariant(v) : refuse();
    }
    case ColumnKind::Text:
    case ColumnKind::Memo:
        return value.toString();
    case ColumnKind::Other:
        break;
    }
    // A column of kind Other gets the value unchanged.
    return value;
}

const ColumnInfo& ResolveColumn(const QList<ColumnInfo>& columns, const QString& name)
{
    if (const ColumnInfo* column = FindColumnInfo(columns, name))
        return *column;
    // An unknown name throws here instead of handing back a reference to nothing.
    throw EExtraInfoException(Op, QStringLiteral("The catalogue has no column \"%1\"").arg(name));
}

std::unique_ptr<Database> OpenStorage(const QString& folder)
{
    // The connection lives as long as the returned pointer, so it closes when the calling function
    // returns.
    return std::make_unique<Database>(StorageDatabasePath(folder));
}

} // namespace

// ---------------------------------------------------------------- changes and edit records

BookChanges& BookChanges::Set(const QString& column, const QVariant& value)
{
    // A column named again, in any case, replaces its earlier value in place and keeps the first
    // spelling, so one UPDATE never sets a column twice.
    for (auto& item : FItems)
        if (item.first.compare(column, Qt::CaseInsensitive) == 0) {
            item.second = value;
            return *this;
        }
    FItems.append(qMakePair(column, value));
    return *this;
}

BookEditRecord::BookEditRecord(const QList<ColumnInfo>& columns, const QVariantList& values)
    : FColumns(columns), FOriginal(values), FValues(values)
{
    // Both lists are padded with NULLs or cut to the column count, so index i always belongs to
    // column i. With no values, every field starts NULL and unmodified.
    FOriginal.resize(FColumns.size());
    FValues.resize(FColumns.size());
}

int BookEditRecord::FieldIndex(const QString& name) const
{
    for (int i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int BookEditRecord::RequireField(const QString& name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw EExtraInfoException(Op, QStringLiteral("The row has no column \"%1\"").arg(name));
    return i;
}

QVariant BookEditRecord::Value(const QString& name) const
{
    return FValues.at(RequireField(name));
}

void BookEditRecord::SetValue(int index, const QVariant& value)
{
    if (index < 0 || index >= FValues.size())
        throw EExtraInfoException(Op, QStringLiteral("Field index out of range: %1").arg(index));
    FValues[index] = value;
}

void BookEditRecord::SetValue(const QString& name, const QVariant& value)
{
    FValues[RequireField(name)] = value;
}

QString BookEditRecord::EditText(int index) const
{
    const QVariant& value = FValues.at(index);
    return value.isNull() ? QString() : value.toString();
}

void BookEditRecord::SetEditText(int index, const QString& text)
{
    // A field read as NULL shows as "". Typing "x" and then "" again stores NULL rather than an
    // empty string, so IsModified stays false.
    const QVariant& original = FOriginal.at(index);
    const QString originalText = original.isNull() ? QString() : original.toString();
    SetValue(index, text == originalText ? original : QVariant(text));
}

namespace
{
// A day number from a date and a time of day; UTC keeps the time as given
// where the local clock skips an hour.
QVariant DayNumber(const QDate& date, const QTime& time)
{
    return QDateTimeToDateTime(QDateTime(date, time, Qt::UTC));
}
} // namespace

void BookEditRecord::SetDatePart(int index, const QDate& date)
{
    const QVariant& value = FValues.at(index);
    // The present value is read as a day number and its time part is kept; a NULL gives midnight.
    const QTime time = value.isNull() ? QTime(0, 0) : DateTimeToQTime(value.toDouble());
    SetValue(index, DayNumber(date, time));
}

void BookEditRecord::SetTimePart(int index, const QTime& time)
{
    const QVariant& value = FValues.at(index);
    // A NULL value gives the date of day 0.
    const QDate date = value.isNull() ? DateTimeToQDate(0) : DateTimeToQDate(value.toDouble());
    SetValue(index, DayNumber(date, time));
}

bool BookEditRecord::RepairGuid()
{
    const int i = FieldIndex(QStringLiteral("GUID"));
    if (i < 0 || IsValidGuid(EditText(i)))
        return false;
    // Written only to FValues, so FOriginal keeps the old text and the new GUID appears in
    // Changes().
    FValues[i] = NewGuidString();
    return true;
}

bool BookEditRecord::IsModified(int index) const
{
    const QVariant& a = FOriginal.at(index);
    const QVariant& b = FValues.at(index);
    // A NULL against any non-NULL value, even an empty string, counts as a change; two NULLs do
    // not.
    if (a.isNull() || b.isNull())
        return a.isNull() != b.isNull();
    return a != b;
}

bool BookEditRecord::IsModified() const
{
    for (int i = 0; i < FValues.size(); ++i)
        if (IsModified(i))
            return true;
    return false;
}

BookChanges BookEditRecord::Changes() const
{
    BookChanges changes;
    // Changes come out in column order, one entry per modified column.
    for (int i = 0; i < FValues.size(); ++i)
        if (IsModified(i))
            changes.Set(FColumns[i].Name, FValues[i]);
    return changes;
}

void BookEditRecord::Cancel()
{
    FValues = FOriginal;
}

void BookEditRecord::AcceptChanges()
{
    FOriginal = FValues;
}

// ---------------------------------------------------------------- list values

QStringList BookColumnValues(const StorageList& storages, const QString& column)
{
    QStringList values;
    // The set holds case-folded forms across all storages, so "TOLKIEN" in a later storage is
    // skipped after "Tolkien" was seen; the list keeps the order of first appearance.
    QSet<QString> seen; // folded case
    for (const Storage& storage : storages) {
        if (!storage.Enabled)
            continue;
        auto db = OpenStorage(storage.Folder);
        // The column is resolved per storage, so a storage lacking it throws. Its stored spelling
        // is quoted into the SQL text because a column name cannot be a bound parameter.
        const QString name = QuoteIdentifier(ResolveColumn(db->Columns(BooksTableName), column).Name);
        // Each %1 is filled with the same quoted name. NULLs drop out as well, since NULL <> '' is
        // not true.
        Statement st = db->Prepare(QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 <> '' ORDER BY %1 COLLATE %3")
                                       .arg(name, QuoteIdentifier(BooksTableName), UnicodeNoCaseCollation));
        while (st.Step()) {
            const QString value = st.GetText(0);
            if (!seen.contains(value.toCaseFolded())) {
                seen.insert(value.toCaseFolded());
                values.append(value);
            }
        }
    }
    return values;
}

// ---------------------------------------------------------------- one row

BookRecordset SelectBookByID(int ID, const QString& folder, const QString& alias)
{
    auto db = OpenStorage(folder);
    const QList<ColumnInfo> columns = db->Columns(BooksTableName);
    Statement st =
        db->Prepare(QStringLiteral("SELECT * FROM %1 WHERE \"ID\" = ?").arg(QuoteIdentifier(BooksTableName)));
    st.Bind(1, ID);
    QStringList names = st.ColumnNames();
    QList<ColumnKind> kinds;
    // Each kind is looked up by name in the table's column list; a result column not found there
    // counts as Other.
    for (const QString& name : names) {
        const ColumnInfo* column = FindColumnInfo(columns, name);
        kinds.append(column ? column->Kind : ColumnKind::Other);
    }
    // n counts only the statement's own columns, taken before the two extra names are appended.
    const int n = int(names.size());
    names << BaseAliasColumn << BasePathColumn;
    kinds << ColumnKind::Text << ColumnKind::Text;
    BookRecordset result(names, kinds);
    const Recordset::SharedText shared[2] = {result.ShareText(alias), result.ShareText(folder)};
    while (st.Step())
        result.AppendStatementRow(st, n, shared, 2);
    return result;
}

int UpdateBookByID(const BookChanges& changes, int ID, const QString& folder)
{
    // With no changes, no connection is opened and 0 is returned.
    if (changes.IsEmpty())
        return 0;
    auto db = OpenStorage(folder);
    const QList<ColumnInfo> columns = db->Columns(BooksTableName);
    QStringList sets;
    QVariantList values;
    for (const auto& [name, value] : changes.Items()) {
        const ColumnInfo& column = ResolveColumn(columns, name);
        // Auto-number and primary-key columns are refused, so a row's ID cannot be changed through
        // here.
        if (column.Kind == ColumnKind::AutoNumber || column.PrimaryKey)
            throw LocalizedError(Op, QStringLiteral("The column \"%1\" cannot be changed").arg(column.Name),
                                 QStringLiteral("CatalogueEdits.Messages.FixedColumn"),
                                 QStringLiteral("Поле «%s» каталога изменить нельзя"), {column.Name});
        sets.append(QuoteIdentifier(column.Name) + QStringLiteral(" = ?"));
        // Each value is coerced before any SQL runs, so a value that does not fit throws first.
        // The values stay in the same order as the placeholders.
        values.append(CoerceForColumn(column, value));
    }
    // The ID goes last, to match the placeholder of the WHERE clause.
    values.append(ID);
    Transaction t(*db);
    const int changed = db->Execute(QStringLiteral("UPDATE %1 SET %2 WHERE \"ID\" = ?")
                                        .arg(QuoteIdentifier(BooksTableName), sets.join(QStringLiteral(", "))),
                                    values);
    t.Commit();
    return changed;
}

int DeleteBookByID(int ID, const QString& folder)
{
    auto db = OpenStorage(folder);
    // Returns the count of deleted rows, 0 when no row has that ID; no transaction is opened here.
    return db->Execute(QStringLiteral("DELETE FROM %1 WHERE \"ID\" = ?").arg(QuoteIdentifier(BooksTableName)), {ID});
}

BookEditRecord OpenBookForEdit(int ID, const QString& folder)
{
    auto db = OpenStorage(folder);
    const QList<ColumnInfo> columns = db->Columns(BooksTableName);
    QStringList select;
    // The columns are named explicitly in column-list order, so value i of the statement belongs
    // to column i of the record.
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
    BookEditRecord record(columns, values);
    // The stored folder always ends with a path delimiter.
    record.Folder = IncludeTrailingPathDelimiter(folder);
    record.ID = ID;
    return record;
}

void PostBookEdit(BookEditRecord& record)
{
    const BookChanges changes = record.Changes();
    if (changes.IsEmpty())
        return;
    // Zero rows changed means the row was deleted after it was opened. AcceptChanges runs only
    // after a successful update, so on any throw the edits stay pending and the record can be
    // posted again.
    if (UpdateBookByID(changes, record.ID, record.Folder) == 0)
        ThrowInvalidBookID(record.ID);
    record.AcceptChanges();
}

TBookData ReadBookDataByID(int ID, const QString& folder, const StorageList& storages)
{
    // An empty alias is passed here; BaseAlias is set below from the storage list instead.
    const BookRecordset rows = SelectBookByID(ID, folder, QString());
    if (rows.RecordCount() < 1)
        ThrowInvalidBookID(ID);
    TBookData b = rows.BookData(0);
    b.BasePath = folder;
    b.BaseAlias = StorageAliasByPath(storages, folder);
    return b;
}
