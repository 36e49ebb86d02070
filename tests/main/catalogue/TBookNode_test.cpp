// Book nodes: the order of each tree column, the texts the trees and the
// detail list show, and the model's own sort against the comparator.

#include "common/TimeZoneGuard.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/TBookNode.h"

#include "common/CatalogueTestUtils.h"

#include <QCollator>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{

TBookNode Book(const QString& author, const QString& title = {}, qint32 sizeKB = 0, qint32 lengthSec = 0,
               TDateTime addDate = 0)
{
    TBookNode n;
    n.Author = author;
    n.Title = title;
    n.SizeKB = sizeKB;
    n.LengthSec = lengthSec;
    n.AddDate = addDate;
    return n;
}

int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

QCollator RussianCollator()
{
    QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
}

} // namespace

TEST(CompareBookNodes, OrdersEachColumnAsTheLibrarianReadsIt)
{
    struct Case {
        int column;
        TBookNode a;
        TBookNode b;
        int expected;
    } cases[] = {
        // Numbers compare as numbers, not as their texts.
        {ColSize, Book("", "", 900), Book("", "", 10000), -1},
        {ColSize, Book("", "", 10000), Book("", "", 900), 1},
        {ColDuration, Book("", "", 0, 59), Book("", "", 0, 3600), -1},
        {ColDuration, Book("", "", 0, 7), Book("", "", 0, 7), 0},
        {ColAddDate, Book("", "", 0, 0, 45000.75), Book("", "", 0, 0, 45000.5), 1},
        // Cyrillic in alphabet order: Ё comes before А in code points.
        {ColAuthor, Book("Абрамов"), Book("Ёлкин"), -1},
        {ColAuthor, Book("Елкин"), Book("Ёлкин"), -1},
        {ColAuthor, Book("Ёлкин"), Book("Жуков"), -1},
        {ColTitle, Book("", "Яблоко"), Book("", "ящик"), -1},
        // Case: a locale's order, not ASCII's ("B" < "a" there), yet not
        // equal either (the comparison counts case).
        {ColAuthor, Book("apple"), Book("Banana"), -1},
        {ColAuthor, Book("Zorn"), Book("abel"), 1},
        {ColAuthor, Book("Apple"), Book("Apple"), 0},
        {ColBase, Book(""), Book(""), 0},
        {99, Book("a"), Book("b"), 0},
    };
    const QCollator collator = RussianCollator();
    for (const Case& c : cases)
        EXPECT_EQ(Sign(CompareBookNodes(c.column, c.a, c.b, collator)), c.expected)
            << c.column << " " << c.a.Author.toStdString() << c.a.Title.toStdString() << " / "
            << c.b.Author.toStdString() << c.b.Title.toStdString();
    EXPECT_NE(CompareBookNodes(ColAuthor, Book("apple"), Book("Apple"), collator), 0);
}

TEST(BookCellText, ShowsSizesDurationsAndDates)
{
    struct Case {
        qint32 sizeKB;
        const char* column;
        const char* detail;
    } sizes[] = {{1536, "1.50", "1.5"},
                 {1024, "1.00", "1"},
                 {0, "0.00", "0"},
                 {1075, "1.05", "1"},
                 {1080, "1.05", "1.1"},
                 // Tenths exactly half way round to the even tenth.
                 {256, "0.25", "0.2"},
                 {768, "0.75", "0.8"},
                 {89, "0.09", "0.1"},
                 // Hundredths exactly half way round up, as in the bucket's
                 // caption and the workbook.
                 {128, "0.13", "0.1"},
                 {640, "0.63", "0.6"}};
    for (const auto& c : sizes) {
        EXPECT_EQ(BookCellText(Book("", "", c.sizeKB), ColSize), c.column) << c.sizeKB;
        EXPECT_EQ(SizeMbDetailText(c.sizeKB), c.detail) << c.sizeKB;
    }
    EXPECT_EQ(BookCellText(Book("", "", 0, 3725), ColDuration), "1:02:05");
    EXPECT_EQ(BookCellText(Book("", "", 0, 36000 + 59), ColDuration), "10:00:59");
}

TEST(BookCellText, AddDatesShowTheStoredLocalTimeAndNoZone)
{
    // A stored date is a local wall-clock time. The time shows as stored,
    // without a zone name: the only zone known is today's, which is wrong
    // for a summer day seen in winter and the other way round, and on a
    // machine in UTC it read as if the time were UTC.
    const TimeZoneGuard zone("America/New_York");
    const QLocale system = QLocale::system();
    struct Case {
        QDate day;
        QTime time;
        const char* clock; // the time's digits, as any locale writes them
    } cases[] = {{QDate(2024, 7, 1), QTime(14, 5, 9), ":05:09"},
                 {QDate(2024, 1, 15), QTime(9, 30, 7), ":30:07"},
                 // Skipped by the clocks going forward that night: shown as stored.
                 {QDate(2024, 3, 10), QTime(2, 30, 0), "2:30:00"}};
    for (const Case& c : cases) {
        const QString text = BookCellText(Book("", "", 0, 0, DateOf(c.day) + TimeOf(c.time)), ColAddDate);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(system.toString(c.day, QLocale::ShortFormat) + ' '));
        EXPECT_TRUE(text.contains(c.clock));
        for (const char* name : {"EST", "EDT", "UTC", "GMT"})
            EXPECT_FALSE(text.contains(name)) << name;
    }
    // Midnight: the date alone.
    const QDate day(2024, 3, 9);
    EXPECT_EQ(BookCellText(Book("", "", 0, 0, DateOf(day)), ColAddDate), system.toString(day, QLocale::ShortFormat));
}

TEST(DateTimeText, EveryLocaleShowsTheTimeWithoutAZone)
{
    const TimeZoneGuard zone("Europe/Berlin");
    const TDateTime summer = DateOf(QDate(2024, 7, 1)) + TimeOf(QTime(14, 5, 9));
    for (const char* name : {"C", "en_US", "ru_RU", "de_DE", "ja_JP", "zh_CN", "sv_SE", "ko_KR"}) {
        const QLocale locale(name);
        const QString text = DateTimeText(summer, locale);
        SCOPED_TRACE(name + (" " + text.toStdString()));
        EXPECT_TRUE(text.startsWith(locale.toString(QDate(2024, 7, 1), QLocale::ShortFormat) + ' '));
        for (const char* zoneName : {"CET", "CEST", "UTC", "GMT", "MEZ", "MESZ", "()", "[]"})
            EXPECT_FALSE(text.contains(zoneName)) << zoneName;
        EXPECT_FALSE(text.endsWith(',')) << "the comma before the zone goes with it";
    }
}

// The model sorts through collation ranks of distinct texts; it must agree
// with the comparator, keep equal books in their order and sort numbers as
// numbers, both ways.
TEST(BookTreeModel, SortAgreesWithTheComparatorAndIsStable)
{
    const QStringList authors = {"Ёлкин", "абрамов", "Абрамов", "Жуков", "apple", "Banana", "Елкин",
                                 "Ёлкин", "zorn",    "",        "Яшин",  "ёлкин", "Banana", "Абрамов"};
    std::vector<TBookNode> nodes;
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        TBookNode n = Book(authors[int(rng() % authors.size())], {}, qint32(rng() % 20000), qint32(rng() % 9000));
        n.ID = i;
        nodes.push_back(n);
    }
    BookTreeModel model;
    model.SetCollationLocale(QLocale(QLocale::Russian, QLocale::Russia));
    const QCollator collator = RussianCollator();
    for (int column : {int(ColAuthor), int(ColSize), int(ColDuration)}) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            model.SetNodes(nodes);
            model.sort(column, order);
            std::vector<TBookNode> expected = nodes;
            std::stable_sort(expected.begin(), expected.end(), [&](const TBookNode& a, const TBookNode& b) {
                const int c = CompareBookNodes(column, a, b, collator);
                return order == Qt::AscendingOrder ? c < 0 : c > 0;
            });
            ASSERT_EQ(model.Count(), int(expected.size()));
            for (int r = 0; r < model.Count(); ++r)
                ASSERT_EQ(model.NodeAt(r).ID, expected[size_t(r)].ID)
                    << "column " << column << " order " << order << " row " << r;
        }
    }
}

// The main window lists straight from the catalogues into the nodes; the
// nodes and their order must be those of a fill from SelectBooks, and a fill
// from a set that lists a stored row twice (a duplicate list) must give each
// listed row's node in the listed order.
TEST(BookTreeModel, FillsFromTheCataloguesAsFromTheirRows)
{
    TestStorages s;
    const QStringList authors = {"Ёлкин", "абрамов", "Абрамов", "ЁЛКИН", "apple", "", "Елкин", "zorn"};
    std::mt19937 rng(11);
    for (const char* alias : {"A", "B", "C"}) {
        const QString folder = s.Add(alias);
        for (int i = 0; i < 40; ++i) {
            QVariantMap row = {{"Title", QString::fromUtf8("Книга %1").arg(rng() % 1000)},
                               {"Total_size_KB", int(rng() % 90000)},
                               {"Total_length_SEC", int(rng() % 9000)},
                               {"AddDate", 45000.25 + int(rng() % 100)},
                               {"GUID", QStringLiteral("{G%1}").arg(rng() % 30)}};
            if (const QString& author = authors[int(rng() % authors.size())]; !author.isEmpty())
                row.insert("Author", author);
            TestStorages::Book(folder, row);
        }
    }
    auto same = [](const BookTreeModel& a, const std::vector<TBookNode>& expected) {
        ASSERT_EQ(a.Count(), int(expected.size()));
        for (int r = 0; r < a.Count(); ++r) {
            const TBookNode& x = a.NodeAt(r);
            const TBookNode& y = expected[size_t(r)];
            ASSERT_TRUE(x.ID == y.ID && x.Base == y.Base && x.BasePath == y.BasePath && x.Author == y.Author &&
                        x.Title == y.Title && x.SizeKB == y.SizeKB && x.LengthSec == y.LengthSec &&
                        x.AddDate == y.AddDate)
                << "row " << r;
        }
    };
    const CatalogueFilter filter = CatalogueFilter().Contains("Title", QString::fromUtf8("КНИГА"));
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        BookTreeModel fromRows;
        BookTreeModel direct;
        for (BookTreeModel* m : {&fromRows, &direct})
            m->SetCollationLocale(QLocale(QLocale::Russian, QLocale::Russia));
        fromRows.FillSorted(SelectBooks(s.List, filter), ColAuthor, order);
        EXPECT_TRUE(direct.FillFromCatalogue(s.List, filter, ColAuthor, order).isEmpty());
        std::vector<TBookNode> expected;
        for (int r = 0; r < fromRows.Count(); ++r)
            expected.push_back(fromRows.NodeAt(r));
        ASSERT_EQ(expected.size(), 120u);
        same(direct, expected);
    }

    const BookRecordset twice = SelectDuplicatesByGUID(s.List);
    ASSERT_GT(twice.RecordCount(), twice.StoredCount());
    BookTreeModel model;
    model.FillSorted(twice, -1, Qt::AscendingOrder);
    std::vector<TBookNode> listed;
    for (int r = 0; r < twice.RecordCount(); ++r)
        listed.push_back(BookNodeOfRow(twice, r));
    same(model, listed);

    // A search that fails leaves the tree as it was.
    EXPECT_ANY_THROW(model.FillFromCatalogue(s.List, CatalogueFilter().Contains("NoSuchColumn", "x"), ColAuthor,
                                             Qt::AscendingOrder));
    same(model, listed);
}

TEST(BookTreeModel, FindsAnAuthorByItsFirstLettersInEitherCase)
{
    BookTreeModel model;
    model.SetNodes({Book("Каверин"), Book("Кобо"), Book("Королёв"), Book("кочетов"), Book("Шолохов")});
    EXPECT_EQ(model.FindAuthorPrefix("ко", 0), 1);
    EXPECT_EQ(model.FindAuthorPrefix("КОР", 0), 2);
    EXPECT_EQ(model.FindAuthorPrefix("коч", 0), 3);
    EXPECT_EQ(model.FindAuthorPrefix("ка", 3), 0) << "the search wraps round";
    EXPECT_EQ(model.FindAuthorPrefix("ю", 0), -1);
}
