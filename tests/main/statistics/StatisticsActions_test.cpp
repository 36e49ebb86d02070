// The main window's statistics, reader and catalogue-export commands with
// the settings of a real library: file names built from the settings, the
// windows opened, and the workbooks opened by LibreOffice as a real client,
// also when the program runs under a Russian locale.

#include "main/statistics/StatisticsActions.h"
#include "main/statistics/StatisticsFixture.h"
#include "main/statistics/StatisticsForm.h"
#include "main/statistics/UserStatisticsForm.h"

#include "cards/GraphPlayer.h"
#include "common/CatalogueTestUtils.h"
#include "common/LocaleGuard.h"
#include "common/MainFormTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/TestFiles.h"
#include "common/WorkbookReader.h"
#include "main/RollOutPanel.h"
#include "main/ZLVMainForm.h"
#include "main/bucket/MainBucket.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "shared/base/Paths.h"
#include "shared/db/FieldCaptions.h"
#include "shared/lang/Language.h"

#include <QAction>
#include <QTimer>

namespace
{

// The card editor fills in a surname and confirms; the list picks the first.
class ScriptedDialogs : public ReaderDialogs
{
public:
    // Returning false makes any request for a reader code behave as if it were cancelled.
    bool SelectUserCode(const QString&, const QString&, QString&, const TUserDataArray&) override { return false; }
    bool SelectUser(const TUserDataArray& readers, int& index) override
    {
        // An empty reader list yields index -1 but still returns true. Otherwise the first reader
        // in the list is taken.
        index = readers.isEmpty() ? -1 : 0;
        return true;
    }
    bool EditUser(TUserData& data) override
    {
        // These fixed values are what the new-reader command stores, and the reader test looks for
        // them in users.mdb.
        data.Surname = "Петрова";
        data.Code = "77";
        return true;
    }
};

class StatisticsActionsTest : public StatisticsFileTest
{
protected:
    void SetUp() override
    {
        // Removing the whole settings folder means no settings or language file is left over from
        // an earlier run.
        QDir(GetSettingsFolder()).removeRecursively();
        // One mount line for a single ext4 root filesystem is written under the fake system root.
        mounts.Write(QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"));
        // Pointing the environment at the fake root makes mount lookups read that table instead of
        // the host's.
        tc.context.Environment().SystemRoot = mounts.Root();
        QDir().mkpath(GetSettingsFolder());
        WriteLanguageFile();

        storage = storages.Add("Фонд");
        // 15360 KB is exactly 15 MB (15360 / 1024), and 3725 s is 1:02:05. These are the figures
        // the export tests expect for this book.
        TestStorages::Book(
            storage,
            {{"Title", "Война и мир"}, {"Author", "Толстой"}, {"Total_size_KB", 15360}, {"Total_length_SEC", 3725}});
        // 1535 KB is 1.499 MB, which rounds to 1.50 and is written as 1.5. 90061 s is 25 h 1 min 1
        // s, which is past one day.
        TestStorages::Book(
            storage, {{"Title", "Нос"}, {"Author", "Гоголь"}, {"Total_size_KB", 1535}, {"Total_length_SEC", 90061}});
        QFile settings(GetSettingsFilePath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // The settings make the new storage both the only library path and the default one. They
        // put the reader and statistics databases in the temporary folder. They check Author,
        // Title, size and length for export and leave Publisher off, which gives the four exported
        // columns.
        settings.write(("[Common]\nLibPath=" + storage + ";\nAliases=Фонд;\nDefaultLibPath=" + storage +
                        "\nUserDatabasePath=" + dir.path() + "\nStatisticDatabasePath=" + dir.path() +
                        "\n[ExcelExportColumns]\nAuthor=1\nTitle=1\nPublisher=0\nTotal_size_KB=1\nTotal_length_SEC=1\n")
                           .toUtf8());
        settings.close();
        // The options are created only after the file is written, because creating them loads that
        // file.
        ASSERT_TRUE(tc.context.CreateOptionsAtStart());
        // Loading the settings reads texts from the language file, so the fixture's texts are set
        // again afterwards.
        SetTexts();

        // The main window is built only once the options exist. Its Statistics member is the
        // action object these tests drive.
        form = std::make_unique<TZLVMainForm>(tc.context, QuietMainFormServices());
        actions = form->Statistics;
        // The reader dialogs are replaced before any command runs, so the reader commands never
        // wait for input.
        actions->SetReaderDialogs(std::make_unique<ScriptedDialogs>());
    }

    MountTableRoot mounts;
    TestStorages storages;
    QString storage;
    std::unique_ptr<TZLVMainForm> form;
    // This is set from the form in SetUp and stays null until then.
    StatisticsActions* actions = nullptr;
};

} // namespace

TEST_F(StatisticsActionsTest, TheMainWindowConnectsTheSixCommands)
{
    ASSERT_NE(form->Statistics, nullptr);
    // All six commands are enabled as soon as the main window exists, even while the statistics
    // file holds no issues.
    for (QAction* action : {form->ActionShowStatistic, form->ActionUserStatistics, form->ActionNewUser,
                            form->ActionEditUser, form->ActionDeleteUser, form->ActionExportToExcel})
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    EXPECT_EQ(form->ActionShowStatistic->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(form->ActionExportToExcel->shortcut(), QKeySequence("Ctrl+Y"));
}

TEST_F(StatisticsActionsTest, StatisticsOpenOnTheFileOfTheSettings)
{
    // The issues go into the file in dir, which is the folder StatisticDatabasePath names in the
    // settings.
    AddIssues();
    bool shown = false;
    QString firstGroup;
    TStatisticsForm* window = actions->StatisticsForm();
    // The window runs modally inside ActionShowStatisticExecute. A zero-delay timer therefore
    // fires within its event loop, takes the readings, and rejects the window so the call returns.
    QTimer::singleShot(0, window, [&] {
        shown = window->isVisible();
        firstGroup = window->Pages[0]->Report->Items()->item(0, 0)->text();
        window->reject();
    });
    actions->ActionShowStatisticExecute();
    EXPECT_TRUE(shown);
    // A group row in the first page shows that the window read the file named by the settings,
    // since an empty file gives no rows.
    EXPECT_EQ(firstGroup, "Абонемент");
    // No message box was shown, so the window opened without an error.
    EXPECT_TRUE(tc.fake->shown.empty());
}

TEST_F(StatisticsActionsTest, ReaderCommandsWorkOnTheReadersFileOfTheSettings)
{
    // With no readers stored yet, the reader statistics command shows only this text and opens no
    // window.
    tc.texts().Set({{"txtNoReaderFound", "Нет читателей"}});
    form->ActionUserStatistics->trigger();
    ASSERT_EQ(tc.fake->texts(), QStringList{"Нет читателей"});
    EXPECT_FALSE(actions->UserStatisticsForm()->isVisible());

    // Creating a reader goes through ScriptedDialogs::EditUser, so users.mdb in the
    // UserDatabasePath folder gets Петрова.
    form->ActionNewUser->trigger();
    const TUserDataArray readers = TUserDatabase(dir.filePath("users.mdb")).ListUsers();
    ASSERT_EQ(readers.size(), 1);
    EXPECT_EQ(readers[0].Surname, "Петрова");

    // Issues are added only now, so the earlier no-reader check ran against an empty file.
    AddIssues();
    bool shown = false;
    // Like the library window, the reader window is modal, so it is checked and closed from a
    // timer that fires inside its loop.
    QTimer::singleShot(0, actions->UserStatisticsForm(), [&] {
        shown = actions->UserStatisticsForm()->isVisible();
        actions->UserStatisticsForm()->reject();
    });
    form->ActionUserStatistics->trigger();
    EXPECT_TRUE(shown);

    form->ActionDeleteUser->trigger();
    // Deleting leaves users.mdb with no readers at all.
    EXPECT_TRUE(TUserDatabase(dir.filePath("users.mdb")).ListUsers().isEmpty());
}

TEST_F(StatisticsActionsTest, TheCatalogueExportWritesTheCheckedColumnsOfTheDefaultStorage)
{
    // An empty name from the file dialog is taken as a cancel, so no workbook appears.
    tc.fake->fileNames.push_back(QString()); // cancelled: nothing
    form->ActionExportToExcel->trigger();
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.xlsx"}).isEmpty());

    // The name has no extension; the export appends .xlsx, as both the message and the path opened
    // below show.
    const QString file = dir.filePath("catalogue");
    tc.fake->fileNames.push_back(file);
    form->ActionExportToExcel->trigger();
    // No error; where the workbook went is told.
    EXPECT_EQ(tc.fake->texts(), QStringList{"Saved to the file " + file + ".xlsx"});
    const Workbook book(file + ".xlsx");
    EXPECT_EQ(book.SheetNames(), QStringList{"Лист1"});
    const QList<QStringList> rows = book.Rows();
    // There is one header row plus one row for each of the two books.
    ASSERT_EQ(rows.size(), 3);
    // The header uses the Author field caption. It falls back to the bare field name when the
    // caption is blank.
    const QString author = GetFieldCaption("Author").trimmed().isEmpty() ? "Author" : GetFieldCaption("Author");
    // There are four columns: the ones set to 1 under ExcelExportColumns. Publisher=0 is left out.
    EXPECT_EQ(rows[0].size(), 4);
    EXPECT_EQ(rows[0][0], author);
    // 15360 KB / 1024 gives a whole 15, written without decimals.
    EXPECT_EQ(rows[1].mid(0, 3), (QStringList{"Толстой", "Война и мир", "15"}));
    // 1535 / 1024 is 1.499, which rounds to two decimals as 1.50 and appears as 1.5.
    EXPECT_EQ(rows[2].mid(0, 3), (QStringList{"Гоголь", "Нос", "1.5"}));
    // D3 holds the second book's 90061 s. With [h]:mm:ss the hours run on past 24 instead of
    // wrapping to a time of day.
    EXPECT_EQ(book.Cells().value("D3").Format, "[h]:mm:ss");
    // The cursor is back to an arrow once the export returns.
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}

// The size goes out in megabytes and the playing time as h:mm:ss, so their
// captions say so in the language shown (the field captions name the stored
// kilobytes and seconds).
TEST_F(StatisticsActionsTest, TheCatalogueExportCaptionsTheSizeAndThePlayingTimeByWhatTheyHold)
{
    ASSERT_TRUE(QFile::remove(GetLanguageFilePath()));
    // The program's own locals.ini from the source tree takes the place of the test language file,
    // so the captions are the real ones.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZLV_SOURCE_DIR "/data/locals.ini"), GetLanguageFilePath()));
    const struct {
        const char *Language, *Size, *Length;
    } cases[] = {{"Русский", "Размер (МБ)", "Длительность (ч:мм:сс)"}, {"English", "Size (MB)", "Duration (h:mm:ss)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        // The language is changed in the language file and the settings are then reloaded. The
        // export reads its captions from these reloaded settings.
        TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QString::fromUtf8(c.Language));
        ASSERT_TRUE(tc.context.Settings().LoadSettings());
        const QString file = dir.filePath(QStringLiteral("catalogue-%1.xlsx").arg(QString::fromUtf8(c.Language)));
        tc.fake->fileNames.push_back(file);
        form->ActionExportToExcel->trigger();
        // No error: where the workbook went is told, nothing else.
        ASSERT_TRUE(tc.fake->errors().isEmpty()) << tc.fake->texts().join('\n').toStdString();
        ASSERT_EQ(tc.fake->texts().size(), 1);
        EXPECT_TRUE(tc.fake->texts().first().contains(file)) << tc.fake->texts().first().toStdString();
        // Clearing the shown messages keeps the one-message check valid for the next language.
        tc.fake->shown.clear();
        const Workbook book(file);
        const QMap<QString, Cell> cells = book.Cells();
        EXPECT_EQ(cells.value("C1").Value, QString::fromUtf8(c.Size));
        EXPECT_EQ(cells.value("D1").Value, QString::fromUtf8(c.Length));
        // The values as designed: megabytes to two decimals, an elapsed time.
        EXPECT_EQ(book.Rows().value(2).value(2), "1.5");
        EXPECT_EQ(cells.value("D3").Format, "[h]:mm:ss");
    }
}

// One book has one size everywhere: the workbook holds the figure in
// megabytes that the catalogue list shows and the bucket's caption tells,
// for a book of 89 KB and for the sizes at a rounding edge (a half
// hundredth, just under and over one).
TEST_F(StatisticsActionsTest, EachBookHasInTheWorkbookTheSizeTheCatalogueListShows)
{
    // 0 KB gives an empty size. 5 and 6 KB lie either side of half a hundredth of a megabyte
    // (0.0049 and 0.0059). 128, 384 and 640 KB are exact halves of a hundredth (0.125, 0.375,
    // 0.625). 1023 and 1075 KB round to 1.00 and 1.05. 2147483647 is the largest signed 32-bit
    // value.
    const qint64 sizes[] = {89, 0, 1, 5, 6, 128, 384, 640, 1023, 1075, 1535, 1536, 2147483647};
    for (const qint64 kb : sizes)
        TestStorages::Book(storage, {{"Title", QString::number(kb)}, {"Author", "Edge"}, {"Total_size_KB", kb}});
    const QString file = dir.filePath("sizes.xlsx");
    tc.fake->fileNames.push_back(file);
    form->ActionExportToExcel->trigger();
    ASSERT_TRUE(tc.fake->errors().isEmpty()) << tc.fake->texts().join('\n').toStdString();
    QMap<QString, QString> inWorkbook; // the size cell by title
    // The header row is skipped, and only rows by the author "Edge" are kept.
    for (const QStringList& row : Workbook(file).Rows().mid(1))
        if (row.value(0) == "Edge")
            inWorkbook.insert(row.value(1), row.value(2));
    // All the sizes are distinct, so the map holds exactly one entry per edge book.
    ASSERT_EQ(inWorkbook.size(), int(std::size(sizes)));
    // 89 / 1024 is 0.0869, which rounds to 0.09.
    EXPECT_EQ(inWorkbook.value("89"), "0.09");

    // The bucket caption format gets placeholders, so its size text can be compared word for word.
    tc.texts().Set({{"RollOut2Text", "Bucket (%d books, %s MB, %s)"}});
    // Loading the catalogue after the export brings the edge books into the list.
    form->Views->LoadCatalogue();
    const BookTreeModel* list = form->Views->CatalogueModel();
    int compared = 0;
    for (int r = 0; r < list->Count(); ++r) {
        const TBookNode node = list->NodeAt(r);
        if (node.Author != "Edge")
            continue;
        SCOPED_TRACE(node.Title.toStdString() + " KB");
        const QString shown = list->data(list->index(r, ColSize)).toString();
        bool number = false;
        // The sizes are compared as numbers, so "1.5" in the workbook equals "1.50" in the list.
        EXPECT_EQ(inWorkbook.value(node.Title).toDouble(&number), shown.toDouble()) << shown.toStdString();
        // The workbook cell must also parse as a number in the first place.
        EXPECT_TRUE(number) << inWorkbook.value(node.Title).toStdString();
        // With only this book in the bucket, the summary's size is the book's own size.
        form->Views->BucketModel()->SetNodes({node});
        form->Bucket()->UpdateBucketSummary();
        // Edge books have no playing time, so the summary shows 0:00:00.
        EXPECT_EQ(form->SimpleViewBucketRollOut->title(), "Bucket (1 books, " + shown + " MB, 0:00:00)");
        ++compared;
    }
    // Every edge book must have been found in the list and compared.
    EXPECT_EQ(compared, int(std::size(sizes)));
}

TEST_F(StatisticsActionsTest, WorkbooksOpenInLibreOfficeAlsoWhenWrittenUnderARussianLocale)
{
    AddIssues();
    QStringList workbooks;
    // One call exports the catalogue and then the statistics storages page. Each name is queued
    // just before the save dialog that takes it.
    const auto exportBoth = [&](const QString& suffix) {
        workbooks << dir.filePath("catalogue" + suffix + ".xlsx") << dir.filePath("storages" + suffix + ".xlsx");
        // The second-to-last name is the catalogue workbook that was just appended.
        tc.fake->fileNames.push_back(workbooks[workbooks.size() - 2]);
        actions->ActionExportToExcelExecute();
        TStatisticsForm* window = actions->StatisticsForm();
        window->Prepare(statistics);
        // Page 5 is the storages page, the one grouped by Архив and Фонд.
        window->pcStats->setCurrentIndex(5);
        tc.fake->fileNames.push_back(workbooks.last());
        window->bnExportToExcelClick();
    };
    // The first pair is written under the locale the tests start with.
    exportBoth("-c");
    {
        // Only the second pair is written inside this block, under a Russian locale, where
        // decimals use a comma.
        const LocaleGuard russian("ru_RU.UTF-8");
        if (!russian.Ok())
            GTEST_SKIP() << "no ru_RU.UTF-8 locale";
        exportBoth("-ru");
    }
    // No error: each workbook is told as saved.
    for (const QString& text : tc.fake->texts())
        ASSERT_TRUE(text.startsWith("Saved to the file ")) << text.toStdString();

    QString error;
    // The result is text keyed by workbook path, with semicolon-separated cells, one line per row.
    const QMap<QString, QString> csv = LibreOfficeCsv(workbooks, dir.path(), error);
    // Only a missing LibreOffice skips the test; any other conversion failure fails it.
    if (csv.isEmpty() && error.contains("not installed"))
        GTEST_SKIP() << error.toStdString();
    ASSERT_FALSE(csv.isEmpty()) << error.toStdString();

    const QStringList catalogue = csv.value(workbooks[0]).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(catalogue.size(), 3) << csv.value(workbooks[0]).toStdString();
    // Megabytes to two decimals as the list shows them; playing times of a
    // day and more count their hours on.
    EXPECT_TRUE(catalogue[1].endsWith(";15;1:02:05")) << catalogue[1].toStdString();
    // 1.5 MB, and 90061 s shown as 25:01:01, with the hours counted on past 24.
    EXPECT_TRUE(catalogue[2].endsWith(";1.5;25:01:01")) << catalogue[2].toStdString();
    const QStringList storagesCsv = csv.value(workbooks[1]).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(storagesCsv.size(), 4) << csv.value(workbooks[1]).toStdString();
    // Архив had a single issue of the 1024 KB, 90000 s book. That gives 1 MB and 25 h, and the
    // third column is that book's fourth AddStatBook value, 1.
    EXPECT_EQ(storagesCsv[1], "Архив;1;1;1;25");
    // Фонд had two issues each of the 1536 KB and 512 KB books. That is 4096 KB = 4 MB, (5400 +
    // 1800) × 2 s = 4 h, and 10 + 2 + 10 + 2 = 24.
    EXPECT_EQ(storagesCsv[2], "Фонд;4;24;4;4");
    // The totals row adds both storages together: 1 + 4 issues, 1 + 24, 1 + 4 MB and 25 + 4 hours.
    EXPECT_EQ(storagesCsv[3], "Итого;5;25;5;29");
    // The same workbooks whatever the program's locale.
    EXPECT_EQ(csv.value(workbooks[2]), csv.value(workbooks[0]));
    EXPECT_EQ(csv.value(workbooks[3]), csv.value(workbooks[1]));
}
