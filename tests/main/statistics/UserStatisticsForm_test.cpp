// One reader's statistics window: the reader's titles over the period of all
// issues, its spoken names, its export and its stored widths.

#include "main/statistics/StatisticsFixture.h"
#include "main/statistics/UserStatisticsForm.h"

#include "common/WorkbookReader.h"

namespace
{

// This is reader U1 of the fixture, but its GUID is given in lower case.
TUserData Ivanov()
{
    TUserData reader;
    reader.GUID = "{u1}"; // GUIDs match without regard to case
    reader.Code = "A1";
    reader.Surname = "Иванов";
    reader.Name = "Иван";
    reader.Patronymic = "Петрович";
    return reader;
}

} // namespace

TEST_F(StatisticsFileTest, TheReaderWindowShowsTheReadersTitlesOverThePeriodOfAllIssues)
{
    AddIssues();
    TUserStatisticsForm form(tc.context);
    form.Prepare(statistics, Ivanov());
    // The period spans all issues in the file, not only this reader's. Ivanov's issues are both on
    // day one, yet the end date is day two because of U2's issue there.
    EXPECT_EQ(form.StartDateTimePicker->date(), firstDay);
    EXPECT_EQ(form.EndDateTimePicker->date(), firstDay.addDays(1));
    const QStandardItemModel* rows = form.BookStat->Report->Items();
    // Ivanov was issued two titles, once each.
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->item(0, 0)->text(), "Война и мир");
    EXPECT_EQ(rows->item(0, 1)->text(), "Толстой");
    EXPECT_EQ(rows->item(1, 0)->text(), "Детство");
    EXPECT_EQ(form.BookStat->Totals->Items()->item(0, 2)->text(), "2");

    // The name is the caption text, then surname, name and patronymic, each followed by a comma.
    EXPECT_EQ(form.BookStat->Report->accessibleName(), "Книги, выданные читателю,Иванов,Иван,Петрович,");
    EXPECT_EQ(form.BookStat->Totals->accessibleName(), "Итого, Книги, выданные читателю,");

    const QString file = dir.filePath("reader.xlsx");
    tc.fake->fileNames.push_back(file);
    form.bnExportToExcel->click();
    const QList<QStringList> sheet = Workbook(file).Rows();
    // The sheet has a header, two books and a totals row.
    ASSERT_EQ(sheet.size(), 4);
    EXPECT_EQ(sheet[0].size(), 6);
    EXPECT_EQ(sheet[3][0], "Итого");
    // The totals row leaves the second column blank and puts the count in the third.
    EXPECT_EQ(sheet[3][1], "");
    EXPECT_EQ(sheet[3][2], "2");

    // Another reader replaces the first.
    TUserData other = Ivanov();
    // The GUID is in upper case this time, matching the {U2} stored in the file.
    other.GUID = "{U2}";
    form.Prepare(statistics, other);
    // Сидоров had B1 on day one and B2 on day two, so the rows are replaced by his two.
    EXPECT_EQ(form.BookStat->Report->Items()->rowCount(), 2);
    EXPECT_EQ(form.BookStat->Totals->Items()->item(0, 2)->text(), "2");
    // Moving the start to day two leaves only the day-two issue, Детство.
    form.StartDateTimePicker->setDate(firstDay.addDays(1));
    EXPECT_EQ(form.BookStat->Report->Items()->item(0, 0)->text(), "Детство");
}

TEST_F(StatisticsFileTest, TheReaderWindowStoresItsColumnWidths)
{
    tc.context.WindowStates().FileName = dir.filePath("state.ini");
    {
        // The block destroys the first window before the file is read back.
        TUserStatisticsForm form(tc.context);
        form.BookStat->Report->setColumnWidth(1, 133);
        form.FormStorage1->SavePlacement();
    }
    TExRegIniFile store(dir.filePath("state.ini"));
    EXPECT_EQ(store.ReadInteger("UserStatisticsForm", "BookStatColumn1", 0), 133);
    TUserStatisticsForm again(tc.context);
    again.FormStorage1->RestorePlacement();
    EXPECT_EQ(again.BookStat->Report->columnWidth(1), 133);
    // The totals list gets the restored width as well.
    EXPECT_EQ(again.BookStat->Totals->columnWidth(1), 133);
}

TEST_F(StatisticsFileTest, AFileThatCannotBeOpenedShowsNoWindow)
{
    TUserStatisticsForm form(tc.context);
    // Execute throws for a missing file before any window is shown, and it creates no file.
    EXPECT_THROW(form.Execute(dir.filePath("missing.mdb"), Ivanov()), std::exception);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing.mdb")));
}
