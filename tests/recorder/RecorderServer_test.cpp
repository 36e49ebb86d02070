// The recorder's job start, recording thread and end-of-job handling inside
// one process: a real library and real cards (temporary folders that the
// fake media service reports as mounted removable cards on their ports).

#include "RecorderFixture.h"
#include "RecorderServer.h"
#include "RecorderThread.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "shared/db/Database.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

// These two ports are written to the settings as Slot1 and Slot2 (SetUp), and the fake media
// reports card1 on Port1 and card2 on Port2. A card path therefore passes for slot 1 only when it
// is card1, which is why the test using card2 on slot 1 is refused.
const QString Port1 = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1\\1");
const QString Port2 = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1\\2");

// One object serves as both the job list and the result sink; the server gets it twice. Every call
// is only recorded, so tests can inspect the lists after WaitForJobs.
class FakeTray : public RecordingJobList, public RecordingResults
{
public:
    void AddRecordingJob(const TRecordParameters& job) override { Added.append(job); }
    void RemoveRecordingJob(const QString& jobId) override { Removed.append(jobId); }
    // Only the latest counters are kept and the job ID is ignored, so tests see the final state,
    // for example bytesDone equal to totalBytes once all books are copied.
    void UpdateRecordingJob(const QString& jobId, qint32 booksDone, qint64 totalBytes, qint64 bytesDone) override
    {
        Q_UNUSED(jobId);
        LastUpdate = {booksDone, totalBytes, bytesDone};
    }
    // Results and ResultJobs grow together, so index i of one belongs to index i of the other.
    void AddResult(const QString& text, const TRecordParameters& job) override
    {
        Results.append(text);
        ResultJobs.append(job);
    }

    QList<TRecordParameters> Added;
    QStringList Removed;
    struct {
        qint32 booksDone = 0;
        qint64 totalBytes = 0, bytesDone = 0;
    } LastUpdate;
    QStringList Results;
    QList<TRecordParameters> ResultJobs;
};

class RecorderServerTest : public ::testing::Test
{
protected:
    // The order matters: the settings file and the mount root exist before the options are read,
    // and both cards are registered before the server is built. A fatal failure in the assert
    // skips the test body.
    void SetUp() override
    {
        library.WriteSettings({Port1, Port2});
        ctx.context.Environment().SystemRoot = mounts.Root();
        ASSERT_TRUE(ctx.context.CreateOptionsAtStart());
        // The static_cast relies on the test context holding a FakeRemovableMedia. Each Add pairs
        // a device name with a port and the folder that acts as the card's root.
        auto& media = static_cast<FakeRemovableMedia&>(*ctx.media);
        media.Add(QStringLiteral("sdb"), Port1, card1.path());
        media.Add(QStringLiteral("sdc"), Port2, card2.path());
        ctx.texts().Set(
            {{"RecordResultText", "Slot %d: %sreader %s|books: %d, written: %d"}, {"RecordErrorText", "error: %s|"}});
        server = std::make_unique<TRecorderServer>(ctx.context, tray, tray);
    }

    // The whole log file is read on each call. A missing file gives an empty string, which happens
    // right after a refused case has deleted it.
    QString log() const
    {
        QFile file(ctx.context.Log().FilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // An empty reader falls back to the fixture's reader. To ask for the default reader, a caller
    // passes NullGuidString explicitly.
    void Add(const QList<TBookData>& books, const QString& card, int slot, const QString& reader = {})
    {
        const JobArguments a = JobOf(books);
        server->AddNewRecording2(a.BookGUIDs, a.BasePaths, reader.isEmpty() ? library.TheReader.GUID : reader, card,
                                 slot);
    }

    // Both conditions are needed. Seeing the results alone could still leave a slot held, and an
    // empty busy list alone is also true before a job's thread has started. The wait gives up
    // after 30000 ms.
    bool WaitForJobs(int count)
    {
        return WaitUntil([&] { return tray.Results.size() >= count && server->BusySlots().isEmpty(); }, 30000);
    }

    // Members are destroyed in reverse order, so the server goes first, before the tray it reports
    // to and the card folders it writes into.
    RecorderLibrary library;
    MountTableRoot mounts;
    TestContext ctx;
    QTemporaryDir card1, card2, elsewhere;
    FakeTray tray;
    std::unique_ptr<TRecorderServer> server;
};

} // namespace

// Expected card numbering: BOOK_001 already belongs to a foreign folder, so War takes BOOK_002 and
// Peace takes BOOK_003. Source files part01 and part02 become 0001.mp3 and 0002.mp3.
TEST_F(RecorderServerTest, RecordsEachBookWithItsPlaylistPreviewAndIssueRow)
{
    const TBookData war = library.AddBook(library.StorageA, "War", QString::fromUtf8("Толстой"), 2, true);
    const TBookData peace = library.AddBook(library.StorageB, "Peace", "Author B", 1);
    // A folder left by something else takes its number; its files stay.
    QDir(card1.path()).mkdir("BOOK_001");
    WriteBytes(card1.path() + "/BOOK_001/notes.txt", "mine");

    // Slot 1 with card1 matches Port1, so the job is accepted.
    Add({war, peace}, card1.path(), 1);
    // Accepted: the slot is busy at once; the tray row and the thread
    // follow once the call has returned.
    EXPECT_EQ(server->GetBusySlotNumbers(), QString("1\r\n"));
    // The tray row is still absent right after the call; it is only added later from the event
    // loop.
    EXPECT_TRUE(tray.Added.isEmpty());
    ASSERT_TRUE(WaitForJobs(1));

    ASSERT_EQ(tray.Added.size(), 1);
    const TRecordParameters& job = tray.Added[0];
    EXPECT_TRUE(IsValidGuid(job.JobID));
    // The drive is the card root with a trailing slash.
    EXPECT_EQ(job.Drive, card1.path() + "/");
    EXPECT_EQ(job.ReaderName, QString::fromUtf8("Петров Иван Петрович"));
    // The job's tray row is removed exactly once, at the end of the job.
    EXPECT_EQ(tray.Removed, QStringList{job.JobID});
    EXPECT_EQ(tray.LastUpdate.booksDone, 2);
    EXPECT_GT(tray.LastUpdate.totalBytes, 0);
    EXPECT_EQ(tray.LastUpdate.bytesDone, tray.LastUpdate.totalBytes);
    EXPECT_EQ(tray.Results,
              QStringList{QString::fromUtf8("Слот 1: читатель Петров Иван Петрович\nкниг: 2, записано: 2")});
    EXPECT_EQ(tray.ResultJobs[0].BooksDone, 2);

    EXPECT_EQ(CardTree(card1.path()),
              QStringList({"BOOK_001", "BOOK_001/notes.txt", "BOOK_002", "BOOK_002/0001.mp3", "BOOK_002/0002.mp3",
                           "BOOK_002/book.preview", "BOOK_002.m3u", "BOOK_003", "BOOK_003/0001.mp3", "BOOK_003.m3u"}));
    // The playlist as the player reads it: CP866, CR LF, tags, marker, entries.
    const QByteArray expected = "#Title=War\r\n#Author=\x92\xae\xab\xe1\xe2\xae\xa9\r\n#Publisher=Talking Books\r\n"
                                "#File_num=2\r\n#Total_size_KB=12\r\n#Total_length_SEC=2\r\n#GUID=" +
                                war.GUID.toLatin1() + "\r\n#Zelvor OEM\r\nBOOK_002\\0001.mp3\r\nBOOK_002\\0002.mp3\r\n";
    // Total_length_SEC is 2 because 1.0 second times 2 files is 2. Entries are relative to the
    // card root and use backslashes.
    EXPECT_EQ(ReadBytes(card1.path() + "/BOOK_002.m3u"), expected);
    // The card's file must be a byte-for-byte copy of the storage file.
    EXPECT_EQ(ReadBytes(card1.path() + "/BOOK_002/0002.mp3"),
              ReadBytes(library.StorageA + QString::number(war.ID) + "/part02.mp3"));

    Database statistics(library.Statistics);
    // Each recorded book gives one Orders row: 2 books, 2 rows.
    EXPECT_EQ(statistics.QueryValue("SELECT COUNT(*) FROM Orders").toInt(), 2);

    const QString text = log();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Added to record(count): 2. User: Петров(R-17)\n"
                                                "  Book: War, Толстой\n  Book: Peace, Author B\n")))
        << text.toStdString();
    // In the log the result's line break appears as a space.
    EXPECT_TRUE(text.contains(QString::fromUtf8("Слот 1: читатель Петров Иван Петрович книг: 2, записано: 2\n")));
    // A successful job shows no message box.
    EXPECT_TRUE(ctx.fake->texts().isEmpty());
}

TEST_F(RecorderServerTest, TwoSlotsAtOnceAndABusySlotRefused)
{
    const TBookData a = library.AddBook(library.StorageA, "A", "X");
    const TBookData b = library.AddBook(library.StorageB, "B", "Y");

    Add({a}, card2.path(), 2);
    Add({b}, card1.path(), 1, NullGuidString);
    // Busy slots are listed in the order the jobs were accepted, not by slot number.
    EXPECT_EQ(server->GetBusySlotNumbers(), QString("2\r\n1\r\n"));
    // A second job for a busy slot, before or after its thread started.
    Add({b}, card2.path(), 2);
    // The refused third job leaves the busy list unchanged.
    EXPECT_EQ(server->GetBusySlotNumbers(), QString("2\r\n1\r\n"));
    ASSERT_TRUE(WaitForJobs(2));

    EXPECT_EQ(server->GetBusySlotNumbers(), QString());
    EXPECT_EQ(tray.Added.size(), 2);
    // Each card starts empty, so both jobs number their single book BOOK_001.
    EXPECT_EQ(CardTree(card2.path()),
              QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001.m3u"}));
    EXPECT_EQ(CardTree(card1.path()),
              QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001.m3u"}));
    EXPECT_EQ(library.OrderCount(), 2);
    const QString text = log();
    EXPECT_TRUE(text.contains("Could not add new recording(AddNewRecording2). Exception: Slot2 is already busy\n"));
    // The default reader: no code in the log line.
    EXPECT_TRUE(text.contains("Added to record(count): 1. User: Default\n")) << text.toStdString();
    // The refusal is shown exactly once, as its message text.
    EXPECT_EQ(ctx.fake->texts(), QStringList{"Slot2 is already busy"});
}

TEST_F(RecorderServerTest, RefusedJobsChangeNothing)
{
    const TBookData book = library.AddBook(library.StorageA, "A", "X");
    const QString g = book.GUID;
    const QString folder = library.StorageA;
    auto& media = static_cast<FakeRemovableMedia&>(*ctx.media);
    QTemporaryDir emptySlot;
    // This device sits on a port that no slot in the settings uses, and its last argument is
    // false. It serves the "reader slot without card" case.
    media.Add("sdd", Port1 + "9", emptySlot.path(), false);
    struct Case {
        const char* name;
        QString guids, folders, reader, card;
        int slot;
        QString refusal;
    };
    const QString r = library.TheReader.GUID;
    const QString c1 = card1.path();
    // Each refusal is matched as a prefix, so messages that append a path, GUID or count still
    // match. Slots 0 and 5 fail the number check; slot 3 passes it and fails on the card.
    const Case cases[] = {
        {"slot 0", g, folder, r, c1, 0, "Invalid slot number 0"},
        {"slot 5", g, folder, r, c1, 5, "Invalid slot number 5"},
        {"malformed reader GUID", g, folder, "{1234}", c1, 1, "Invalid GUID: {1234}"},
        {"malformed book GUID", g + "\r\nnot-a-guid", folder + "\r\n" + folder, r, c1, 1, "Invalid GUID: not-a-guid"},
        {"folder not a storage", g, elsewhere.path() + "/", r, c1, 1, "Not a storage of this library: "},
        {"storage folder missing", g, "", r, c1, 1, "Storage folders are missing for 1 of the books"},
        {"folder of the computer's disk", g, folder, r, elsewhere.path(), 1, "Invalid Drive Letter"},
        {"relative card path", g, folder, r, "E:", 1, "Invalid Drive Letter"},
        {"card of another slot", g, folder, r, card2.path(), 1, "Invalid Drive Letter"},
        {"reader slot without card", g, folder, r, emptySlot.path(), 3, "Invalid Drive Letter"},
        {"unknown reader", g, folder, NewGuidString(), c1, 1, "Can not find user with GUID="},
        {"unknown book", NewGuidString(), folder, r, c1, 1, "Invalid book GUID "},
        {"book in the other storage", g, library.StorageB, r, c1, 1, "Invalid book GUID "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is deleted before each case, so startsWith sees only this case's line.
        QFile::remove(ctx.context.Log().FilePath());
        // The shown texts are cleared so that first() is this case's box.
        ctx.fake->shown.clear();
        server->AddNewRecording2(c.guids, c.folders, c.reader, c.card, c.slot);
        // A refused job never holds a slot, not even briefly.
        EXPECT_TRUE(server->BusySlots().isEmpty());
        // The box comes after the answer, from the event loop.
        EXPECT_TRUE(ctx.fake->texts().isEmpty());
        ASSERT_TRUE(WaitUntil([&] { return !ctx.fake->texts().isEmpty(); }));
        EXPECT_TRUE(ctx.fake->texts().first().startsWith(c.refusal)) << ctx.fake->texts().first().toStdString();
        EXPECT_TRUE(log().startsWith("Could not add new recording(AddNewRecording2). Exception: " + c.refusal))
            << log().toStdString();
    }
    // After all the cases, nothing reached the tray, the cards or the statistics.
    EXPECT_TRUE(tray.Added.isEmpty());
    EXPECT_TRUE(CardTree(card1.path()).isEmpty());
    EXPECT_TRUE(CardTree(card2.path()).isEmpty());
    EXPECT_EQ(library.OrderCount(), 0);
}

TEST_F(RecorderServerTest, AJobWithoutBooksEndsAtOnceWithZeroBooks)
{
    // Empty GUID and folder lists still make an accepted job, which reports 0 books.
    server->AddNewRecording2("", "", library.TheReader.GUID, card1.path(), 1);
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(tray.Results,
              QStringList{QString::fromUtf8("Слот 1: читатель Петров Иван Петрович\nкниг: 0, записано: 0")});
}

TEST_F(RecorderServerTest, CardPulledOutMidJobEndsWithAnErrorAndNoRowForTheUnfinishedBook)
{
    const TBookData a = library.AddBook(library.StorageA, "A", "X");
    const TBookData b = library.AddBook(library.StorageA, "B", "Y");
    const TBookData c = library.AddBook(library.StorageA, "C", "Z");
    QTemporaryDir mount;
    const QString cardRoot = mount.path() + "/card";
    QDir().mkdir(cardRoot);
    // This card is registered with an empty port and used on slot 3, which the settings leave
    // without a port.
    static_cast<FakeRemovableMedia&>(*ctx.media).Add("sde", QString(), cardRoot);

    // Once the job is accepted (its thread starts from the event loop), the
    // statistics file is held by another workstation: the job waits there
    // after its first book, and the card is pulled out.
    Add({a, b, c}, cardRoot, 3);
    // An exclusive transaction on a second connection blocks the job's statistics write, stalling
    // the job after the first book's files are on the card.
    auto other = std::make_unique<Database>(library.Statistics);
    other->Execute("BEGIN EXCLUSIVE");
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(cardRoot + "/BOOK_001.m3u"); }, 20000));
    ASSERT_TRUE(QDir(cardRoot).removeRecursively());
    // The commit and the reset release the lock only after the card root is gone, so the next book
    // fails.
    other->Execute("COMMIT");
    other.reset();
    ASSERT_TRUE(WaitForJobs(1));

    const TRecordParameters& job = tray.ResultJobs[0];
    EXPECT_LT(job.BooksDone, 3);
    // Only finished books get an Orders row; the interrupted one adds none.
    EXPECT_EQ(library.OrderCount(), job.BooksDone);
    EXPECT_TRUE(tray.Results[0].contains(QString::fromUtf8("ошибка: "))) << tray.Results[0].toStdString();
    EXPECT_TRUE(log().contains("Error while recording. Exception: "));
    EXPECT_TRUE(server->BusySlots().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cardRoot)); // the card root is never made again
}

TEST_F(RecorderServerTest, APreviewOnlyWhenTheSettingsAskForItAtTheJobsStart)
{
    const TBookData book = library.AddBook(library.StorageA, "A", "X", 1, true);
    // Changed in the main program after the recorder started.
    library.WriteSettings({Port1, Port2}, {}, false);
    Add({book}, card1.path(), 1);
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(CardTree(card1.path()), QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001.m3u"}));
}

TEST_F(RecorderServerTest, ACardWithEveryNumberTakenRefusesTheBookAndKeepsItsFolders)
{
    const TBookData book = library.AddBook(library.StorageA, "A", "X");
    QDir root(card1.path());
    // Folders BOOK_001 to BOOK_999 take every number, leaving no free folder name for the book.
    for (int n = 1; n <= 999; ++n)
        ASSERT_TRUE(root.mkdir(CardLayout::BookFolderName(n)));
    WriteBytes(card1.path() + "/BOOK_999/keep.mp3", "theirs");

    Add({book}, card1.path(), 1);
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(tray.ResultJobs[0].BooksDone, 0);
    EXPECT_TRUE(tray.Results[0].contains(QString::fromUtf8("ошибка: "))) << tray.Results[0].toStdString();
    EXPECT_EQ(library.OrderCount(), 0);
    // Still 999 entries: no folder or playlist was added, and none was removed.
    EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 999);
    EXPECT_EQ(ReadBytes(card1.path() + "/BOOK_999/keep.mp3"), QByteArray("theirs"));
}

TEST(RecorderThread, TagValuesTakeEveryColumnButTheAnnotation)
{
    TBookData b;
    b.Title = "T";
    b.Annotation = "never on the card";
    b.Subject = "";
    b.Total_size_KB = 7;
    b.GUID = "";
    b.BasePath = "/lib/a";
    b.ID = 12;
    // The storage folder is BasePath, then a slash, then the ID.
    EXPECT_EQ(BookStorageFolder(b), QString("/lib/a/12"));
    const QStringList lines = BookTagLines(BookTagsOf(BookTagValuesOf(b)));
    // Author and GUID stay as tags even though they are empty. No line appears for Annotation,
    // Subject or Publisher.
    EXPECT_EQ(lines, QStringList(
                         {"#Title=T", "#Author=", "#File_num=0", "#Total_size_KB=7", "#Total_length_SEC=0", "#GUID="}));
}
