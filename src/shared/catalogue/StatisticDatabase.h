#pragma once
// The statistics database "statistics.mdb": one Orders row per book issued to
// a reader, with the database's own copies of the issued books (Books) and of
// the readers (Users), so that the reports still work when a book leaves the
// catalogue or a reader leaves the readers database.
//
// Writers are many: the main program and every recording thread of the
// recorder, possibly on several workstations sharing the file. Each thread
// opens its own TStatisticDatabase; AddOrder is one short write transaction,
// so a reader or a book is copied in once however many threads issue it at
// the same moment, and a failure leaves nothing behind.
//
// Periods: From is included, To is not. The statistics windows pass the
// midnight of the first day and the midnight after the last day, so an issue
// at midnight belongs to exactly one day.

#include "shared/base/DateTimeUtils.h"
#include "shared/catalogue/Catalogue.h"
#include "shared/catalogue/UserDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class LocalizedTexts;

// One row of a report: a group and its sums. Sums are 64-bit: a library's
// issues of several years add up to more than 2^31 kilobytes.
struct StatisticRow {
    QString Caption; // the group: workstation, author, subject, storage alias, title or reader
    QString Author;  // the title report's second column; empty elsewhere
    qint64 BookCount = 0;
    qint64 FileCount = 0; // sum of File_num
    qint64 SizeKB = 0;    // sum of Total_size_KB
    qint64 LengthSec = 0; // sum of Total_length_SEC

    bool operator==(const StatisticRow&) const = default;
};

// The rows of a report in group order, and their totals (Totals.Caption and
// Totals.Author stay empty: the window puts "txtTotalAcc" there).
struct StatisticReport {
    QList<StatisticRow> Rows;
    StatisticRow Totals;
};

// The four number columns of a row as the statistics windows show them:
// books and files as decimal integers, megabytes (SizeMbText) and hours
// (s / 3600) with two decimals, right-aligned in 8 characters ("    1.50").
QStringList StatisticValueTexts(const StatisticRow& Row);

// The caption of a reader in the reader report: "UnknownUserText" (passed
// in) for the default reader (null GUID as code); otherwise the surname,
// " " + the first letter of the name + "." when the name is not empty, the
// same for the patronymic, and " (" + code + ")".
QString ReaderReportTitle(const QString& Code, const QString& Surname, const QString& Name, const QString& Patronymic,
                          const QString& UnknownUserText);

class TStatisticDatabase
{
public:
    // Opens the existing file (never creates it); throws DatabaseError.
    explicit TStatisticDatabase(const QString& FileName);
    ~TStatisticDatabase();
    TStatisticDatabase(const TStatisticDatabase&) = delete;
    TStatisticDatabase& operator=(const TStatisticDatabase&) = delete;

    const QString& FileName() const noexcept { return FFileName; }

    // Records one issue now (local time). Throws "Book GUID is not assigned"
    // or "User GUID is not assigned" (the book tested first) before anything
    // is written. The reader's card and the book's catalogue row (read from
    // the book's storage, Book.BasePath + "books.mdb"; the record itself when
    // the catalogue no longer has the book) are copied in or refreshed, then
    // the Orders row is added, all in one transaction. An unreachable storage
    // is an error and nothing is written.
    void AddOrder(const QString& Workstation, const TUserData& Reader, const TBookData& Book);
    // The same with the date and time given.
    void AddOrder(const QString& Workstation, const TUserData& Reader, const TBookData& Book, TDateTime Issued);

    // Whether this book was ever issued to this reader (GUIDs, case ignored).
    bool IsIssued(const TUserData& Reader, const TBookData& Book);
    // Whether this issue, at exactly this date and time, is recorded (a
    // writer that was cut short tells so whether its row was written).
    bool HasOrder(const TUserData& Reader, const TBookData& Book, TDateTime Issued);

    // The first and last issue; no issue: 0 (30 December 1899) and now.
    void GetOrderPeriod(TDateTime& First, TDateTime& Last);

    // Reports over the issues with From <= DateTime < To, one row per group,
    // ordered by the group (case ignored), with totals.
    StatisticReport ReportByWorkstation(TDateTime From, TDateTime To);
    StatisticReport ReportByAuthor(TDateTime From, TDateTime To);
    StatisticReport ReportBySubject(TDateTime From, TDateTime To);
    StatisticReport ReportByStorage(TDateTime From, TDateTime To); // grouped by the storage alias
    // By title and author; UserGUID empty for all readers, else that reader's.
    StatisticReport ReportByTitle(TDateTime From, TDateTime To, const QString& UserGUID);
    // By reader (code and names); captions as ReaderReportTitle with the
    // localized text "UnknownUserText" for the default reader.
    StatisticReport ReportByReader(TDateTime From, TDateTime To, const LocalizedTexts& texts);

    // Deletes the issues with From <= DateTime < To; the copies of books and
    // readers stay. Returns the number of issues deleted.
    int DeleteOrdersInPeriod(TDateTime From, TDateTime To);

private:
    qint32 EnsureStatUser(const TUserData& Reader);
    qint32 EnsureStatBook(const TBookData& Book, const QStringList& columns, const QVariantList& values);
    StatisticReport RunReport(const QString& sql, const QVariantList& values, int groupColumns,
                              const std::function<void(const Statement&, StatisticRow&)>& caption);
    StatisticReport GroupReport(const QString& groupExpression, TDateTime From, TDateTime To);

    QString FFileName;
    std::unique_ptr<Database> FConnection;
};
