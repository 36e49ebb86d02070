// One report page: the comparison of its columns, sorting by header clicks,
// the totals list following the report list, and the rows it exports.

#include "main/statistics/StatisticPage.h"

#include "common/StatisticTestUtils.h"
#include "shared/db/Recordset.h"

#include <QHeaderView>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace
{

// The totals are the sums of the rows. For example, rows with 2 and 1 books give a total of 3.
StatisticReport Report(const QList<StatisticRow>& rows)
{
    StatisticReport report;
    report.Rows = rows;
    for (const StatisticRow& r : rows) {
        report.Totals.BookCount += r.BookCount;
        report.Totals.FileCount += r.FileCount;
        report.Totals.SizeKB += r.SizeKB;
        report.Totals.LengthSec += r.LengthSec;
    }
    return report;
}

QStringList Column(const TAccTntListView* list, int column)
{
    QStringList texts;
    for (int r = 0; r < list->Items()->rowCount(); ++r)
        texts << list->Items()->item(r, column)->text();
    return texts;
}

// The comparator's result is reduced to -1, 0 or 1, because only its sign is meant.
int Sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

TEST(StatisticCompare, ColumnsCompareByTheirKind)
{
    struct Case {
        StatisticColumn kind;
        QString a, b;
        int sign;
    };
    // Text compares without regard to case, so "Борисов" comes after "авдеев". Counts compare as
    // integers, so "10" is greater than "9". Decimals are parsed past their padding and equal to
    // the thousandth, so 1.0001 and 1.0004 are equal. Text that does not parse counts as 0.
    const Case cases[] = {
        {StatisticColumn::Text, "абв", "АБВ", 0},
        {StatisticColumn::Text, "Борисов", "авдеев", 1},
        {StatisticColumn::Text, "", "a", -1},
        {StatisticColumn::Count, "10", "9", 1},
        {StatisticColumn::Count, "2", "2", 0},
        {StatisticColumn::Count, "x", "0", 0}, // no integer counts as 0
        {StatisticColumn::Count, "", "1", -1},
        {StatisticColumn::Decimal, "    1.50", "    1.05", 1},
        {StatisticColumn::Decimal, "   10.00", "    9.99", 1},
        {StatisticColumn::Decimal, "1.0001", "1.0004", 0}, // thousandths
        {StatisticColumn::Decimal, "abc", "    0.00", 0},
        {StatisticColumn::Decimal, "   -1.00", "abc", -1},
    };
    // Each case is checked both ways, so that a comparison that isn't antisymmetric fails.
    for (const Case& c : cases) {
        SCOPED_TRACE((c.a + " ~ " + c.b).toStdString());
        EXPECT_EQ(Sign(CompareStatisticCells(c.kind, c.a, c.b)), c.sign);
        EXPECT_EQ(Sign(CompareStatisticCells(c.kind, c.b, c.a)), -c.sign);
    }
}

TEST(StatisticPageTest, FillShowsRowsAndTotalsRightAligned)
{
    // Going by the checks, the true flag adds an Author column as column 1. With it the columns
    // are Name, Author, Books, Files, MB and Hours.
    StatisticPage page("lvBookStat", "lvBookStatTotal", true);
    page.Fill(Report({Row("Война и мир", 2, 20, 1536, 5400, "Толстой"), Row("Детство", 1, 2, 512, 1800)}), "Итого");
    EXPECT_EQ(Column(page.Report, 0), (QStringList{"Война и мир", "Детство"}));
    EXPECT_EQ(Column(page.Report, 1), (QStringList{"Толстой", ""}));
    // Megabytes are KB / 1024 shown to two decimals padded to eight characters. For example, 1536
    // gives "    1.50" and 512 gives "    0.50".
    EXPECT_EQ(Column(page.Report, 4), (QStringList{"    1.50", "    0.50"}));
    EXPECT_EQ(page.Report->Items()->item(0, 4)->textAlignment() & Qt::AlignRight, Qt::AlignRight);
    ASSERT_EQ(page.Totals->Items()->rowCount(), 1);
    // Both rows give 3 books, 22 files and 2048 KB, which is 2.00 MB. They also give 7200 s, which
    // is 2.00 hours. The Author cell of the totals row stays empty.
    const QStringList totals{"Итого", "", "3", "22", "    2.00", "    2.00"};
    for (int c = 0; c < totals.size(); ++c)
        EXPECT_EQ(page.Totals->Items()->item(0, c)->text(), totals[c]) << c;
    // Fill selects the first row of each list.
    EXPECT_EQ(page.Report->SelectedRow(), 0);
    EXPECT_EQ(page.Totals->SelectedRow(), 0);

    // An empty report still has its totals row of zeros.
    page.Fill(StatisticReport(), "Итого");
    EXPECT_EQ(page.Report->Items()->rowCount(), 0);
    EXPECT_EQ(Column(page.Totals, 5), QStringList{"    0.00"});
}

TEST(StatisticPageTest, HeaderClicksSortAscendingThenToggle)
{
    // Without the author column, Books is column 1 and MB is column 3.
    StatisticPage page("lvAuthorStat", "lvAuthorStatTotal", false);
    // 1075 KB and 1076 KB both show as 1.05 MB, and 1536 KB shows as 1.50 MB.
    page.Fill(Report({Row("б", 10, 1, 1075, 0), Row("А", 9, 3, 1536, 0), Row("в", 2, 2, 1076, 0)}), "Итого");
    constexpr int Books = 1;
    constexpr int Megabytes = 3;
    struct Step {
        int column;
        QStringList order;
        bool descending;
    };
    // In the fourth step в and б tie at 1.05. They keep the order they had after the third step,
    // so the sort is stable.
    const Step steps[] = {
        {Books, {"в", "А", "б"}, false},     // 2, 9, 10: by value, not by text
        {Books, {"б", "А", "в"}, true},      // the same column again
        {Books, {"в", "А", "б"}, false},     // and again
        {Megabytes, {"в", "б", "А"}, false}, // 1.05, 1.05, 1.50: equal values keep their order
        {0, {"А", "б", "в"}, false},         // another column starts ascending
    };
    for (const Step& s : steps) {
        // Emitting the header's signal directly acts as a click by the user.
        page.Report->header()->sectionClicked(s.column);
        EXPECT_EQ(Column(page.Report, 0), s.order) << s.column;
        EXPECT_EQ(page.SortColumn(), s.column);
        EXPECT_EQ(page.SortDescending(), s.descending);
        EXPECT_EQ(page.Report->header()->sortIndicatorSection(), s.column);
    }
    // A refill keeps the sort; the totals row is never sorted into the rows.
    page.Fill(Report({Row("я", 1, 1, 1, 1), Row("Э", 1, 1, 1, 1)}), "Итого");
    // The refill is re-sorted by column 0 ascending, whatever order the rows were given in.
    EXPECT_EQ(Column(page.Report, 0), (QStringList{"Э", "я"}));
    EXPECT_EQ(Column(page.Totals, 0), QStringList{"Итого"});
}

TEST(StatisticPageTest, TotalsFollowColumnWidthsAndHorizontalScrolling)
{
    StatisticPage page("lvWorkstationStat", "lvWorkstationStatTotal", false);
    // The page is shown narrower than the widened columns, so the report gets a horizontal scroll
    // range.
    page.resize(200, 300);
    page.show();
    page.Fill(Report({Row("Зал", 1, 1, 1, 1)}), "Итого");
    // Widths set on the report header must be copied to the totals list, column by column.
    page.Report->header()->resizeSection(0, 321);
    page.Report->header()->resizeSection(4, 90);
    EXPECT_EQ(page.Totals->columnWidth(0), 321);
    EXPECT_EQ(page.Totals->columnWidth(4), 90);

    QScrollBar* bar = page.Report->horizontalScrollBar();
    // The scroll bar must have a range, or the scrolling check below would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    EXPECT_EQ(page.Totals->horizontalScrollBar()->value(), bar->value());
}

TEST(StatisticPageTest, ExportRowsAreTheShownRowsWithTheTotalsLast)
{
    StatisticPage title("lvBookStat", "lvBookStatTotal", true);
    title.Fill(Report({Row("Война и мир", 2, 20, 1536, 5400, "Толстой")}), "Итого");
    const Recordset rows = title.ExportRows();
    // Counts export as qint64 and sizes as double megabytes, not as the padded text shown in the
    // list.
    EXPECT_EQ(rows.ColumnNames(), (QStringList{"Title", "Author", "BookCount", "FileCount", "MbCount", "HourCount"}));
    ASSERT_EQ(rows.RecordCount(), 2);
    EXPECT_EQ(rows.GetValue(0, "Author"), QVariant(QString("Толстой")));
    EXPECT_EQ(rows.GetValue(0, "BookCount"), QVariant(qint64(2)));
    EXPECT_EQ(rows.GetValue(0, "MbCount"), QVariant(1.5));
    // The totals row comes last, with its caption as the title and an empty author.
    EXPECT_EQ(rows.GetText(1, "Title"), "Итого");
    EXPECT_EQ(rows.GetText(1, "Author"), "");
    EXPECT_EQ(title.ExportCaptions().size(), 6);

    StatisticPage storage("lvLibraryStat", "lvLibraryStatTotal", false);
    storage.Fill(Report({Row("Фонд", 1, 1, 1024, 3600)}), "Итого");
    const Recordset five = storage.ExportRows();
    EXPECT_EQ(five.ColumnCount(), 5);
    EXPECT_EQ(storage.ExportCaptions().size(), 5);
    // 3600 s exports as 1.0 hour.
    EXPECT_EQ(five.GetValue(0, "HourCount"), QVariant(1.0));
}

TEST(StatisticPageTest, RowsSpeakEveryColumnWithItsCaption)
{
    StatisticPage page("lvSubjectStat", "lvSubjectStatTotal", false);
    page.Fill(Report({Row("Роман", 2, 3, 1536, 5400)}), "Итого");
    const QAbstractItemModel* report = page.Report->model();
    // Each cell of the row is spoken as its caption, then its text, each followed by a comma.
    EXPECT_EQ(report->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              "Name,Роман,Books,2,Files,3,MB,1.50,Hours,1.50,");
    // In the totals list the first cell is spoken without a caption.
    EXPECT_EQ(page.Totals->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              "Итого,Books,2,Files,3,MB,1.50,Hours,1.50,");
    // A new caption of the report list is the totals list's too.
    page.Report->SetColumnCaption(1, "Книг");
    EXPECT_EQ(page.Totals->ColumnCaption(1), "Книг");
    // An invalid index yields only the single separating comma.
    EXPECT_EQ(page.ReportItemText(QModelIndex()), ",");
    EXPECT_EQ(page.TotalsItemText(QModelIndex()), ",");
}
