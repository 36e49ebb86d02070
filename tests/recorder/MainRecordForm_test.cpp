// The recorder's job list as the server, the threads and the librarian meet
// it: the placeholder row, the cell texts against the clock, the row speech,
// the progress bar and closing that only minimizes.

#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "recorder/MainRecordForm.h"
#include "shared/base/Paths.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{

// Expected size texts group digits in threes with this no-break space, so 200000 bytes reads "200"
// + Nbsp + "000".
const QString Nbsp = QString(QChar(0x00A0));

// Builds a job whose drive is derived from the slot, so slot 3 gives "/media/card3/"; fields not
// set here keep their defaults.
TRecordParameters Job(const QString& id, const QString& reader, int slot, int books)
{
    TRecordParameters job;
    job.JobID = id;
    job.ReaderName = reader;
    job.Slot = slot;
    job.Drive = QStringLiteral("/media/card%1/").arg(slot);
    job.BookCount = books;
    return job;
}

// Reads the whole log of the context and gives an empty string when the file cannot be opened, so
// checks on a missing log fail through contains() instead of erroring.
QString ReadLog(const ProgramContext& context)
{
    QFile f(context.Log().FilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class MainRecordFormTest : public ::testing::Test
{
protected:
    // Each test starts from a fresh copy of the shipped language file, so a language switched or
    // keys deleted by an earlier test do not carry over.
    void SetUp() override
    {
        // The language file the programs ship with.
        QDir().mkpath(GetSettingsFolder());
        // QFile::copy does not overwrite an existing file, so the old copy must go first or the
        // copy fails.
        QFile::remove(GetLanguageFilePath());
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZLV_SOURCE_DIR "/data/locals.ini"), GetLanguageFilePath()));
        // QFile::copy keeps the source's permissions; the copy is made writable so tests can
        // switch the language in it and delete keys from it.
        QFile::setPermissions(GetLanguageFilePath(), QFile::ReadOwner | QFile::WriteOwner);
        // The window's placement stays in this test's own folder.
        test.context.WindowStates().FileName = QDir(GetSettingsFolder()).filePath(QStringLiteral("state.ini"));
        // Built only after the language file and the window-state file name are set, so the form
        // sees this test's copies.
        form = std::make_unique<TMainRecordForm>(test.context);
        // The model's clock reads the fixture's now through this, so a test moves time just by
        // assigning now before an update.
        form->Jobs->Clock = [this] { return now; };
    }

    // Text of one cell of the job model, row 0 being the placeholder and job rows following it.
    QString Cell(int row, int column) const { return form->Jobs->CellText(row, column); }

    TestContext test;
    // Milliseconds as a quint32, so it can wrap around; one test sets it just below the wrap on
    // purpose.
    quint32 now = 0;
    std::unique_ptr<TMainRecordForm> form;
};

} // namespace

// The placeholder row is there even with no job, greyed, and cannot be selected or focused.
TEST_F(MainRecordFormTest, WithNoJobOnlyTheGreyPlaceholderRowIsListedAndItTakesNoFocus)
{
    RecordJobModel& jobs = *form->Jobs;
    ASSERT_EQ(jobs.rowCount(), 1);
    EXPECT_EQ(Cell(0, RecordJobModel::colReader), QString::fromUtf8("Задания"));
    // Only the reader column carries the placeholder's caption; every column from the slot on is
    // empty.
    for (int c = RecordJobModel::colSlot; c < RecordJobModel::ColumnCount; ++c)
        EXPECT_EQ(Cell(0, c), QString()) << "column " << c;
    EXPECT_EQ(jobs.data(jobs.index(0, 3), Qt::BackgroundRole).value<QColor>(), QColor(0xC0, 0xC0, 0xC0));
    // Neither selectable nor enabled, so keyboard navigation never lands on the placeholder.
    EXPECT_FALSE(jobs.flags(jobs.index(0, 0)) & (Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    EXPECT_EQ(jobs.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Читатель"));
    EXPECT_EQ(jobs.headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Осталось"));

    // Another language: the headers and the placeholder follow it.
    form->LoadRecorderLanguage(QStringLiteral("English"));
    // After LoadRecorderLanguage the headers and the placeholder caption come from the English
    // section of the same file.
    EXPECT_EQ(jobs.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Reader"));
    EXPECT_EQ(jobs.headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Time left"));
    EXPECT_EQ(Cell(0, RecordJobModel::colReader), QStringLiteral("Tasks"));
}

TEST_F(MainRecordFormTest, AClickOnTheTrayIconTakesOverALanguageSwitchedByAnotherProgram)
{
    RecordJobModel& jobs = *form->Jobs;
    // Only the file changes here; the form keeps showing Russian until the tray click below
    // reloads the language.
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QStringLiteral("English"));
    EXPECT_EQ(jobs.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Слот"));
    form->TrayIconClick();
    EXPECT_EQ(jobs.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Slot"));
    EXPECT_EQ(Cell(0, RecordJobModel::colReader), QStringLiteral("Tasks"));
    EXPECT_TRUE(form->isVisible());
}

// The main program's settings switch the language while the recorder runs:
// the job list that the next recording shows speaks it, without a click.
TEST_F(MainRecordFormTest, ALanguageChosenInTheMainProgramReachesTheJobListByItself)
{
    // Same switch as above, but no click follows: the form must notice the file change itself, so
    // the check polls for up to 5 s.
    RecordJobModel& jobs = *form->Jobs;
    ASSERT_EQ(jobs.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Слот"));
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QStringLiteral("English"));
    EXPECT_TRUE(
        WaitUntil([&] { return jobs.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString() == "Slot"; }, 5000));
    EXPECT_EQ(Cell(0, RecordJobModel::colReader), QStringLiteral("Tasks"));
}

TEST_F(MainRecordFormTest, WhatATrayClickRaisesIsLoggedAndTheRecorderGoesOn)
{
    // Another program switched the language, and the file lacks a header
    // text it cannot take back: its write lock is a folder.
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QStringLiteral("English"));
    // The RecColSlot header text is removed from both language sections, so reloading the language
    // hits a missing key.
    TIniFileW languageFile(GetLanguageFilePath());
    for (const QString& language : {QString::fromUtf8("Русский"), QStringLiteral("English")})
        languageFile.DeleteKey(language, QStringLiteral("RecColSlot"));
    // A folder at the lock's path means a write lock on the language file cannot be taken.
    const QString lock = GetLanguageFilePath() + ".lock";
    QFile::remove(lock);
    ASSERT_TRUE(QDir().mkdir(lock));

    // The failure must be caught inside the click: logged with "Exception: ", the window still
    // shown, and nothing recorded in the fake's error list.
    EXPECT_NO_THROW(form->TrayIconClick());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ReadLog(test.context).contains("Exception: ")) << ReadLog(test.context).toStdString();
    EXPECT_TRUE(test.fake->errors().isEmpty());
    // SetUp does not remove the lock folder, so it must go here or later tests would meet it.
    QDir().rmdir(lock);
}

// Below 1024 the speed stays whole bytes, negatives included; from 1024 on it is divided by 1024
// per step with two decimals, so 1536 gives 1.50 Kb/s and 5·2^30 + 2^29 gives 5.50 Gb/s.
TEST(RecordTexts, SpeedsAndDurationsReadAsDesignedWithTheLocalesSeparator)
{
    // The C locale writes a decimal point and the Russian locale a comma; the digits are the same.
    const QLocale c = QLocale::c();
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    struct Case {
        qint64 speed;
        const char* withPoint;
        const char* withComma;
    };
    const Case cases[] = {
        {0, "0 b/s", "0 b/s"},
        {-5, "-5 b/s", "-5 b/s"},
        {1000, "1000 b/s", "1000 b/s"},
        {1023, "1023 b/s", "1023 b/s"},
        {1024, "1.00 Kb/s", "1,00 Kb/s"},
        {1536, "1.50 Kb/s", "1,50 Kb/s"},
        {3 * 1048576, "3.00 Mb/s", "3,00 Mb/s"},
        {1073741824, "1.00 Gb/s", "1,00 Gb/s"},
        {5LL * 1073741824 + 536870912, "5.50 Gb/s", "5,50 Gb/s"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(FormatSpeed(k.speed, c), QString::fromLatin1(k.withPoint)) << k.speed;
        EXPECT_EQ(FormatSpeed(k.speed, ru), QString::fromLatin1(k.withComma)) << k.speed;
    }
    // Durations are H:MM:SS with unpadded hours: 3725 s = 1 h, 2 min, 5 s, and 36000 s gives
    // "10:00:00".
    EXPECT_EQ(FormatDuration(3725), QStringLiteral("1:02:05"));
    EXPECT_EQ(FormatDuration(0), QStringLiteral("0:00:00"));
    EXPECT_EQ(FormatDuration(59), QStringLiteral("0:00:59"));
    EXPECT_EQ(FormatDuration(36000), QStringLiteral("10:00:00"));
}

// Worked numbers: 1000 of 200000 bytes is 0.5% and shows 0%, 3000 is 1.5% and shows 2%; the speed
// is bytes done per elapsed second, 3000 / 4 s = 750; the time left is bytes left over that speed,
// 197000 / 750 ≈ 262.7 s, which shows as 0:04:23.
TEST_F(MainRecordFormTest, JobCellsFollowTheUpdatesAndTheClock)
{
    struct Case {
        const char* what;
        quint32 elapsedMs;
        qint32 booksDone;
        qint64 total;
        qint64 done;
        QString percent, size, books, speed, remain;
    };
    // The speed in the units of the shipped language file's Russian.
    const Case cases[] = {
        {"a job of no size", 5000, 0, 0, 0, "0", "0", "0 (4)", "0 б/с", ""},
        // The first update may come within the millisecond the job started.
        {"no time passed yet", 0, 0, 1000, 500, "50%", "1" + Nbsp + "000", "0 (4)", "0 б/с", ""},
        {"half a percent rounds to even", 1000, 0, 200000, 1000, "0%", "200" + Nbsp + "000", "0 (4)", "1000 б/с",
         "0:03:19"},
        {"one and a half percent rounds to even", 4000, 1, 200000, 3000, "2%", "200" + Nbsp + "000", "1 (4)", "750 б/с",
         "0:04:23"},
        {"an hour and more left", 1000, 2, 1000 + 3725000, 1000, "0%", "3" + Nbsp + "726" + Nbsp + "000", "2 (4)",
         "1000 б/с", "1:02:05"},
        {"all written", 2000, 4, 1800, 1800, "100%", "1" + Nbsp + "800", "4 (4)", "900 б/с", "0:00:00"},
    };
    // The clock wraps around between the start and now.
    const quint32 start = 0xFFFFFF00u;
    // The job starts at 0xFFFFFF00, so 1000 ms later now is 744; the elapsed time is only right if
    // the model subtracts in unsigned 32-bit arithmetic.
    now = start;
    form->AddRecordingJob(Job(QStringLiteral("{JOB-1}"), QString::fromUtf8("Иванова Анна Сергеевна"), 3, 4));
    ASSERT_EQ(form->Jobs->rowCount(), 2);
    EXPECT_EQ(Cell(1, RecordJobModel::colReader), QString::fromUtf8("Иванова Анна Сергеевна"));
    EXPECT_EQ(Cell(1, RecordJobModel::colSlot), QStringLiteral("3"));
    for (const Case& k : cases) {
        now = start + k.elapsedMs;
        // Updated with the id in lower case, while the job was added as "{JOB-1}": the lookup has
        // to ignore case.
        form->UpdateRecordingJob(QStringLiteral("{job-1}"), k.booksDone, k.total, k.done);
        EXPECT_EQ(Cell(1, RecordJobModel::colProgress), k.percent) << k.what;
        EXPECT_EQ(Cell(1, RecordJobModel::colSize), k.size) << k.what;
        EXPECT_EQ(Cell(1, RecordJobModel::colBookNum), k.books) << k.what;
        EXPECT_EQ(Cell(1, RecordJobModel::colSpeed), k.speed) << k.what;
        EXPECT_EQ(Cell(1, RecordJobModel::colRemain), k.remain) << k.what;
    }
}

TEST_F(MainRecordFormTest, RowsAreFoundByJobIdWithoutRegardToCaseAndUnknownIdsChangeNothing)
{
    form->AddRecordingJob(Job(QStringLiteral("{AAAA}"), QStringLiteral("A"), 1, 1));
    form->AddRecordingJob(Job(QStringLiteral("{BBBB}"), QStringLiteral("B"), 2, 1));
    // Unknown ids are ignored: neither the update nor the remove touches the two jobs or the row
    // count.
    form->UpdateRecordingJob(QStringLiteral("{CCCC}"), 1, 10, 10);
    form->RemoveRecordingJob(QStringLiteral("{CCCC}"));
    ASSERT_EQ(form->Jobs->rowCount(), 3);
    EXPECT_EQ(Cell(1, RecordJobModel::colBookNum), QStringLiteral("0 (1)"));
    EXPECT_EQ(Cell(2, RecordJobModel::colBookNum), QStringLiteral("0 (1)"));

    form->UpdateRecordingJob(QStringLiteral("{bbbb}"), 1, 10, 10);
    EXPECT_EQ(Cell(2, RecordJobModel::colBookNum), QStringLiteral("1 (1)"));
    // Removing the first job moves B up to row 1.
    form->RemoveRecordingJob(QStringLiteral("{aaaa}"));
    ASSERT_EQ(form->Jobs->rowCount(), 2);
    EXPECT_EQ(Cell(1, RecordJobModel::colReader), QStringLiteral("B"));
    form->RemoveRecordingJob(QStringLiteral("{BBBB}"));
    // The placeholder row stays.
    EXPECT_EQ(form->Jobs->rowCount(), 1); // the placeholder stays
}

TEST_F(MainRecordFormTest, AJobRowSpeaksItsPlaceAndEveryColumnAndTheListSaysWhenNoRowIsCurrent)
{
    form->AddRecordingJob(Job(QStringLiteral("{JOB}"), QString::fromUtf8("Петров Пётр Ильич"), 2, 3));
    now = 1000;
    // Started at now 0 and updated at 1000 ms: 500 of 2000 bytes gives 25%, 500 б/с, and 1500 /
    // 500 = 3 s left.
    form->UpdateRecordingJob(QStringLiteral("{JOB}"), 1, 2000, 500);

    // Named by its caption, whatever is current.
    EXPECT_EQ(form->Tree->accessibleName(), QString::fromUtf8("Задания"));
    EXPECT_EQ(form->Tree->accessibleDescription(), QString::fromUtf8("Не выделено"));
    // Read through the model the tree actually shows, not through Jobs.
    QAbstractItemModel* shown = form->Tree->model();
    const QString row = shown->data(shown->index(1, 0), Qt::AccessibleTextRole).toString();
    // The position counts the placeholder, so the job is "2 из 2"; after that come header and
    // value pairs, each followed by a comma.
    EXPECT_EQ(row, QString::fromUtf8("2 из 2,Читатель,Петров Пётр Ильич,Слот,2,Выполнено,25%,Размер,2") + Nbsp +
                       QString::fromUtf8("000,Книг,1 (3),Скорость,500 б/с,Осталось,0:00:03,"));
    // Only the row's first cell carries the row's text.
    EXPECT_NE(shown->data(shown->index(1, 1), Qt::AccessibleTextRole).toString(), row);

    // Once a row is current, the "Не выделено" description is cleared.
    form->Tree->setCurrentIndex(shown->index(1, 0));
    EXPECT_EQ(form->Tree->accessibleName(), QString::fromUtf8("Задания"));
    EXPECT_EQ(form->Tree->accessibleDescription(), QString());
}

TEST_F(MainRecordFormTest, TheProgressColumnDrawsAGreenBarOnlyForAJobWithASize)
{
    form->AddRecordingJob(Job(QStringLiteral("{HALF}"), QStringLiteral("A"), 1, 1));
    form->AddRecordingJob(Job(QStringLiteral("{EMPTY}"), QStringLiteral("B"), 2, 1));
    form->UpdateRecordingJob(QStringLiteral("{HALF}"), 0, 1000, 500);
    form->UpdateRecordingJob(QStringLiteral("{EMPTY}"), 0, 0, 0);
    form->show();

    const QImage image = form->Tree->viewport()->grab().toImage();
    QAbstractItemModel* shown = form->Tree->model();
    // Samples one pixel a row below the top of the cell's 2-pixel-inset rectangle, at the given
    // share of its width, and compares it with 0x008000 green.
    auto greenAt = [&](int row, double share) {
        const QRect cell = form->Tree->visualRect(shown->index(row, RecordJobModel::colProgress));
        const QRect bar = cell.adjusted(2, 2, -2, -2);
        return image.pixelColor(bar.left() + int(bar.width() * share), bar.top() + 1) == QColor(0x00, 0x80, 0x00);
    };
    // Away from the centred percent text.
    EXPECT_TRUE(greenAt(1, 0.05));
    EXPECT_TRUE(greenAt(1, 0.3));
    EXPECT_FALSE(greenAt(1, 0.8));
    EXPECT_FALSE(greenAt(2, 0.05));
    EXPECT_FALSE(greenAt(2, 0.3));
}

TEST_F(MainRecordFormTest, ClosingOnlyMinimizesAndTheExitCommandEndsTheWindow)
{
    // On the offscreen platform there is no tray, so minimizing keeps the window on the task bar
    // and visible.
    ASSERT_FALSE(form->HasTray()); // offscreen: no notification area
    QSignalSpy exiting(form.get(), &TMainRecordForm::Exiting);
    // Keeps the first activation from minimizing the window, so the minimizing seen below can only
    // come from the close.
    form->StartInTray = false; // only the close may minimize it here
    form->show();
    form->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return form->isActiveWindow(); }, 5000));
    EXPECT_FALSE(form->isMinimized());
    // The close is refused: the window is minimized instead, Exiting is not emitted, and
    // "Finishing program" is not logged.
    EXPECT_FALSE(form->close());
    ASSERT_TRUE(WaitUntil([&] { return form->isMinimized(); }, 5000));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(exiting.count(), 0);
    EXPECT_FALSE(ReadLog(test.context).contains(QStringLiteral("Finishing program")));

    // Only RequestExit ends the window: it hides the window, emits Exiting once and logs
    // "Finishing program".
    form->RequestExit();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(exiting.count(), 1);
    const QString log = ReadLog(test.context);
    EXPECT_TRUE(log.contains(QStringLiteral("START")));
    EXPECT_TRUE(log.contains(QStringLiteral("Finishing program")));
    // Destroying the form writes the final "EXIT" line to the log.
    form.reset();
    EXPECT_TRUE(ReadLog(test.context).endsWith(QStringLiteral("EXIT\n")));
}

// Widths set before the first show, as from a saved state, are replaced on the first activation by
// 250 for column 0 and 100 for column 6, and the window is minimized.
TEST_F(MainRecordFormTest, TheFirstActivationPutsTheWindowAsideWithTheDesignedColumnWidths)
{
    form->Tree->setColumnWidth(0, 99); // as the state file had it
    form->Tree->setColumnWidth(6, 7);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return form->isMinimized(); }, 5000));
    EXPECT_TRUE(form->isVisible()); // no tray here: still on the task bar
    EXPECT_EQ(form->Tree->columnWidth(0), 250);
    EXPECT_EQ(form->Tree->columnWidth(6), 100);
}
