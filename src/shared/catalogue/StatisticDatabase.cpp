/*
 * Records book issues in a statistics database and reports on them. AddOrder reads the book's row
 * from its storage catalogue, then adds or refreshes a copy of the reader and the book and adds an
 * Orders row, all in one transaction. The reports join Orders with Books, and with Users for
 * readers, over a half-open period. They group without regard to case, and RunReport sums each
 * group's figures into totals. Every GUID is matched with NOCASE_U.
 */
#include "shared/catalogue/StatisticDatabase.h"

#include "shared/base/Exceptions.h"
#include "shared/base/GuidUtils.h"
#include "shared/catalogue/BookSize.h"
#include "shared/lang/LocalizedTexts.h"

namespace
{

const QString UnknownUserKey = QStringLiteral("UnknownUserText");
const QString UnknownUserDefault = QStringLiteral("Unknown reader");

// The issues of a period joined with their books. GUIDs are compared
// without regard to case (SQLite builds a temporary index with that
// comparison, so a large file is still joined in one pass).
const QString IssuesOfPeriod = QStringLiteral(" FROM Orders AS o"
                                              " INNER JOIN Books AS b ON b.GUID = o.BookGUID COLLATE NOCASE_U");
// A half-open period [From, To): an issue exactly at To belongs to the next period, and
// DeleteOrdersInPeriod uses the same bounds.
const QString PeriodCondition = QStringLiteral(" o.DateTime >= ? AND o.DateTime < ?");
// The four figures follow the group captions, and RunReport reads them at groupColumns through
// groupColumns + 3. BookCount is the number of joined issue rows, not of distinct books.
const QString Sums = QStringLiteral(", COUNT(*), SUM(b.File_num), SUM(b.Total_size_KB), SUM(b.Total_length_SEC)");

// The book fields of the record, for a book the catalogue no longer has.
void RecordBookFields(const TBookData& book, QStringList& columns, QVariantList& values)
{
    // Columns and values are paired by index, so the two lists must stay in the same order.
    columns = {QStringLiteral("Title"),         QStringLiteral("Author"),
               QStringLiteral("Subject"),       QStringLiteral("Publisher"),
               QStringLiteral("Publish_date"),  QStringLiteral("Publish_place"),
               QStringLiteral("Udk"),           QStringLiteral("Bbk"),
               QStringLiteral("Isbn"),          QStringLiteral("Issn"),
               QStringLiteral("Page_num"),      QStringLiteral("Annotation"),
               QStringLiteral("Announcer"),     QStringLiteral("File_num"),
               QStringLiteral("Total_size_KB"), QStringLiteral("Total_length_SEC"),
               QStringLiteral("GUID")};
    values = {book.Title,
              book.Author,
              book.Subject,
              book.Publisher,
              book.Publish_date,
              book.Publish_place,
              book.Udk,
              book.Bbk,
              book.Isbn,
              book.Issn,
              book.Page_num,
              book.Annotation,
              book.Announcer,
              qint64(book.File_num),
              qint64(book.Total_size_KB),
              qint64(book.Total_length_SEC),
              book.GUID};
}

// The book's row in its storage's catalogue, every column but the key, with
// its values as stored (NULLs included). A catalogue that cannot be opened
// is an error; a catalogue without the book gives the record's fields.
void ReadCatalogueRow(const TBookData& book, QStringList& columns, QVariantList& values)
{
    // The oldest matching row is taken when the catalogue holds the GUID more than once.
    Database catalogue(StorageDatabasePath(book.BasePath));
    const QString table = catalogue.ResolveTableName(BooksTableName);
    if (table.isEmpty())
        catalogue.RaiseError(QStringLiteral("no such table: ") + BooksTableName);
    const QList<ColumnInfo> info = catalogue.Columns(table);
    Statement query(catalogue, QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table) +
                                   QStringLiteral(" WHERE GUID = ? COLLATE NOCASE_U ORDER BY ID LIMIT 1"));
    query.Bind(1, book.GUID);
    if (!query.Step()) {
        RecordBookFields(book, columns, values);
        return;
    }
    for (int i = 0; i < query.ColumnCount(); ++i) {
        const QString name = query.ColumnName(i);
        bool key = false;
        // A result column the schema does not list is kept. When several schema entries match a
        // name, the last one decides.
        for (const ColumnInfo& c : info)
            if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
                key = c.Kind == ColumnKind::AutoNumber || c.PrimaryKey;
        if (key)
            continue;
        columns << name;
        values << query.GetValue(i);
    }
}

QString NotNull(const QString& text)
{
    // A null text is passed as an empty one, so Workstation, BasePath and BaseAlias never receive
    // a null value from here.
    return text.isNull() ? QStringLiteral("") : text;
}

// Groups compare without regard to case, as the old engine grouped; a
// group's caption is its smallest spelling, so it does not change from one
// run to the next.
QString GroupClause(const QStringList& expressions)
{
    QStringList keys;
    for (const QString& e : expressions)
        keys << e + QStringLiteral(" COLLATE NOCASE_U");
    return QStringLiteral(" GROUP BY ") + keys.join(QStringLiteral(", ")) + QStringLiteral(" ORDER BY ") +
           keys.join(QStringLiteral(", "));
}

QString Captions(const QStringList& expressions)
{
    // Each expression gets its own MIN, so with Title and Author the caption pairs the smallest
    // title with the smallest author of the group, chosen independently.
    QStringList captions;
    for (const QString& e : expressions)
        captions << QStringLiteral("MIN(") + e + QLatin1Char(')');
    return captions.join(QStringLiteral(", "));
}

} // namespace

// ---------------------------------------------------------------- texts of a report

QStringList StatisticValueTexts(const StatisticRow& Row)
{
    // The length is shown in hours with two decimals, so 5400 seconds gives "1.50". Size and hours
    // are right-justified to 8 characters.
    return {QString::number(Row.BookCount), QString::number(Row.FileCount), SizeMbText(Row.SizeKB).rightJustified(8),
            QString::number(double(Row.LengthSec) / 3600.0, 'f', 2).rightJustified(8)};
}

QString ReaderReportTitle(const QString& Code, const QString& Surname, const QString& Name, const QString& Patronymic,
                          const QString& UnknownUserText)
{
    // The null GUID stands for the unknown reader, whatever the stored name.
    if (Code.compare(NullGuidString, Qt::CaseInsensitive) == 0)
        return UnknownUserText;
    // A missing surname or code (NULL) reads as empty text: the reader still
    // gets a caption with its code.
    QString title = Surname;
    // Only initials follow the surname: name "Ann" and an empty patronymic give "S A. (code)" for
    // surname "S".
    if (!Name.isEmpty())
        title += QLatin1Char(' ') + Name.left(1) + QLatin1Char('.');
    if (!Patronymic.isEmpty())
        title += QLatin1Char(' ') + Patronymic.left(1) + QLatin1Char('.');
    return title + QStringLiteral(" (") + Code + QLatin1Char(')');
}

// ---------------------------------------------------------------- TStatisticDatabase

TStatisticDatabase::TStatisticDatabase(const QString& FileName)
    : FFileName(FileName), FConnection(std::make_unique<Database>(FileName))
{
}

TStatisticDatabase::~TStatisticDatabase() = default;

void TStatisticDatabase::AddOrder(const QString& Workstation, const TUserData& Reader, const TBookData& Book)
{
    // Stamps the issue with the current time.
    AddOrder(Workstation, Reader, Book, Now());
}

void TStatisticDatabase::AddOrder(const QString& Workstation, const TUserData& Reader, const TBookData& Book,
                                  TDateTime Issued)
{
    // Both GUIDs are checked before the catalogue is opened, so a rejected call touches no
    // database.
    if (Book.GUID.isEmpty())
        throw ZelvorError(QStringLiteral("Book GUID is not assigned"));
    if (Reader.GUID.isEmpty())
        throw ZelvorError(QStringLiteral("User GUID is not assigned"));

    // The catalogue is read before the write lock is taken: other writers
    // wait on this file only as long as the three writes take.
    QStringList columns;
    QVariantList values;
    ReadCatalogueRow(Book, columns, values);

    // Reader, book and order are committed together, or none of them is.
    Transaction transaction(*FConnection);
    const qint32 userId = EnsureStatUser(Reader);
    const qint32 bookId = EnsureStatBook(Book, columns, values);
    FConnection->Execute(QStringLiteral("INSERT INTO Orders (BookID, UserID, DateTime, Workstation, BookGUID, "
                                        "UserGUID, BasePath, BaseAlias) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                         {qint64(bookId), qint64(userId), Issued, NotNull(Workstation), Book.GUID, Reader.GUID,
                          NotNull(Book.BasePath), NotNull(Book.BaseAlias)});
    transaction.Commit();
}

// Returns the ID of the oldest Users row with the reader's GUID, inserting one when there is none.
// The last of UserCardColumns is inserted but never compared or updated.
qint32 TStatisticDatabase::EnsureStatUser(const TUserData& Reader)
{
    const QVariantList card = UserCardValues(Reader);
    const QStringList& columns = UserCardColumns();
    qint64 id = 0;
    bool changed = false;
    {
        Statement query(*FConnection,
                        QStringLiteral("SELECT * FROM Users WHERE GUID = ? COLLATE NOCASE_U ORDER BY ID LIMIT 1"));
        query.Bind(1, Reader.GUID);
        if (query.Step()) {
            id = query.GetInt64(QStringLiteral("ID"));
            // The twelve card fields (a NULL reads as an empty text); GUID
            // and ID are never rewritten.
            const QVariantList stored = UserCardValues(ReadUserData(query));
            for (int i = 0; i < columns.size() - 1 && !changed; ++i)
                changed = stored[i] != card[i];
        }
    }
    // An ID of 0 means no row was found.
    if (id == 0) {
        QStringList names;
        for (const QString& c : columns)
            names << QuoteIdentifier(c);
        FConnection->Execute(
            QStringLiteral("INSERT INTO Users (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + QLatin1Char(')'),
            card);
        return qint32(FConnection->LastInsertRowId());
    }
    // An update is done only when a compared value differs, so an unchanged reader costs no write.
    if (changed) {
        QStringList assignments;
        for (int i = 0; i < columns.size() - 1; ++i)
            assignments << QuoteIdentifier(columns[i]) + QStringLiteral(" = ?");
        QVariantList values = card.mid(0, columns.size() - 1);
        values << id;
        FConnection->Execute(QStringLiteral("UPDATE Users SET ") + assignments.join(QStringLiteral(", ")) +
                                 QStringLiteral(" WHERE ID = ?"),
                             values);
    }
    return qint32(id);
}

// For a catalogue row with Title, Foo and GUID copied into a Books table of ID, Title and GUID,
// only Title and GUID are written; Foo is dropped.
qint32 TStatisticDatabase::EnsureStatBook(const TBookData& Book, const QStringList& columns, const QVariantList& values)
{
    // Only the catalogue's columns that this Books table also has; names come
    // from the two schemas, never from a value.
    QStringList names;
    QVariantList bound;
    bool hasGuid = false;
    const QList<ColumnInfo> own = FConnection->Columns(QStringLiteral("Books"));
    for (int i = 0; i < columns.size(); ++i) {
        for (const ColumnInfo& c : own) {
            if (c.Name.compare(columns[i], Qt::CaseInsensitive) != 0 || c.Kind == ColumnKind::AutoNumber ||
                c.PrimaryKey)
                continue;
            names << QuoteIdentifier(c.Name);
            bound << values[i];
            hasGuid = hasGuid || c.Name.compare(QLatin1String("GUID"), Qt::CaseInsensitive) == 0;
        }
    }
    // The Orders row finds its book by GUID: a copy without it would be lost.
    if (!hasGuid) {
        names << QuoteIdentifier(QStringLiteral("GUID"));
        bound << Book.GUID;
    }

    // When the GUID is already there, the oldest copy is overwritten with the current values and
    // keeps its ID. Otherwise a new row is inserted.
    const QVariant existing = FConnection->QueryValue(
        QStringLiteral("SELECT ID FROM Books WHERE GUID = ? COLLATE NOCASE_U ORDER BY ID LIMIT 1"), {Book.GUID});
    if (existing.isValid()) {
        QStringList assignments;
        for (const QString& n : names)
            assignments << n + QStringLiteral(" = ?");
        // The ID is appended last to match the placeholder of the WHERE clause.
        bound << existing;
        FConnection->Execute(QStringLiteral("UPDATE Books SET ") + assignments.join(QStringLiteral(", ")) +
                                 QStringLiteral(" WHERE ID = ?"),
                             bound);
        return qint32(existing.toLongLong());
    }
    FConnection->Execute(
        QStringLiteral("INSERT INTO Books (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
            QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + QLatin1Char(')'),
        bound);
    return qint32(FConnection->LastInsertRowId());
}

bool TStatisticDatabase::IsIssued(const TUserData& Reader, const TBookData& Book)
{
    // True when the reader has ever been issued the book, in any period.
    return FConnection
        ->QueryValue(QStringLiteral("SELECT 1 FROM Orders WHERE BookGUID = ? COLLATE NOCASE_U "
                                    "AND UserGUID = ? COLLATE NOCASE_U LIMIT 1"),
                     {NotNull(Book.GUID), NotNull(Reader.GUID)})
        .isValid();
}

bool TStatisticDatabase::HasOrder(const TUserData& Reader, const TBookData& Book, TDateTime Issued)
{
    // The time must equal Issued exactly.
    return FConnection
        ->QueryValue(QStringLiteral("SELECT 1 FROM Orders WHERE BookGUID = ? COLLATE NOCASE_U "
                                    "AND UserGUID = ? COLLATE NOCASE_U AND DateTime = ? LIMIT 1"),
                     {NotNull(Book.GUID), NotNull(Reader.GUID), Issued})
        .isValid();
}

void TStatisticDatabase::GetOrderPeriod(TDateTime& First, TDateTime& Last)
{
    Statement query(*FConnection, QStringLiteral("SELECT MIN(DateTime), MAX(DateTime) FROM Orders"));
    // With no orders, MIN is NULL, so the period becomes zero to now.
    if (query.Step() && !query.IsNull(0)) {
        First = query.GetDouble(0);
        Last = query.GetDouble(1);
        return;
    }
    First = 0;
    Last = Now();
}

// Caption fills the text columns; the four sums are read right after the group columns, and each
// is added to the totals.
StatisticReport TStatisticDatabase::RunReport(const QString& sql, const QVariantList& values, int groupColumns,
                                              const std::function<void(const Statement&, StatisticRow&)>& caption)
{
    StatisticReport report;
    Statement query(*FConnection, sql);
    query.BindValues(values);
    while (query.Step()) {
        StatisticRow row;
        caption(query, row);
        row.BookCount = query.GetInt64(groupColumns);
        row.FileCount = query.GetInt64(groupColumns + 1);
        row.SizeKB = query.GetInt64(groupColumns + 2);
        row.LengthSec = query.GetInt64(groupColumns + 3);
        report.Totals.BookCount += row.BookCount;
        report.Totals.FileCount += row.FileCount;
        report.Totals.SizeKB += row.SizeKB;
        report.Totals.LengthSec += row.LengthSec;
        report.Rows.append(row);
    }
    return report;
}

StatisticReport TStatisticDatabase::GroupReport(const QString& groupExpression, TDateTime From, TDateTime To)
{
    const QString sql = QStringLiteral("SELECT ") + Captions({groupExpression}) + Sums + IssuesOfPeriod +
                        QStringLiteral(" WHERE") + PeriodCondition + GroupClause({groupExpression});
    // For "o.Workstation" the statement reads SELECT MIN(o.Workstation), COUNT(*), … GROUP BY
    // o.Workstation COLLATE NOCASE_U ORDER BY the same key.
    return RunReport(sql, {From, To}, 1, [](const Statement& q, StatisticRow& row) { row.Caption = q.GetText(0); });
}

StatisticReport TStatisticDatabase::ReportByWorkstation(TDateTime From, TDateTime To)
{
    return GroupReport(QStringLiteral("o.Workstation"), From, To);
}

StatisticReport TStatisticDatabase::ReportByAuthor(TDateTime From, TDateTime To)
{
    return GroupReport(QStringLiteral("b.Author"), From, To);
}

StatisticReport TStatisticDatabase::ReportBySubject(TDateTime From, TDateTime To)
{
    return GroupReport(QStringLiteral("b.Subject"), From, To);
}

StatisticReport TStatisticDatabase::ReportByStorage(TDateTime From, TDateTime To)
{
    return GroupReport(QStringLiteral("o.BaseAlias"), From, To);
}

StatisticReport TStatisticDatabase::ReportByTitle(TDateTime From, TDateTime To, const QString& UserGUID)
{
    const QStringList groups = {QStringLiteral("b.Title"), QStringLiteral("b.Author")};
    QString sql = QStringLiteral("SELECT ") + Captions(groups) + Sums + IssuesOfPeriod + QStringLiteral(" WHERE");
    QVariantList values;
    // The user condition comes before the period, so the values are bound in the order UserGUID,
    // From, To.
    if (!UserGUID.isEmpty()) {
        sql += QStringLiteral(" o.UserGUID = ? COLLATE NOCASE_U AND");
        values << UserGUID;
    }
    sql += PeriodCondition + GroupClause(groups);
    values << From << To;
    return RunReport(sql, values, 2, [](const Statement& q, StatisticRow& row) {
        row.Caption = q.GetText(0);
        row.Author = q.GetText(1);
    });
}

StatisticReport TStatisticDatabase::ReportByReader(TDateTime From, TDateTime To, const LocalizedTexts& texts)
{
    QString unknown = texts.Text(UnknownUserKey);
    // A blank localized text falls back to the built-in one.
    if (unknown.trimmed().isEmpty())
        unknown = UnknownUserDefault;
    // The caption is built here, not in SQL: a NULL name must not blank the
    // whole caption, and the default reader's text is no part of a statement.
    const QStringList groups = {QStringLiteral("u.Code"), QStringLiteral("u.Surname"), QStringLiteral("u.Name"),
                                QStringLiteral("u.Patronymic")};
    const QString sql = QStringLiteral("SELECT ") + Captions(groups) + Sums + IssuesOfPeriod +
                        QStringLiteral(" INNER JOIN Users AS u ON u.GUID = o.UserGUID COLLATE NOCASE_U WHERE") +
                        PeriodCondition + GroupClause(groups);
    // The lambda captures Unknown by reference, which holds because RunReport calls it only before
    // it returns.
    return RunReport(sql, {From, To}, 4, [&unknown](const Statement& q, StatisticRow& row) {
        row.Caption = ReaderReportTitle(q.GetText(0), q.GetText(1), q.GetText(2), q.GetText(3), unknown);
    });
}

int TStatisticDatabase::DeleteOrdersInPeriod(TDateTime From, TDateTime To)
{
    // Removes orders with the same half-open bounds the reports use.
    return FConnection->Execute(QStringLiteral("DELETE FROM Orders WHERE DateTime >= ? AND DateTime < ?"), {From, To});
}
