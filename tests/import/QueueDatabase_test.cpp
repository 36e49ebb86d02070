/*
 * Exercises the import queue file end to end: creating and upgrading it, adding books through
 * optional validators and column fillers, moving finished files into Done rows, reporting
 * progress, taking FTP tasks, the list commands, deletions and the start-up sweep of task folders.
 * The QueueTest fixture gives each test a storage, a fresh upgraded queue file and hooks that
 * record log lines, size-change notices and stop requests. Every step opens a new QueueDatabase
 * through Queue(), so the only state linking calls is the file on disk. Results are checked
 * through the queue API and through raw SQL via Value().
 */
#include "ImportCatalogue.h"
#include "QueueDatabase.h"

#include "common/CatalogueTestUtils.h"

#include "shared/base/GuidUtils.h"
#include "shared/db/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

// Two fixed GUIDs that differ only in their second group; several tests pass them through
// toLower() to show that GUID matching ignores case.
const QString BookGuid = QStringLiteral("{6F1D4C2A-1111-4A4B-9C9D-0123456789AB}");
const QString OtherGuid = QStringLiteral("{6F1D4C2A-2222-4A4B-9C9D-0123456789AB}");

// The parent folders are made first, since opening the file does not create them; ASSERT_TRUE
// needs a void function, which is why this helper returns nothing.
void MakeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds one storage named Fund and a queue file under its Import/host/ folder. The hooks append
// to the fixture's own members, so a test can read back what was logged, how many size changes
// were announced and which GUIDs were asked to stop.
class QueueTest : public ::testing::Test
{
protected:
    QueueTest()
    {
        // Tests append names such as "Import/keep.txt" straight onto Storage, so it is used as a
        // folder path that ends in a separator.
        Storage = Storages.Add(QStringLiteral("Fund"));
        // Creating comes before upgrading: CreateQueueDatabase returns the file path and
        // UpgradeQueueTables then adds the later columns, as the QueueFile tests check.
        Path = CreateQueueDatabase(Storages.Path() + QStringLiteral("/Import/host/"));
        UpgradeQueueTables(Path);
        // The lambdas capture this, so they are valid only while the fixture lives; the threaded
        // test builds QueueDatabase(Path) without these hooks.
        Hooks.Log = [this](const QString& line) { LogLines.append(line); };
        Hooks.PendingSizesChanged = [this] { ++SizeChanges; };
        Hooks.StopTask = [this](const QString& guid) { Stopped.append(guid); };
    }

    // A new object per call means nothing held in one QueueDatabase can carry into the next step;
    // each call sees only what earlier calls wrote to the file.
    QueueDatabase Queue() { return QueueDatabase(Path, Hooks); }

    // A book of Files analysed files in the source folder "src".
    QueueTaskData Book(int files, const QString& guid = {})
    {
        // Sizes grow with the file count, 2048 bytes and 60 seconds per file, so Book(2) has
        // TotalSize 4096. An empty guid leaves the queue to generate one, as the first add in
        // DefaultFillerQueuesTheAnalysedBookLast shows.
        QueueTaskData data;
        data.BasePath = Storage;
        data.BookInfo.Title = QStringLiteral("Title");
        data.BookInfo.Announcer = QStringLiteral("Reader");
        data.BookInfo.GUID = guid;
        data.BookInfo.TotalSize = 2048 * files;
        data.BookInfo.TotalSeconds = 60 * files;
        for (int i = 1; i <= files; ++i)
            data.BookInfo.Files.append(Mp3FileEntry{Source(i), false});
        return data;
    }
    // Numbered from 1 under Storages.Path()/src; no test here creates these files, so queueing and
    // moving lines never read them.
    QString Source(int i) const { return Storages.Path() + QStringLiteral("/src/%1.mp3").arg(i); }

    // Opens its own connection for each query, so it reads what earlier QueueDatabase objects
    // committed to the file.
    QVariant Value(const QString& sql, const QVariantList& values = {})
    {
        Database db(Path);
        return db.QueryValue(sql, values);
    }

    TestStorages Storages;
    QString Storage;
    QString Path;
    QueueHooks Hooks;
    QStringList LogLines;
    // Counted by the PendingSizesChanged hook; tests reset it to 0 right before the action they
    // measure.
    int SizeChanges = 0;
    QStringList Stopped;
};

// -- creation and upgrade ----------------------------------------------------

TEST(QueueFile, OldFileGetsEveryMissingColumnAndASecondUpgradeChangesNothing)
{
    // A fresh file is made, then three tables are replaced with older, narrower definitions plus
    // one row, so the upgrade has to add columns to tables that already hold data.
    QTemporaryDir dir;
    const QString path = dir.path() + "/import.mdb";
    {
        // The shape of a queue file from before the later columns.
        Database db(CreateQueueDatabase(dir.path()));
        db.Execute("DROP TABLE Queue");
        db.Execute("DROP TABLE Done");
        db.Execute("DROP TABLE FtpServers");
        db.Execute("CREATE TABLE Queue (ID INTEGER PRIMARY KEY AUTOINCREMENT, GUID TEXT(50), Title TEXT(255), "
                   "Author TEXT(255), BookSize INTEGER, Progress INTEGER, ErrorString TEXT, FileList TEXT)");
        db.Execute("CREATE TABLE Done (ID INTEGER PRIMARY KEY AUTOINCREMENT, GUID TEXT(50), Title TEXT(255), "
                   "Author TEXT(255), BookSize INTEGER, Progress INTEGER, ErrorString TEXT, FileList TEXT, "
                   "PercentDone INTEGER)");
        // This row shows the upgrade keeps existing data instead of recreating Queue.
        db.Execute("INSERT INTO Queue (GUID, Title) VALUES ('{A}', 'kept')");
    }
    // The block above has already destroyed its Database, so the old-shape file is closed before
    // the upgrade opens it.
    UpgradeQueueTables(path);

    Database db(path);
    for (const char* column :
         {"Priority", "FtpBookID", "FtpServerID", "BasePath", "PreviewFile", "SubTitle", "RecordSource",
          "BookPrintInfo", "AddDate", "RecordDirection", "ExportBookID", "ExportFileName"})
        EXPECT_TRUE(db.HasColumn("Queue", column)) << column;
    for (const char* column : {"BasePath", "SubTitle", "AddDate", "ExportFileName", "PercentDone"})
        EXPECT_TRUE(db.HasColumn("Done", column)) << column;
    EXPECT_TRUE(db.HasColumn("FtpServers", "PassiveMode"));
    EXPECT_EQ(db.QueryValue("SELECT Title FROM Queue").toString(), "kept");

    // sqlite_master holds each table's CREATE statement, so joining them catches any column added
    // or table rebuilt by the second upgrade.
    const QVariant schema = db.QueryValue("SELECT group_concat(sql, ';') FROM sqlite_master");
    UpgradeQueueTables(path);
    EXPECT_EQ(db.QueryValue("SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
}

TEST(QueueFile, CreationCopiesTheTemplateOnceAndKeepsAnExistingFile)
{
    // The folder a/b does not exist yet, so the first call must create nested folders and name the
    // file import.mdb.
    QTemporaryDir dir;
    const QString folder = dir.path() + "/a/b/";
    const QString path = CreateQueueDatabase(folder);
    EXPECT_EQ(path, folder + "import.mdb");
    // A row written between the two calls would vanish if the second call copied the template
    // again; the count of 1 shows the file was kept.
    Database(path).Execute("INSERT INTO Queue (GUID) VALUES ('{A}')");
    EXPECT_EQ(CreateQueueDatabase(folder), path);
    EXPECT_EQ(Database(path).QueryValue("SELECT count(*) FROM Queue").toInt(), 1);
}

// -- adding tasks ---------------------------------------------------------------

TEST_F(QueueTest, DefaultFillerQueuesTheAnalysedBookLast)
{
    // The first book has no GUID, so the queue makes a valid one; the second keeps BookGuid as
    // given.
    const AddToQueueResult first = Queue().AddToQueue(Book(2));
    const AddToQueueResult second = Queue().AddToQueue(Book(1, BookGuid));
    ASSERT_EQ(first.Outcome, AddToQueueOutcome::Added);
    ASSERT_EQ(second.Outcome, AddToQueueOutcome::Added);
    EXPECT_TRUE(IsValidGuid(first.GUID)) << first.GUID.toStdString();
    EXPECT_EQ(second.GUID, BookGuid);

    Database db(Path);
    const Recordset row = db.Select("SELECT * FROM Queue WHERE ID = ?", {first.ID});
    // With the default filler Priority equals the row ID, so a later add sorts after an earlier
    // one and ReadNextLocalTask returns the first book.
    EXPECT_EQ(row.GetInt64(0, "Priority"), first.ID);
    EXPECT_EQ(row.GetText(0, "GUID"), first.GUID);
    EXPECT_EQ(row.GetText(0, "BasePath"), Storage);
    // FileList holds one queue line per file joined by CRLF, while the task read back later gives
    // plain paths in Lines.
    EXPECT_EQ(row.GetText(0, "FileList"), QueueLineFromPath(Source(1)) + "\r\n" + QueueLineFromPath(Source(2)));
    EXPECT_EQ(row.GetInt64(0, "BookSize"), 4096);
    EXPECT_EQ(row.GetInt64(0, "File_num"), 2);
    // 4096 bytes over 1024 gives Total_size_KB 4; File_num is the two files.
    EXPECT_EQ(row.GetInt64(0, "Total_size_KB"), 4);
    EXPECT_EQ(row.GetText(0, "Author"), "Reader");
    // Both Author and Announcer come from BookInfo.Announcer.
    EXPECT_EQ(row.GetText(0, "Announcer"), "Reader");
    EXPECT_TRUE(row.IsNull(0, "ErrorString"));
    EXPECT_TRUE(row.IsNull(0, "RecordDirection"));
    EXPECT_TRUE(LogLines.contains("Added to queue: Title, Reader"));
    // One size-change notice per successful add, two in all.
    EXPECT_EQ(SizeChanges, 2);

    const std::optional<QueueTask> task = Queue().ReadNextLocalTask();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->Book.GUID, first.GUID);
    EXPECT_EQ(task->Lines, QStringList({Source(1), Source(2)}));
    EXPECT_EQ(task->TaskSize, 4096);
}

TEST_F(QueueTest, RefusedBooksLeaveNothingQueued)
{
    ASSERT_EQ(Queue().AddToQueue(Book(1, BookGuid)).Outcome, AddToQueueOutcome::Added);
    int validatorCalls = 0;
    // The comma expression counts the call and still returns true; the count must stay 0 because
    // every case here is refused before the validator runs or by a different validator.
    const QueueValidator counting = [&](BookEditRecord&) { return ++validatorCalls, true; };
    // Each case tries an add that must be refused, and after each the Queue table must still hold
    // only the one row added above.
    const struct {
        const char* name;
        std::function<AddToQueueOutcome()> add;
        AddToQueueOutcome expected;
    } cases[] = {
        {"validator says no",
         [&] { return Queue().AddToQueue(Book(1), [](BookEditRecord&) { return false; }).Outcome; },
         AddToQueueOutcome::Rejected},
        {"GUID queued, other case", [&] { return Queue().AddToQueue(Book(1, BookGuid.toLower()), counting).Outcome; },
         AddToQueueOutcome::AlreadyQueued},
        {"validator gives a queued GUID",
         [&] {
             return Queue()
                 .AddToQueue(Book(1),
                             [](BookEditRecord& row) {
                                 row.SetValue("GUID", BookGuid);
                                 return true;
                             })
                 .Outcome;
         },
         AddToQueueOutcome::AlreadyQueued},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.add(), c.expected) << c.name;
        EXPECT_EQ(Value("SELECT count(*) FROM Queue").toInt(), 1) << c.name;
    }
    // A queued GUID is refused before the validator asks the user.
    EXPECT_EQ(validatorCalls, 0);

    // A throwing filler or validator makes AddToQueue throw, and the row count afterwards shows
    // nothing was inserted.
    const QueueFiller throwingFiller = [](const QString&, ColumnKind, const QueueTaskData&) -> QVariant {
        throw ZelvorError("filler");
    };
    EXPECT_THROW(Queue().AddToQueue(Book(1), {}, throwingFiller), ZelvorError);
    EXPECT_THROW(Queue().AddToQueue(Book(1), [](BookEditRecord&) -> bool { throw ZelvorError("validator"); }),
                 ZelvorError);
    // A GUID that would name a folder outside the import folder.
    EXPECT_THROW(Queue().AddToQueue(Book(1, "../../escape")), EExtraInfoException);
    EXPECT_EQ(Value("SELECT count(*) FROM Queue").toInt(), 1);
}

TEST_F(QueueTest, ABookFinishedBeforeMayBeQueuedAgain)
{
    // Two Done rows for the GUID: one finished (PercentDone 100) and one unfinished with a file
    // list.
    Database(Path).Execute("INSERT INTO Done (GUID, PercentDone) VALUES (?, 100)", {BookGuid});
    // And a Done row whose task has gone without finishing.
    Database(Path).Execute("INSERT INTO Done (GUID, FileList) VALUES (?, '/old/0001.mp3')", {BookGuid});
    // After the add one Done row is left and there is no file list to resume from, so the new run
    // starts with an empty list.
    EXPECT_EQ(Queue().AddToQueue(Book(1, BookGuid)).Outcome, AddToQueueOutcome::Added);
    EXPECT_TRUE(Queue().ReadDoneFileList(BookGuid).isEmpty());
    EXPECT_EQ(Value("SELECT count(*) FROM Done").toInt(), 1);
}

TEST_F(QueueTest, TwoProgramsQueueingOneBookAtOnceQueueItOnce)
{
    // Both pass the first check, then meet in the validator (where a user
    // would be asked), so only the check inside the transaction can refuse.
    std::mutex mutex;
    // A meeting point for the two adds: each validator raises waiting, wakes the other and waits
    // up to ten seconds for both to arrive. wait_for with a predicate returns false on timeout,
    // which would make that add refused and show up in the outcome counts.
    std::condition_variable arrived;
    int waiting = 0;
    const QueueValidator meet = [&](BookEditRecord&) {
        std::unique_lock lock(mutex);
        ++waiting;
        arrived.notify_all();
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == 2; });
    };
    AddToQueueOutcome outcomes[2];
    const QueueTaskData data = Book(1, BookGuid);
    // Both adds use QueueDatabase(Path) without hooks, so neither thread appends to the fixture's
    // lists.
    std::thread other([&] { outcomes[1] = QueueDatabase(Path).AddToQueue(data, meet).Outcome; });
    outcomes[0] = QueueDatabase(Path).AddToQueue(data, meet).Outcome;
    other.join();

    EXPECT_EQ(waiting, 2);
    // Exactly one add wins and the other sees the first add's row inside its transaction.
    EXPECT_EQ(std::count(std::begin(outcomes), std::end(outcomes), AddToQueueOutcome::Added), 1);
    EXPECT_EQ(std::count(std::begin(outcomes), std::end(outcomes), AddToQueueOutcome::AlreadyQueued), 1);
    EXPECT_EQ(Value("SELECT count(*) FROM Queue").toInt(), 1);
}

TEST_F(QueueTest, OutsideInputSetsOnlyCatalogueColumns)
{
    // A source that answers every column it is asked for from a hostile file.
    QStringList asked;
    // Records every column name it is asked to fill, returns BookGuid for GUID, a text value for
    // Text and Memo columns and 1 for any other kind.
    const QueueFiller hostile = [&](const QString& column, ColumnKind kind, const QueueTaskData&) -> QVariant {
        asked.append(column);
        if (column.compare("GUID", Qt::CaseInsensitive) == 0)
            return BookGuid;
        return kind == ColumnKind::Text || kind == ColumnKind::Memo ? QVariant("/etc/passwd") : QVariant(1);
    };
    // Starts true so that a validator that is never called also fails the check below.
    bool sawQueueColumns = true;
    // The record handed to the validator must hold none of the queue-only columns, and setting one
    // of them must throw.
    const QueueValidator validator = [&](BookEditRecord& row) {
        sawQueueColumns = row.FieldIndex("FileList") >= 0 || row.FieldIndex("RecordDirection") >= 0 ||
                          row.FieldIndex("BasePath") >= 0 || row.FieldIndex("ExportFileName") >= 0;
        EXPECT_THROW(row.SetValue("RecordDirection", 1), EExtraInfoException);
        return true;
    };
    ASSERT_EQ(Queue().AddToQueue(Book(1), validator, hostile).Outcome, AddToQueueOutcome::Added);

    // Every column the filler was asked about must be a catalogue column; Title in the list shows
    // the filler was really used.
    for (const QString& column : asked)
        EXPECT_TRUE(IsQueueCatalogueColumn(column)) << column.toStdString();
    EXPECT_TRUE(asked.contains("Title"));
    EXPECT_FALSE(sawQueueColumns);
    Database db(Path);
    const Recordset row = db.Select("SELECT * FROM Queue");
    // Title takes the filler's value, while BasePath and FileList come from the task data and the
    // queue-only columns stay NULL.
    EXPECT_EQ(row.GetText(0, "Title"), "/etc/passwd");
    EXPECT_EQ(row.GetText(0, "BasePath"), Storage);
    EXPECT_EQ(row.GetText(0, "FileList"), QueueLineFromPath(Source(1)));
    for (const char* column : {"RecordDirection", "ExportFileName", "ExportBookID", "ErrorString", "PreviewFile",
                               "FtpBookID", "FtpServerID", "Progress"})
        EXPECT_TRUE(row.IsNull(0, column)) << column;
    // Priority still follows the default rule of equalling ID.
    EXPECT_EQ(row.GetInt64(0, "Priority"), row.GetInt64(0, "ID"));
}

// -- running a task ----------------------------------------------------------

TEST_F(QueueTest, FilesMoveToDoneOneByOneUntilTheTaskIsFinished)
{
    ASSERT_EQ(Queue().AddToQueue(Book(5, BookGuid)).Outcome, AddToQueueOutcome::Added);
    std::optional<QueueTask> task = Queue().ReadNextLocalTask();
    ASSERT_TRUE(task);
    // The task's work folder comes from the storage and GUID; targets are named 0001.mp3 to
    // 0003.mp3.
    const QString work = GetTaskWorkFolder(Storage, BookGuid);
    QStringList targets;
    for (int i = 1; i <= 3; ++i) {
        targets.append(work + QStringLiteral("000%1.mp3").arg(i));
        // Each loop moves one source line into Done, then reports cumulative progress of 2048 × i
        // bytes.
        Queue().MoveFileToDone(*task, task->Lines.at(i - 1), targets.last());
        Queue().UpdateProgress(BookGuid, 0, 2048 * i);
    }
    EXPECT_TRUE(LogLines.contains("MoveFileToDone Finish"));

    // Interrupted here: the task resumes with the last two sources.
    task = Queue().ReadNextLocalTask();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->Lines, QStringList({Source(4), Source(5)}));
    EXPECT_EQ(task->DoneBytes, 3 * 2048);
    EXPECT_EQ(task->TaskSize, 5 * 2048);
    EXPECT_EQ(Queue().ReadDoneFileList(BookGuid), targets);
    // A lowercase GUID still finds the Done row.
    const std::optional<TBookData> done = Queue().ReadDoneBook(BookGuid.toLower());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->Title, "Title");
    EXPECT_EQ(done->BasePath, Storage);
    EXPECT_EQ(Value("SELECT BookSize FROM Done").toLongLong(), 5 * 2048);

    // Finishing sets PercentDone to 100 and ends the task: no next task, and a finished Done row
    // yields neither a book nor a file list.
    Queue().FinishDoneRow(*task);
    EXPECT_FALSE(Queue().ReadNextLocalTask());
    EXPECT_EQ(Value("SELECT PercentDone FROM Done").toInt(), 100);
    EXPECT_FALSE(Queue().ReadDoneBook(BookGuid));
    EXPECT_TRUE(Queue().ReadDoneFileList(BookGuid).isEmpty());
}

// A batch is recorded in one transaction that reads and writes each list
// once: every written file must still take exactly one source line, also
// when a book lists one file twice.
TEST_F(QueueTest, BatchesOfFilesMoveToDoneTogether)
{
    QueueTaskData data = Book(4, BookGuid);
    // Source(1) is inserted at index 1, giving the list 1, 1, 2, 3, 4.
    data.BookInfo.Files.insert(1, Mp3FileEntry{Source(1), false}); // 1, 1, 2, 3, 4
    ASSERT_EQ(Queue().AddToQueue(data).Outcome, AddToQueueOutcome::Added);
    const QueueTask task = *Queue().ReadNextLocalTask();
    const QString work = GetTaskWorkFolder(Storage, BookGuid);
    const QStringList targets = {work + "0001.mp3", work + "0002.mp3", work + "0003.mp3"};

    // Both pairs name the same first line; each written file takes one line, so both copies of
    // Source(1) leave the list, and 4096 becomes DoneBytes.
    Queue().MoveFilesToDone(task, {{task.Lines.at(0), targets[0]}, {task.Lines.at(1), targets[1]}}, 4096);
    EXPECT_EQ(Queue().ReadNextLocalTask()->Lines, QStringList({Source(2), Source(3), Source(4)}));
    EXPECT_EQ(Queue().ReadNextLocalTask()->DoneBytes, 4096);
    // A source line in the Windows form names the same file.
    Queue().MoveFilesToDone(task, {{QueueLineFromPath(Source(3)), targets[2]}});

    const std::optional<QueueTask> resumed = Queue().ReadNextLocalTask();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->Lines, QStringList({Source(2), Source(4)}));
    EXPECT_EQ(resumed->DoneBytes, 4096);
    // The Done list keeps the write order across both batches, all in one Done row.
    EXPECT_EQ(Queue().ReadDoneFileList(BookGuid), targets);
    EXPECT_EQ(Value("SELECT count(*) FROM Done").toInt(), 1);
    // Two batches give two entries in the log, not one per file.
    EXPECT_EQ(LogLines.filter("Query.RecordCount").size(), 2);
}

TEST_F(QueueTest, ASecondRunOfAGuidNeverTouchesTheFinishedDoneRow)
{
    // A finished Done row for the same GUID, whose file list names the first target the new run
    // will also use.
    const QString oldTarget = GetTaskWorkFolder(Storage, BookGuid) + "0001.mp3";
    Database(Path).Execute("INSERT INTO Done (GUID, Title, FileList, PercentDone) VALUES (?, 'old', ?, 100)",
                           {BookGuid, QueueLineFromPath(oldTarget)});
    ASSERT_EQ(Queue().AddToQueue(Book(2, BookGuid)).Outcome, AddToQueueOutcome::Added);
    const QueueTask task = *Queue().ReadNextLocalTask();

    // The new run numbers its files from scratch.
    EXPECT_TRUE(Queue().ReadDoneFileList(BookGuid).isEmpty());
    EXPECT_FALSE(Queue().ReadDoneBook(BookGuid));
    const QString target = GetTaskWorkFolder(Storage, BookGuid) + "0001.mp3";
    Queue().MoveFileToDone(task, task.Lines.at(0), target);
    // Only the new, unfinished row takes the size; the old row's Total_size_KB stays NULL.
    Queue().SetDoneTotalSizeKB(BookGuid, 77);
    EXPECT_EQ(Queue().ReadDoneFileList(BookGuid), QStringList{target});
    EXPECT_EQ(Queue().ReadDoneBook(BookGuid)->Title, "Title");
    Queue().FinishDoneRow(task);

    Database db(Path);
    // Finishing the second run leaves two finished rows for the one GUID.
    EXPECT_EQ(db.QueryValue("SELECT count(*) FROM Done WHERE PercentDone = 100").toInt(), 2);
    EXPECT_EQ(db.QueryValue("SELECT Total_size_KB FROM Done WHERE Title = 'old'"), QVariant());
    EXPECT_EQ(db.QueryValue("SELECT Total_size_KB FROM Done WHERE Title = 'Title'").toInt(), 77);
}

TEST(QueueLines, EveryPathComesBackAsItWasAndLinesWrittenBeforeStayReadable)
{
    // Paths with backslashes inside folder or file names must come back unchanged, so the line
    // form keeps them apart from separators.
    for (const QString& path : {QStringLiteral("/srv/books/01.mp3"), QStringLiteral("/srv/a\\b/01.mp3"),
                                QStringLiteral("/srv/books/a\\b.mp3"), QStringLiteral("/srv/\\\\x\\/y\\.mp3")})
        EXPECT_EQ(PathFromQueueLine(QueueLineFromPath(path)), path) << path.toStdString();
    // Absolute and storage-relative lines in the Windows form.
    EXPECT_EQ(PathFromQueueLine(QStringLiteral("\\srv\\books\\01.mp3")), QStringLiteral("/srv/books/01.mp3"));
    EXPECT_EQ(PathFromQueueLine(QStringLiteral("12\\0001.mp3")), QStringLiteral("12/0001.mp3"));
}

TEST_F(QueueTest, ProgressKeepsTheBookSizeUnlessOneIsGiven)
{
    Queue().AddToQueue(Book(2, BookGuid));
    // A size of 0 leaves BookSize at 4096.
    Queue().UpdateProgress(BookGuid, 0, 100);
    EXPECT_EQ(Value("SELECT BookSize FROM Queue").toLongLong(), 4096);
    // A nonzero size replaces BookSize; 5 << 32 is 21474836480, so values past 32 bits must be
    // stored whole, and the lowercase GUID still matches.
    Queue().UpdateProgress(BookGuid.toLower(), qint64(5) << 32, qint64(3) << 32);
    EXPECT_EQ(Value("SELECT BookSize FROM Queue").toLongLong(), qint64(5) << 32);
    EXPECT_EQ(Value("SELECT Progress FROM Queue").toLongLong(), qint64(3) << 32);
}

TEST_F(QueueTest, AFileOfATaskDeletedMeanwhileIsAnError)
{
    Queue().AddToQueue(Book(2, BookGuid));
    const QueueTask task = *Queue().ReadNextLocalTask();
    // Deleting the task's rows between reading the task and moving a file makes the move throw and
    // add no Done row.
    Queue().DeleteTaskData(BookGuid, Storage);
    EXPECT_THROW(Queue().MoveFileToDone(task, task.Lines.at(0), "/x/0001.mp3"), EExtraInfoException);
    EXPECT_EQ(Value("SELECT count(*) FROM Done").toInt(), 0);
}

TEST_F(QueueTest, AnFtpBookIsTakenPerServerAndFinishedInOneStep)
{
    // An FTP book with no files, server 2, book 42 and BookSize 100 × 1024 = 102400.
    QueueTaskData ftp = Book(0, OtherGuid);
    ftp.FtpServerID = 2;
    ftp.FtpBookID = 42;
    ftp.FileList = QStringList();
    ftp.BookSize = 100 * 1024;
    Queue().AddToQueue(ftp);
    Queue().AddToQueue(Book(1, BookGuid));

    // Server 1 has no book, and server 2's task takes its TaskSize from BookSize; the local reader
    // skips the FTP row although it was added first.
    EXPECT_FALSE(Queue().ReadNextFtpTask(1));
    const std::optional<QueueTask> task = Queue().ReadNextFtpTask(2);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->Book.GUID, OtherGuid);
    EXPECT_EQ(task->TaskSize, 100 * 1024);
    EXPECT_EQ(Queue().ReadNextLocalTask()->Book.GUID, BookGuid);

    // Finishing moves the FTP book straight into Done with PercentDone 100 and its BookSize.
    Queue().FinishFtpTask(OtherGuid);
    EXPECT_EQ(Queue().GetQueueGUIDs(), QStringList{BookGuid});
    EXPECT_EQ(Value("SELECT PercentDone FROM Done WHERE GUID = ?", {OtherGuid}).toInt(), 100);
    EXPECT_EQ(Value("SELECT BookSize FROM Done WHERE GUID = ?", {OtherGuid}).toInt(), 100 * 1024);
    // A local task is no FTP book to finish.
    EXPECT_THROW(Queue().FinishFtpTask(BookGuid), EExtraInfoException);
    EXPECT_EQ(Queue().GetQueueGUIDs(), QStringList{BookGuid});
}

// -- list commands -------------------------------------------------------------

TEST_F(QueueTest, FailedAndFtpTasksAreSkippedUntilResumed)
{
    Queue().AddToQueue(Book(1, BookGuid));
    QueueTaskData ftp = Book(1, OtherGuid);
    ftp.FtpBookID = 42;
    ftp.FtpServerID = 1;
    Queue().AddToQueue(ftp);
    EXPECT_EQ(Value("SELECT FtpBookID FROM Queue WHERE GUID = ?", {OtherGuid}).toInt(), 42);

    // Quotes of both kinds are stored unchanged.
    Queue().SetTaskError(BookGuid, "broken \"file\" 'x'");
    EXPECT_EQ(Value("SELECT ErrorString FROM Queue WHERE GUID = ?", {BookGuid}).toString(), "broken \"file\" 'x'");
    // The failed task is skipped and the other task is an FTP one, so there is no local task.
    EXPECT_FALSE(Queue().ReadNextLocalTask());
    // Resuming with the lowercase GUID clears the error, so the task is read again.
    Queue().ResumeTask(BookGuid.toLower());
    ASSERT_TRUE(Queue().ReadNextLocalTask());
    EXPECT_EQ(Queue().ReadNextLocalTask()->Book.GUID, BookGuid);
}

TEST_F(QueueTest, SwapPriorityChangesTheOrderAndIgnoresMissingRows)
{
    Queue().AddToQueue(Book(1, BookGuid));
    Queue().AddToQueue(Book(1, OtherGuid));
    EXPECT_EQ(Queue().ReadNextLocalTask()->Book.GUID, BookGuid);
    // Swapping exchanges priorities, so the second book is now read first.
    Queue().SwapPriority(BookGuid, OtherGuid);
    EXPECT_EQ(Queue().ReadNextLocalTask()->Book.GUID, OtherGuid);
    // A GUID that names no row leaves the order as it was, in either position.
    Queue().SwapPriority(OtherGuid, NullGuidString);
    Queue().SwapPriority(NullGuidString, OtherGuid);
    EXPECT_EQ(Queue().ReadNextLocalTask()->Book.GUID, OtherGuid);
    // GetQueueGUIDs still lists BookGuid first after the swap, so its order is not the priority
    // order.
    EXPECT_EQ(Queue().GetQueueGUIDs(), QStringList({BookGuid, OtherGuid}));
}

TEST_F(QueueTest, DeleteTaskRemovesRowsAndWorkFolderAndAsksTheEngineToStop)
{
    Queue().AddToQueue(Book(2, BookGuid));
    const QueueTask task = *Queue().ReadNextLocalTask();
    const QString work = GetTaskWorkFolder(Storage, BookGuid);
    // Real files give the work folders something to delete or keep; the other task's folder must
    // survive.
    MakeFile(work + "0001.mp3");
    Queue().MoveFileToDone(task, task.Lines.at(0), work + "0001.mp3");
    MakeFile(GetTaskWorkFolder(Storage, OtherGuid) + "0001.mp3");

    // Reset so the count covers only the delete.
    SizeChanges = 0;
    // Deleting asks the engine to stop this GUID, announces one size change and removes the Queue
    // and Done rows and the work folder.
    Queue().DeleteTask(BookGuid, Storage);
    EXPECT_EQ(Stopped, QStringList{BookGuid});
    EXPECT_EQ(SizeChanges, 1);
    EXPECT_EQ(Value("SELECT count(*) FROM Queue").toInt() + Value("SELECT count(*) FROM Done").toInt(), 0);
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_TRUE(QFileInfo::exists(GetTaskWorkFolder(Storage, OtherGuid) + "0001.mp3"));
}

TEST_F(QueueTest, AGuidThatNamesNoTaskFolderNeverDeletesAFolder)
{
    const QString sibling = GetTaskWorkFolder(Storage, OtherGuid) + "0001.mp3";
    MakeFile(sibling);
    MakeFile(Storage + "Import/keep.txt");
    // Failed rows without a usable GUID, as a damaged file or a peer may leave them.
    Database(Path).Execute("INSERT INTO Queue (GUID, BasePath, ErrorString) VALUES ('', ?, 'e'), (NULL, ?, 'e'), "
                           "('..', ?, 'e')",
                           {Storage, Storage, Storage});
    Queue().DeleteAllDone();
    EXPECT_EQ(Value("SELECT count(*) FROM Queue").toInt(), 1); // the NULL GUID names no row to delete
    // Each unusable GUID goes to both deletes, DeleteTask with an empty storage; none may remove a
    // folder.
    for (const QString& guid : {QString(), QString(""), QString(".."), QString("."), QString("a/../..")}) {
        Queue().DeleteTaskData(guid, Storage);
        Queue().DeleteTask(guid, "");
    }
    // The sibling task folder, a loose file in Import and the books database all remain.
    EXPECT_TRUE(QFileInfo::exists(sibling));
    EXPECT_TRUE(QFileInfo::exists(Storage + "Import/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(Storage + BooksDatabaseFileName));
    // An empty GUID or an empty storage makes GetTaskWorkFolder throw, so neither can name a
    // folder.
    EXPECT_THROW(GetTaskWorkFolder(Storage, ""), EExtraInfoException);
    EXPECT_THROW(GetTaskWorkFolder("", BookGuid), EExtraInfoException);
}

TEST_F(QueueTest, DeleteAllDoneRemovesFinishedAndFailedTasksOnly)
{
    const QString finished = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    const QString failed = QStringLiteral("{00000000-0000-0000-0000-000000000002}");
    const QString begun = QStringLiteral("{00000000-0000-0000-0000-000000000003}");
    const QString again = QStringLiteral("{00000000-0000-0000-0000-000000000004}");
    // Three tasks are queued; failed then gets an error, and finished and again get finished Done
    // rows, so again is both queued and finished.
    for (const QString& guid : {failed, begun, again})
        ASSERT_EQ(Queue().AddToQueue(Book(2, guid)).Outcome, AddToQueueOutcome::Added);
    Queue().SetTaskError(failed, "error");
    Database db(Path);
    db.Execute("INSERT INTO Done (GUID, BasePath, PercentDone) VALUES (?, ?, 100), (?, ?, 100)",
               {finished, Storage, again, Storage});
    // begun is the first local task because failed is skipped; moving one file gives it an
    // unfinished Done row.
    QueueTask task = *Queue().ReadNextLocalTask();
    ASSERT_EQ(task.Book.GUID, begun);
    Queue().MoveFileToDone(task, task.Lines.at(0), GetTaskWorkFolder(Storage, begun) + "0001.mp3");
    for (const QString& guid : {finished, failed, begun, again})
        MakeFile(GetTaskWorkFolder(Storage, guid) + "0001.mp3");

    // Finished Done rows and failed tasks go with their folders; the queued tasks and begun's
    // unfinished Done row stay, and again keeps its folder because it is still queued.
    Queue().DeleteAllDone();
    EXPECT_EQ(Queue().GetQueueGUIDs(), QStringList({begun, again}));
    EXPECT_EQ(Queue().ReadDoneFileList(begun).size(), 1);
    EXPECT_EQ(db.QueryValue("SELECT count(*) FROM Done").toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(GetTaskWorkFolder(Storage, finished)));
    EXPECT_FALSE(QFileInfo::exists(GetTaskWorkFolder(Storage, failed)));
    EXPECT_TRUE(QFileInfo::exists(GetTaskWorkFolder(Storage, begun) + "0001.mp3"));
    EXPECT_TRUE(QFileInfo::exists(GetTaskWorkFolder(Storage, again) + "0001.mp3"));
}

// -- start-up sweep ------------------------------------------------------------

TEST_F(QueueTest, CleanTaskFoldersKeepsOwnedFoldersAndNeverLeavesTheImportFolder)
{
    Queue().AddToQueue(Book(1, BookGuid));
    QueueTaskData ftp = Book(1, OtherGuid);
    ftp.FtpBookID = 42;
    Queue().AddToQueue(ftp);
    const QString import = GetStorageImportFolder(Storage);
    const QString outside = Storages.Path() + "/outside/";
    MakeFile(outside + "precious.txt");

    // A folder named by a queued GUID in another case is kept, so folder names are matched without
    // regard to case.
    MakeFile(import + BookGuid.toLower() + "/0001.mp3"); // queued, in another case
    MakeFile(import + OtherGuid + "/part.mp3");          // an FTP book's download
    // A folder named by the server's book ID matches no task GUID and is removed, as are the
    // unknown GUID and the dot folder below.
    MakeFile(import + "42/part.mp3");                    // named by the server's book ID: no task's
    MakeFile(import + "{DEAD0000-0000-0000-0000-000000000000}/0001.mp3");
    MakeFile(import + ".hidden/0001.mp3");
    // A plain file in the import folder is not a task folder and stays.
    MakeFile(import + "loose.txt");
    // A link inside the import folder is removed without touching the folder it points to.
    ASSERT_TRUE(QFile::link(outside, import + "link"));

    // A second storage whose import folder is a link to somewhere else.
    const QString linked = Storages.Add("Linked");
    ASSERT_TRUE(QFile::link(outside, linked + "Import"));
    // A disabled storage is not swept.
    const QString disabled = Storages.Add("Off", false);
    MakeFile(GetStorageImportFolder(disabled) + "orphan/0001.mp3");

    Queue().CleanTaskFolders(Storages.List);

    EXPECT_TRUE(QFileInfo::exists(import + BookGuid.toLower() + "/0001.mp3"));
    EXPECT_TRUE(QFileInfo::exists(import + OtherGuid + "/part.mp3"));
    EXPECT_FALSE(QFileInfo::exists(import + "42"));
    EXPECT_FALSE(QFileInfo::exists(import + "{DEAD0000-0000-0000-0000-000000000000}"));
    EXPECT_FALSE(QFileInfo::exists(import + ".hidden"));
    EXPECT_TRUE(QFileInfo::exists(import + "loose.txt"));
    EXPECT_FALSE(QFileInfo(import + "link").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "precious.txt"));
    EXPECT_TRUE(QFileInfo::exists(GetStorageImportFolder(disabled) + "orphan/0001.mp3"));
}

TEST_F(QueueTest, CleanTaskFoldersSkipsAnImportFolderReachedThroughALink)
{
    const QString outside = Storages.Path() + "/elsewhere/";
    // A folder with an unknown GUID sits outside the storage, where the link will lead.
    MakeFile(outside + "host/{DEAD0000-0000-0000-0000-000000000000}/keep.mp3");
    const QString storage = Storages.Add("Linked");
    ASSERT_TRUE(QFile::link(outside, storage + "Import"));
    // The computer's folder inside the link.
    QDir().rename(outside + "host", ExcludeTrailingPathDelimiter(GetStorageImportFolder(storage)));
    ASSERT_TRUE(QFileInfo::exists(GetStorageImportFolder(storage)));

    // Neither the sweep nor deleting that GUID's data may remove a folder reached through the
    // link.
    Queue().CleanTaskFolders(Storages.List);
    Queue().DeleteTaskData("{DEAD0000-0000-0000-0000-000000000000}", storage);
    EXPECT_TRUE(QFileInfo::exists(GetStorageImportFolder(storage) + "{DEAD0000-0000-0000-0000-000000000000}/keep.mp3"));
}

} // namespace
