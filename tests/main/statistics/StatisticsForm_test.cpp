// The library statistics window over a real statistics file: the period of
// the pickers, all six pages, deleting a period after the two questions, the
// export of every page, stored widths, spoken texts and the Tab order.

#include "main/statistics/StatisticsFixture.h"
#include "main/statistics/StatisticsForm.h"
#include "main/statistics/UserStatisticsForm.h"

#include "common/WorkbookReader.h"
#include "shared/base/Paths.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/ui/FormLanguage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QTabBar>
#include <QTest>

namespace
{

// Returns the texts of one column in row order, top to bottom.
QStringList Column(const TAccTntListView* list, int column = 0)
{
    QStringList texts;
    for (int r = 0; r < list->Items()->rowCount(); ++r)
        texts << list->Items()->item(r, column)->text();
    return texts;
}

QString TotalBooks(const StatisticPage* page)
{
    // The book count is in column 1 of the totals row. On a title report page, which has one more
    // column, it is one column further on.
    return page->Totals->Items()->item(0, page->TitleReport() ? 2 : 1)->text();
}

class StatisticsFormTest : public StatisticsFileTest
{
protected:
    // The window is built from the shared context only. Each test calls Prepare itself.
    TStatisticsForm form{tc.context};
};

} // namespace

TEST_F(StatisticsFormTest, AnEmptyFileShowsItsDefaultPeriodAndZeroTotalsOnEveryPage)
{
    form.Prepare(statistics);
    // With no issues, the start picker falls back to TDateTime day zero, 1899-12-30, and the end
    // picker to today.
    EXPECT_EQ(form.StartDateTimePicker->date(), QDate(1899, 12, 30));
    EXPECT_EQ(form.EndDateTimePicker->date(), QDate::currentDate());
    ASSERT_EQ(form.Pages.size(), 6);
    for (const StatisticPage* page : form.Pages) {
        SCOPED_TRACE(page->objectName().toStdString());
        EXPECT_EQ(page->Report->Items()->rowCount(), 0);
        ASSERT_EQ(page->Totals->Items()->rowCount(), 1);
        // This is the same one-column shift that TotalBooks applies on a title report.
        const int first = page->TitleReport() ? 2 : 1;
        // After the caption come the book count, a second count, and two amounts written to two
        // decimals and padded to eight characters.
        const QStringList expected{"Итого", "0", "0", "    0.00", "    0.00"};
        EXPECT_EQ(page->Totals->Items()->item(0, 0)->text(), "Итого");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(page->Totals->Items()->item(0, first + i)->text(), expected[i + 1]);
    }
}

TEST_F(StatisticsFormTest, EveryPageReportsThePeriodOfThePickers)
{
    AddIssues();
    form.Prepare(statistics);
    // The period runs from the earliest issue day to the latest one; the last issue, at day +
    // 1.25, falls on the second day.
    EXPECT_EQ(form.StartDateTimePicker->date(), firstDay);
    EXPECT_EQ(form.EndDateTimePicker->date(), firstDay.addDays(1));
    EXPECT_EQ(TotalBooks(form.Pages[0]), "5");

    // One day: its issues from midnight to the last second, the next day's not.
    form.EndDateTimePicker->setDate(firstDay);
    // These are the expected groups of each page in sorted order: workstations, titles, authors,
    // readers, genres and storages. The null-GUID issue appears under the unknown-reader text, and
    // readers are written as surname, initials and code.
    const QList<QStringList> groups = {
        {"Абонемент", "Зал"},  {"Война и мир", "Детство", "Нос"},
        {"Гоголь", "Толстой"}, {"Иванов И. П. (A1)", "Неизвестный читатель", "Сидоров О. (B2)"},
        {"Повесть", "Роман"},  {"Архив", "Фонд"},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(form.Pages[i]->objectName().toStdString());
        // The captions are sorted here so that the report's own row order is not part of the
        // check.
        QStringList captions = Column(form.Pages[i]->Report);
        captions.sort(Qt::CaseInsensitive);
        EXPECT_EQ(captions, groups[i]);
        // Day one has four issues, up to day + 0.99, all within the end day. The issue at day +
        // 1.25 falls outside.
        EXPECT_EQ(TotalBooks(form.Pages[i]), "4");
    }
    // The hours of a 25-hour book read as hours, not as a time of day.
    EXPECT_EQ(Column(form.Pages[5]->Report, 4).value(0), "   25.00");

    form.StartDateTimePicker->setDate(firstDay.addDays(1));
    form.EndDateTimePicker->setDate(firstDay.addDays(1));
    // Day two on its own holds only the issue at day + 1.25, from Зал.
    EXPECT_EQ(Column(form.Pages[0]->Report), QStringList{"Зал"});
    EXPECT_EQ(TotalBooks(form.Pages[0]), "1");
}

TEST_F(StatisticsFormTest, DeletingAPeriodAsksTwiceAndOnlyYesDeletes)
{
    AddIssues();
    form.Prepare(statistics);
    form.StartDateTimePicker->setDate(firstDay);
    form.EndDateTimePicker->setDate(firstDay);
    // The dates in the question use the system locale's short format, so the expected text is
    // built with the same QLocale.
    const QLocale locale;
    // The first configured text gets start and end in its two %s. A line break then comes before
    // the warning text.
    const QString question = "Удалить статистику за " + locale.toString(firstDay, QLocale::ShortFormat) + " - " +
                             locale.toString(firstDay, QLocale::ShortFormat) + "?\nБезвозвратно!";
    for (TModalResult answer : {TModalResult::mrNo, TModalResult::mrCancel}) {
        tc.fake->answers.push_back(answer);
        form.bnDeleteStats->click();
        EXPECT_EQ(Issues(), 5);
    }
    // Each click asked exactly one question.
    ASSERT_EQ(tc.fake->shown.size(), 2u);
    EXPECT_EQ(tc.fake->shown[0].text, question);
    EXPECT_EQ(tc.fake->shown[0].buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel));

    // Yes deletes the four issues of day one.
    tc.fake->answers.push_back(TModalResult::mrYes);
    form.bnDeleteStats->click();
    EXPECT_EQ(Issues(), 1) << "the next day's issue stays";
    // Every page is refreshed at once, and the period now has nothing in it.
    for (const StatisticPage* page : form.Pages) {
        EXPECT_EQ(page->Report->Items()->rowCount(), 0) << page->objectName().toStdString();
        EXPECT_EQ(TotalBooks(page), "0");
    }
    // Widening the period to day two brings back the one remaining issue, counted on page 3.
    form.EndDateTimePicker->setDate(firstDay.addDays(1));
    EXPECT_EQ(TotalBooks(form.Pages[3]), "1");
}

TEST_F(StatisticsFormTest, EveryPageExportsItsRowsWithTheTotalsLast)
{
    AddIssues();
    form.Prepare(statistics);
    for (int i = 0; i < form.Pages.size(); ++i) {
        SCOPED_TRACE(form.Pages[i]->objectName().toStdString());
        form.pcStats->setCurrentIndex(i);
        // The dialog returns names without an extension, one file per page.
        const QString name = dir.filePath(QStringLiteral("page%1").arg(i));
        tc.fake->fileNames.push_back(name);
        form.bnExportToExcel->click();
        const Workbook book(name + ".xlsx");
        EXPECT_EQ(book.SheetNames(), QStringList{"Лист1"});
        const QList<QStringList> rows = book.Rows();
        const StatisticPage* page = form.Pages[i];
        // The workbook has a header, the report rows and a totals row.
        ASSERT_EQ(rows.size(), page->Report->Items()->rowCount() + 2);
        EXPECT_EQ(rows.first(), page->ExportCaptions());
        // Only the titles page, page 1, has six columns.
        EXPECT_EQ(rows.first().size(), i == 1 ? 6 : 5);
        EXPECT_EQ(rows.last().first(), "Итого");
        // The total of 5 sits in the same shifted column as in TotalBooks.
        EXPECT_EQ(rows.last()[i == 1 ? 2 : 1], "5");
        EXPECT_EQ(rows[1].first(), Column(page->Report).first());
    }
    // A cancelled dialog writes nothing.
    tc.fake->fileNames.push_back(QString());
    form.bnExportToExcel->click();
    // The cancelled export left the count at the six workbooks from the loop.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.xlsx"}).size(), 6);
    // Each page's workbook told as saved, nothing for the cancelled one.
    EXPECT_EQ(tc.fake->texts().size(), 6);
    for (const QString& text : tc.fake->texts())
        EXPECT_TRUE(text.startsWith("Saved to the file ")) << text.toStdString();
}

TEST_F(StatisticsFormTest, ColumnWidthsOfEveryPageAreStoredAndRestored)
{
    // Column widths are written to a temporary file, not the user's window-state file.
    tc.context.WindowStates().FileName = dir.filePath("state.ini");
    // Widths 200 to 205 differ by page, so each page's key can be told apart.
    for (int i = 0; i < form.Pages.size(); ++i)
        form.Pages[i]->Report->setColumnWidth(0, 200 + i);
    form.Pages[1]->Report->setColumnWidth(5, 61);
    form.FormStorage1->SavePlacement();

    TExRegIniFile store(dir.filePath("state.ini"));
    // Keys in section StatisticsForm combine the page name with the column index. Page 0 is
    // WorkstationStat, page 1 BookStat and page 5 LibraryStat.
    EXPECT_EQ(store.ReadInteger("StatisticsForm", "WorkstationStatColumn0", 0), 200);
    EXPECT_EQ(store.ReadInteger("StatisticsForm", "BookStatColumn5", 0), 61);
    EXPECT_EQ(store.ReadInteger("StatisticsForm", "LibraryStatColumn0", 0), 205);
    // The zero written here must not take effect when the widths are restored.
    store.WriteInteger("StatisticsForm", "UserStatColumn1", 0); // never restored
    store.UpdateFile();

    TStatisticsForm again(tc.context);
    again.FormStorage1->RestorePlacement();
    for (int i = 0; i < again.Pages.size(); ++i)
        EXPECT_EQ(again.Pages[i]->Report->columnWidth(0), 200 + i);
    EXPECT_EQ(again.Pages[1]->Report->columnWidth(5), 61);
    // The totals list takes the report's width, so its columns line up with the report's.
    EXPECT_EQ(again.Pages[1]->Totals->columnWidth(5), 61);
    // Page 3's column 1 keeps 75 instead of the stored zero.
    EXPECT_EQ(again.Pages[3]->Report->columnWidth(1), 75);
}

TEST_F(StatisticsFormTest, ListsSpeakTheirPageAndTotals)
{
    AddIssues();
    form.Prepare(statistics);
    // The page is renamed to show that the spoken names come from the current tab text.
    form.pcStats->setTabText(5, "Фонды");
    for (const StatisticPage* page : form.Pages) {
        // The names are computed on Refresh, so both lists are refreshed after the rename.
        page->Report->Speech()->Refresh();
        page->Totals->Speech()->Refresh();
    }
    EXPECT_EQ(form.Pages[5]->Report->accessibleName(), "Фонды,");
    // The totals list puts the Итого text before the page name.
    EXPECT_EQ(form.Pages[5]->Totals->accessibleName(), "Итого, Фонды,");
    EXPECT_EQ(form.Pages[0]->Report->accessibleName(), form.pcStats->tabText(0) + ",");
    const QString row = form.Pages[5]->Report->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(row.startsWith("Name,")) << row.toStdString();
}

TEST_F(StatisticsFormTest, TabGoesThroughEveryControlInOrder)
{
    // The window must be shown for the focus chain and visibility to reflect the real layout.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QStringList order;
    QWidget* w = form.StartDateTimePicker;
    // The loop follows nextInFocusChain around the ring until it comes back to the first picker.
    do {
        // Qt's own parts (the pickers' editors, the tab bar) have qt_ names.
        if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(&form) && !w->objectName().startsWith("qt_"))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form.StartDateTimePicker);
    // The pages not shown are reached through the tab bar; the shown one's
    // lists follow it.
    const QStringList expected{"StartDateTimePicker", "EndDateTimePicker", "bnDeleteStats", "bnExportToExcel"};
    EXPECT_EQ(order.mid(0, 4), expected) << order.join(' ').toStdString();
    EXPECT_TRUE(order.contains("lvWorkstationStat"));
    EXPECT_TRUE(order.contains("lvWorkstationStatTotal"));
    EXPECT_EQ(order.last(), "bnOK");
    // Each report list comes before its own totals list.
    EXPECT_LT(order.indexOf("lvWorkstationStat"), order.indexOf("lvWorkstationStatTotal"));
}

TEST_F(StatisticsFileTest, TheDefaultLanguageFileNamesEveryControlOfBothWindowsInBothLanguages)
{
    TStatisticsForm library(tc.context);
    TUserStatisticsForm reader(tc.context);
    // These message keys belong to no control, so they are added by hand.
    QStringList keys{"StatisticsForm.Messages.SureTODropStatistics", "StatisticsForm.Messages.StatisticsWillDropped",
                     "txtTotalAcc", "UserRecStatsAcc", "UnknownUserText"};
    for (QWidget* window : {static_cast<QWidget*>(&library), static_cast<QWidget*>(&reader)}) {
        keys << window->objectName() + ".Caption";
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // Qt's own parts: unnamed, "qt_" names, the tab bar's arrows.
            if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") ||
                qobject_cast<QTabBar*>(w->parentWidget()))
                continue;
            // The key path is the form's name followed by the control's names, as in
            // StartValsWizardForm.bnDeleteLibPath.
            const QString path = GetComponentKeyPath(w);
            // Labels, buttons and pages need a caption; pickers and the tab widget need an
            // accessible name.
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<StatisticPage*>(w))
                keys << path + ".Caption";
            if (qobject_cast<TAccDateTimePicker*>(w) || qobject_cast<QTabWidget*>(w))
                keys << path + ".AccessibleName";
            const auto* list = qobject_cast<TAccTntListView*>(w);
            // Lists with a visible header need one caption key per column.
            if (list && !list->isHeaderHidden())
                for (int c = 0; c < list->Items()->columnCount(); ++c)
                    keys << path + QStringLiteral(".Columns[%1].Caption").arg(c);
        }
    }
    // Six pages, five lists of five columns and two of six, the labels,
    // pickers and buttons of both windows.
    EXPECT_GE(keys.size(), 60);
    // This reads the program's locals.ini from the source tree, not the file the tests write.
    TMemIniFile file(ZLV_SOURCE_DIR "/data/locals.ini");
    for (const QString& language : {QString("Русский"), QString("English")})
        for (const QString& key : std::as_const(keys))
            EXPECT_FALSE(file.ReadString(language, key, QString()).trimmed().isEmpty())
                << qPrintable(language + ": " + key);
}
