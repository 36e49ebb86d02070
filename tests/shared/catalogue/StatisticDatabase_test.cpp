// The statistics database: issues recorded into real files, the reports over
// a small fixture, and several writers on one file.

#include "common/CatalogueTestUtils.h"
#include "common/ReaderTestUtils.h"
#include "common/StatisticTestUtils.h"

#include "shared/catalogue/StatisticDatabase.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <thread>

namespace
{

// Each test gets its own statistics file, created from the template inside a temporary directory,
// and one catalogue storage with the alias "Фонд". Book() writes into that storage. Value() reads
// back from the statistics file.
class StatisticDatabaseTest : public ::testing::Test
{
protected:
    StatisticDatabaseTest()
    {
        statistics = dir.path() + "/statistics.mdb";
        CreateDatabaseFromTemplate(StatisticsDatabaseFileName, statistics);
        // The returned storage path becomes each book's BasePath. AddOrder later reads catalogue
        // rows from it.
        storage = storages.Add(QStringLiteral("Фонд"));
    }

    // A catalogue row in the storage and its book record.
    TBookData Book(const QString& title, const QString& author, int files, int kb, int sec)
    {
        // The catalogue row gets a SubTitle that TBookData never carries. When that value turns up
        // in the statistics Books table, the copy was taken from the catalogue row and not from
        // this record.
        TBookData book;
        book.GUID = NewGuidString();
        book.Title = title;
        book.Author = author;
        book.File_num = files;
        book.Total_size_KB = kb;
        book.Total_length_SEC = sec;
        book.BasePath = storage;
        book.BaseAlias = QStringLiteral("Фонд");
        // The record's ID is taken from the inserted catalogue row, so UpdateBookByID and
        // DeleteBookByID can find that row by ID.
        book.ID = int(TestStorages::Book(storage, {{"GUID", book.GUID},
                                                   {"Title", title},
                                                   {"Author", author},
                                                   {"File_num", files},
                                                   {"Total_size_KB", kb},
                                                   {"Total_length_SEC", sec},
                                                   {"SubTitle", "подзаголовок"}}));
        return book;
    }

    QVariant Value(const QString& sql, const QVariantList& values = {})
    {
        // A new connection is opened for every query, so it sees whatever the TStatisticDatabase
        // under test has committed.
        Database db(statistics);
        return db.QueryValue(sql, values);
    }

    QTemporaryDir dir;
    TestStorages storages;
    QString statistics;
    QString storage;
    // Dates are counted in days, so fractions are times of day: day + 0.5 is noon, and 1.0 / 1440
    // is one minute.
    const TDateTime day = EncodeDate(2024, 3, 15);
};

TEST_F(StatisticDatabaseTest, AnIssueCopiesReaderAndBookOnceAndRefreshesThem)
{
    TStatisticDatabase db(statistics);
    TUserData reader = Reader(QStringLiteral("1"), QStringLiteral("O'Neil"));
    const TBookData first = Book(QStringLiteral("Война и мир"), QStringLiteral("Толстой"), 10, 1024, 3600);
    const TBookData second = Book(QStringLiteral("Анна Каренина"), QStringLiteral("Толстой"), 5, 512, 1800);

    // After the first issue there is one row each in Users, Books and Orders. The Orders row links
    // to those two rows by ID and also keeps both GUIDs, the storage path and its alias.
    db.AddOrder(QStringLiteral("Зал'1"), reader, first, day + 0.5);
    EXPECT_EQ(CountRows(statistics, "Users"), 1);
    EXPECT_EQ(CountRows(statistics, "Books"), 1);
    EXPECT_EQ(CountRows(statistics, "Orders"), 1);
    // The catalogue row is copied with the columns the standard list lacks.
    EXPECT_EQ(Value("SELECT SubTitle FROM Books").toString(), "подзаголовок");
    EXPECT_EQ(Value("SELECT Surname FROM Users").toString(), "O'Neil");
    {
        Database check(statistics);
        Statement order(check, "SELECT BookID, UserID, DateTime, Workstation, BookGUID, UserGUID, BasePath, BaseAlias "
                               "FROM Orders");
        ASSERT_TRUE(order.Step());
        EXPECT_EQ(order.GetInt(0), Value("SELECT ID FROM Books").toInt());
        EXPECT_EQ(order.GetInt(1), Value("SELECT ID FROM Users").toInt());
        EXPECT_DOUBLE_EQ(order.GetDouble(2), day + 0.5);
        EXPECT_EQ(order.GetText(3), "Зал'1");
        EXPECT_EQ(order.GetText(4), first.GUID);
        EXPECT_EQ(order.GetText(5), reader.GUID);
        EXPECT_EQ(order.GetText(6), storage);
        EXPECT_EQ(order.GetText(7), "Фонд");
    }

    // Another book for the same card: no second reader row. The GUID in
    // another case is the same reader.
    TUserData sameCard = reader;
    // The same GUID in lower case still matches the existing reader row, so reader GUIDs are
    // compared without regard to case.
    sameCard.GUID = reader.GUID.toLower();
    db.AddOrder("A", sameCard, second, day + 0.6);
    EXPECT_EQ(CountRows(statistics, "Users"), 1);
    EXPECT_EQ(Value("SELECT GUID FROM Users").toString(), reader.GUID); // never rewritten

    // A changed card is rewritten in place.
    reader.PassportData = QStringLiteral("новый паспорт");
    db.AddOrder("A", reader, second, day + 0.7);
    EXPECT_EQ(CountRows(statistics, "Users"), 1);
    EXPECT_EQ(Value("SELECT PassportData FROM Users").toString(), "новый паспорт");

    // A corrected title reaches every earlier issue of the book.
    UpdateBookByID(BookChanges().Set("Title", "Война и мир (испр.)"), first.ID, storage);
    // Books still holds two rows after this call, so the renamed book was updated in place. The
    // second book was added before this line.
    db.AddOrder("A", reader, first, day + 0.8);
    EXPECT_EQ(CountRows(statistics, "Books"), 2);
    // With an empty third argument the report covers every reader; the reports test shows the
    // filtered call. Rows come sorted by title, so "Анна Каренина" is at index 0. The renamed
    // book's two issues sum to 2 × 10 files, 2 × 1024 KB and 2 × 3600 s.
    const StatisticReport titles = db.ReportByTitle(day, day + 1, QString());
    ASSERT_EQ(titles.Rows.size(), 2);
    EXPECT_EQ(titles.Rows[1], Row("Война и мир (испр.)", 2, 20, 2048, 7200, "Толстой"));
}

TEST_F(StatisticDatabaseTest, RefusedOrFailedIssuesWriteNothing)
{
    TStatisticDatabase db(statistics);
    TUserData reader = Reader("1", "Иванов");
    TBookData book = Book("Т", "А", 1, 1, 1);

    TUserData noReader = reader;
    noReader.GUID.clear();
    TBookData noBook = book;
    noBook.GUID.clear();
    // Returns the message of the ZelvorError that was thrown, or a fixed text when nothing was
    // thrown, so a missing throw also fails the comparison.
    auto message = [&](const TUserData& r, const TBookData& b) {
        try {
            db.AddOrder("A", r, b);
        } catch (const ZelvorError& e) {
            return e.Message();
        }
        return QStringLiteral("(nothing thrown)");
    };
    // When both GUIDs are empty, the book's is the one reported, so the book is checked before the
    // reader.
    EXPECT_EQ(message(noReader, noBook), "Book GUID is not assigned");
    EXPECT_EQ(message(noReader, book), "User GUID is not assigned");

    // An unreachable storage.
    TBookData lost = book;
    // This storage path names a folder that was never created, and AddOrder fails with
    // DatabaseError.
    lost.BasePath = dir.path() + "/gone/";
    EXPECT_THROW(db.AddOrder("A", reader, lost), DatabaseError);

    // The Orders row is refused after the reader and the book were copied in:
    // the copies go with it.
    {
        Database raw(statistics);
        // The trigger aborts every insert into Orders. The Users and Books rows copied earlier in
        // the same AddOrder call are gone afterwards, which shows that the whole issue is
        // committed or dropped together.
        raw.Execute("CREATE TRIGGER refuse BEFORE INSERT ON Orders BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    EXPECT_THROW(db.AddOrder("A", reader, book), DatabaseError);
    EXPECT_EQ(CountRows(statistics, "Users"), 0);
    EXPECT_EQ(CountRows(statistics, "Books"), 0);
    EXPECT_EQ(CountRows(statistics, "Orders"), 0);
}

TEST_F(StatisticDatabaseTest, ABookTheCatalogueNoLongerHasIsCopiedFromItsRecord)
{
    TStatisticDatabase db(statistics);
    TBookData book = Book("Исчезнувшая", "Автор", 3, 300, 30);
    // Once its catalogue row is deleted, the book can only be copied from the TBookData record.
    // Its two issues share one Books row and sum to 6 files, 600 KB and 60 s.
    DeleteBookByID(book.ID, storage);
    db.AddOrder("A", Reader("1", "Иванов"), book, day);
    db.AddOrder("A", Reader("2", "Петров"), book, day);
    EXPECT_EQ(CountRows(statistics, "Books"), 1);
    EXPECT_EQ(db.ReportByAuthor(day, day + 1).Rows, QList<StatisticRow>({Row("Автор", 2, 6, 600, 60)}));
}

TEST_F(StatisticDatabaseTest, IsIssuedAndThePeriodOfIssues)
{
    TStatisticDatabase db(statistics);
    // The -1 start values show that GetOrderPeriod writes both outputs.
    TDateTime first = -1, last = -1;
    const TDateTime before = Now();
    // With no orders, first is 0 and last is the current time. The upper check allows one second
    // (1.0 / 86400 of a day).
    db.GetOrderPeriod(first, last);
    EXPECT_EQ(first, 0);
    EXPECT_GE(last, before);
    EXPECT_LT(last, Now() + 1.0 / 86400);

    const TUserData reader = Reader("1", "Иванов");
    const TUserData other = Reader("2", "Петров");
    const TBookData book = Book("Т", "А", 1, 1, 1);
    // The issues are added out of date order, and the period still runs from day to day + 2. It is
    // the earliest and latest date, not the first and last inserted.
    db.AddOrder("A", reader, book, day + 2);
    db.AddOrder("A", other, book, day);
    TUserData lower = reader;
    lower.GUID = reader.GUID.toLower();
    TBookData lowerBook = book;
    lowerBook.GUID = book.GUID.toLower();
    // Lower-case GUIDs for both the reader and the book still find the issue.
    EXPECT_TRUE(db.IsIssued(lower, lowerBook));
    EXPECT_FALSE(db.IsIssued(Reader("3", "Никто"), book));

    db.GetOrderPeriod(first, last);
    EXPECT_EQ(first, day);
    EXPECT_EQ(last, day + 2);
}

// The fixture of the reports, written straight into the file: names that
// are NULL, authors that differ only in case, the default reader, and
// issues on the bounds of the day.
class StatisticReportsTest : public StatisticDatabaseTest
{
protected:
    // The orders name GUIDs in another case ("{b1}", "{u1}") than the rows they refer to, so every
    // report must match GUIDs without regard to case. B3 has only a GUID and a size of 100 KB.
    StatisticReportsTest()
    {
        Database db(statistics);
        auto book = [&](const QVariantList& values) { AddStatBook(db, values); };
        book({"{B1}", "Война и мир", "Толстой", "Роман", 10, 1536, 5400});
        book({"{B2}", "Детство", "толстой", "Повесть", 2, 512, 1800});
        book({"{B3}", QVariant(), QVariant(), QVariant(), QVariant(), 100, QVariant()});
        auto user = [&](const QVariantList& values) { AddStatUser(db, values); };
        user({NullGuidString, NullGuidString, "Default", "Default", "Default"});
        user({"{U1}", "A1", "Иванов", "Иван", "Петрович"});
        user({"{U2}", "b2", "Сидоров", QVariant(), "Кузьмич"});
        user({"{U3}", "c3", QVariant(), QVariant(), QVariant()});
        auto order = [&](const QString& bookGuid, const QString& userGuid, TDateTime when, const QString& ws,
                         const QVariant& alias) { AddStatOrder(db, bookGuid, userGuid, when, ws, alias); };
        order("{b1}", "{u1}", day - 1.0 / 1440, "Зал", "Фонд"); // 23:59 the day before
        order("{B1}", "{U1}", day, "Зал", "Фонд");              // midnight: this day
        order("{B2}", NullGuidString, day + 0.5, "зал", "Фонд");
        order("{B3}", "{U2}", day + 0.75, "Абонемент", QVariant());
        order("{B1}", "{U3}", day + 0.9, "Абонемент", "Архив");
        // This order and the one at 23:59 fall outside [day, day + 1). The report checks below
        // show that a period includes its start and excludes its end.
        order("{B1}", "{U2}", day + 1, "Зал", "Фонд");   // midnight: the next day
        order("{B9}", "{U1}", day + 0.5, "Зал", "Фонд"); // a book without its copy
    }
};

TEST_F(StatisticReportsTest, GroupReportsOfOneDayWithTotals)
{
    LocalizedTexts texts;
    texts.Set({{"UnknownUserText", "Неизвестный читатель"}});
    TStatisticDatabase db(statistics);

    // Four issues fall in the day; B9 has no Books row and is left out of every report. "Зал" and
    // "зал" form one group, B1 plus B2 giving 2 issues, 12 files, 2048 KB and 7200 s. "Абонемент"
    // is B3 plus B1, giving 2 issues, 10 files, 1636 KB and 5400 s.
    const StatisticReport ws = db.ReportByWorkstation(day, day + 1);
    EXPECT_EQ(ws.Rows, QList<StatisticRow>({Row("Абонемент", 2, 10, 1636, 5400), Row("Зал", 2, 12, 2048, 7200)}));
    EXPECT_EQ(ws.Totals, Row(QString(), 4, 22, 3684, 12600));

    // "Толстой" and "толстой" are merged: B1 twice plus B2 gives 3 issues and 22 files. B3's NULL
    // author becomes an empty name, which sorts first.
    EXPECT_EQ(db.ReportByAuthor(day, day + 1).Rows,
              QList<StatisticRow>({Row("", 1, 0, 100, 0), Row("Толстой", 3, 22, 3584, 12600)}));
    EXPECT_EQ(db.ReportBySubject(day, day + 1).Rows,
              QList<StatisticRow>(
                  {Row("", 1, 0, 100, 0), Row("Повесть", 1, 2, 512, 1800), Row("Роман", 2, 20, 3072, 10800)}));
    EXPECT_EQ(
        db.ReportByStorage(day, day + 1).Rows,
        QList<StatisticRow>({Row("", 1, 0, 100, 0), Row("Архив", 1, 10, 1536, 5400), Row("Фонд", 2, 12, 2048, 7200)}));

    // There are three title rows, but the total counts four issues, because B1 was issued twice.
    const StatisticReport titles = db.ReportByTitle(day, day + 1, QString());
    EXPECT_EQ(titles.Rows,
              QList<StatisticRow>({Row("", 1, 0, 100, 0), Row("Война и мир", 2, 20, 3072, 10800, "Толстой"),
                                   Row("Детство", 1, 2, 512, 1800, "толстой")}));
    EXPECT_EQ(titles.Totals.BookCount, 4);
    // Filtered by "{u1}", only U1's midnight issue of B1 remains. Its 23:59 issue falls the day
    // before, and its B9 issue has no book copy.
    EXPECT_EQ(db.ReportByTitle(day, day + 1, "{u1}").Rows,
              QList<StatisticRow>({Row("Война и мир", 1, 10, 1536, 5400, "Толстой")}));

    // By reader: the default reader by its text, NULL names as empty ones.
    const StatisticReport readers = db.ReportByReader(day, day + 1, texts);
    // Ordered by code: "{" comes after the letters.
    EXPECT_EQ(readers.Rows,
              QList<StatisticRow>({Row("Иванов И. П. (A1)", 1, 10, 1536, 5400), Row("Сидоров К. (b2)", 1, 0, 100, 0),
                                   Row(" (c3)", 1, 10, 1536, 5400), Row("Неизвестный читатель", 1, 2, 512, 1800)}));
    EXPECT_EQ(readers.Totals, Row(QString(), 4, 22, 3684, 12600));

    // The next day holds only its own midnight issue.
    EXPECT_EQ(db.ReportByWorkstation(day + 1, day + 2).Rows, QList<StatisticRow>({Row("Зал", 1, 10, 1536, 5400)}));
    // An empty period.
    const StatisticReport none = db.ReportByReader(day + 5, day + 6, texts);
    EXPECT_TRUE(none.Rows.isEmpty());
    // With no rows, the totals still give four texts, with both size and length as zero in the
    // padded decimal form.
    EXPECT_EQ(StatisticValueTexts(none.Totals), QStringList({"0", "0", "    0.00", "    0.00"}));
}

TEST_F(StatisticReportsTest, DeletingAPeriodKeepsItsBoundsAndTheCopies)
{
    TStatisticDatabase db(statistics);
    // Five orders fall in the period, including B9's, which the reports ignore. Books and Users
    // rows are kept even where no order refers to them any more.
    EXPECT_EQ(db.DeleteOrdersInPeriod(day, day + 1), 5);
    EXPECT_EQ(CountRows(statistics, "Orders"), 2); // 23:59 before and midnight after
    EXPECT_EQ(CountRows(statistics, "Books"), 3);
    EXPECT_EQ(CountRows(statistics, "Users"), 4);
    EXPECT_TRUE(db.ReportByAuthor(day, day + 1).Rows.isEmpty());
}

TEST(StatisticTexts, NumbersAsTheWindowsShowThem)
{
    // The size in KB is divided by 1024 and the length in seconds by 3600: 1536 KB and 5400 s both
    // show as "    1.50". The field is padded to eight characters.
    EXPECT_EQ(StatisticValueTexts(Row("x", 3, 12, 1536, 5400)), QStringList({"3", "12", "    1.50", "    1.50"}));
    // Sums beyond 32 bits.
    const qint64 big = qint64(3) << 31;
    EXPECT_EQ(StatisticValueTexts(Row("x", big, 0, big, 0))[0], QString::number(big));
    // 123456789 MB is wider than the padding, so it is printed without leading spaces.
    EXPECT_EQ(StatisticValueTexts(Row("x", 0, 0, 1024LL * 123456789, 0))[2], "123456789.00");
}

TEST_F(StatisticDatabaseTest, TotalsAddUpBeyond32Bits)
{
    Database db(statistics);
    // Three issues of 2000000000 KB each add up to 6000000000. There is no Users row for '{U}',
    // yet all three issues are counted.
    db.Execute(
        "INSERT INTO Books (GUID, Title, File_num, Total_size_KB, Total_length_SEC) VALUES ('{B}', 'T', 1, ?, 1)",
        {qint64(2000000000)});
    for (int i = 0; i < 3; ++i)
        db.Execute("INSERT INTO Orders (BookGUID, UserGUID, DateTime, Workstation) VALUES ('{B}', '{U}', ?, 'W')",
                   {day});
    TStatisticDatabase stats(statistics);
    const StatisticReport report = stats.ReportByWorkstation(day, day + 1);
    EXPECT_EQ(report.Totals.SizeKB, qint64(6000000000));
}

// Four writers whose transactions follow each other closely. The file lies
// in memory where the machine offers it: each commit on a disk waits for
// several fsyncs, which would make the test slow without testing more.
TEST_F(StatisticDatabaseTest, ParallelWritersRecordEveryIssueOnceWithOneCopyEach)
{
    const QString shm = QStringLiteral("/dev/shm");
    // /dev/shm is used when it exists and is writable; otherwise the system temporary folder is
    // used.
    QTemporaryDir memory(QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
                             ? shm + "/zlv-stats-XXXXXX"
                             : QDir::tempPath() + "/zlv-stats-XXXXXX");
    ASSERT_TRUE(memory.isValid());
    // From here on the fixture's statistics path points to this file, so Value() reads from it.
    // Book() still writes to the catalogue storage.
    statistics = memory.path() + "/statistics.mdb";
    CreateDatabaseFromTemplate(StatisticsDatabaseFileName, statistics);

    constexpr int Threads = 4;
    constexpr int IssuesPerThread = 200;
    // Every thread goes through the same sequence, so all four meet on each
    // new reader (every 2nd issue) and each new book (every 4th) at once.
    QList<TUserData> readers;
    // Issue i uses readers[i / 2] and books[i / 4]; issue 5, for example, uses reader 2 and book
    // 1. That makes 100 readers and 50 books.
    for (int i = 0; i < IssuesPerThread / 2; ++i)
        readers << Reader(QString::number(i), QStringLiteral("Читатель %1").arg(i));
    QList<TBookData> books;
    for (int i = 0; i < IssuesPerThread / 4; ++i)
        books << Book(QStringLiteral("Книга %1").arg(i), "Автор", 1, 10, 100);

    std::atomic<int> failures{0};
    QStringList errors;
    std::mutex errorsLock;
    // Each issue starts in all threads together; a thread that failed still
    // keeps step with the others.
    std::barrier step(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            int i = 0;
            try {
                TStatisticDatabase db(statistics);
                for (; i < IssuesPerThread; ++i) {
                    // No thread starts issue i until all four have reached it.
                    step.arrive_and_wait();
                    db.AddOrder(QStringLiteral("WS%1").arg(t), readers[i / 2], books[i / 4]);
                }
            } catch (const std::exception& e) {
                ++failures;
                {
                    std::lock_guard<std::mutex> lock(errorsLock);
                    errors << ExceptionText(e);
                }
                // When AddOrder fails, this thread has already arrived for step i, so it starts at
                // i + 1 and keeps arriving until the end. This keeps the others from blocking at
                // the barrier.
                for (++i; i < IssuesPerThread; ++i)
                    step.arrive_and_wait();
            }
        });
    }
    for (auto& th : threads)
        th.join();

    EXPECT_EQ(failures.load(), 0) << errors.join("; ").toStdString();
    // All 800 orders are written, with exactly one row per reader and per book even though four
    // threads added each at the same moment.
    EXPECT_EQ(CountRows(statistics, "Orders"), Threads * IssuesPerThread);
    EXPECT_EQ(CountRows(statistics, "Users"), readers.size());
    EXPECT_EQ(CountRows(statistics, "Books"), books.size());
    // Each order's UserID and BookID must point to rows whose GUIDs equal the GUIDs stored in the
    // order itself.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Orders o JOIN Users u ON u.ID = o.UserID "
                    "JOIN Books b ON b.ID = o.BookID WHERE u.GUID = o.UserGUID AND b.GUID = o.BookGUID")
                  .toInt(),
              Threads * IssuesPerThread);
}

} // namespace
