// The recorder from outside, as the main program meets it: a private session
// bus that starts the built ZlvRecorder from its .service file on the first
// call, a fake sysfs and mount table in which two temporary folders are the
// mounted cards of two card-reader slots, and a real library.

#include "RecorderFixture.h"
#include "RecorderRegistration.h"
#include "cards/BookCopier.h"
#include "cards/CardLayout.h"
#include "common/FakeSystemTree.h"
#include "common/PrivateBus.h"
#include "common/WaitUntil.h"
#include "recorder_interface.h"
#include "shared/base/LogUtils.h"
#include "shared/catalogue/StatisticDatabase.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDBusPendingReply>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace
{

const QString Hub = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");

class RecorderBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.IsRunning());
        QFile::remove(recorderLog.FilePath());
        tree.AddHub(Hub, 4);
        tree.AddAtaDisk({"sda", 500000, false});
        tree.AddPartition("sda", 1);
        tree.Mount("sda1", "/");
        tree.AddUsbDisk(Hub + "/1-1", {"sdb", 4096});
        tree.AddPartition("sdb", 1);
        tree.Mount("sdb1", card1.path());
        tree.AddUsbDisk(Hub + "/1-2", {"sdc", 4096});
        tree.AddPartition("sdc", 1);
        tree.Mount("sdc1", card2.path());
        library.WriteSettings({Hub + "\\1", Hub + "\\2"}, "[Recorder]\nSystemRoot=" + tree.Root() + "\n");
        connection = std::make_unique<QDBusConnection>(bus.Connect("recorder-test"));
        server = std::make_unique<OrgVarnholtZlvRecorderRecorderServerInterface>(RecorderBusName, "/RecorderServer",
                                                                                 *connection);
        server2 = std::make_unique<OrgVarnholtZlvRecorderRecorderServer2Interface>(RecorderBusName, "/RecorderServer",
                                                                                   *connection);
    }

    QString logText() const
    {
        QFile file(recorderLog.FilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QDBusPendingReply<> Add(const QList<TBookData>& books, const QString& card, int slot, const QString& reader = {})
    {
        const JobArguments a = JobOf(books);
        return server2->AddNewRecording2(a.BookGUIDs, a.BasePaths, reader.isEmpty() ? library.TheReader.GUID : reader,
                                         card, slot);
    }

    // Every call is answered at once, whatever becomes of the job.
    static void ExpectAnswered(QDBusPendingReply<> reply)
    {
        reply.waitForFinished();
        EXPECT_FALSE(reply.isError()) << reply.error().message().toStdString();
    }

    bool registered() const { return connection->interface()->isServiceRegistered(RecorderBusName).value(); }

    // A recorder of another desktop session or user of this computer: its
    // own runtime folder and home (settings, pending issues, log), the same
    // bus, library and cards. Started here, not by the bus.
    class OtherSession
    {
    public:
        explicit OtherSession(const QString& busAddress)
        {
            QDir().mkpath(Settings());
            QFile::copy(GetSettingsFilePath(), Settings() + "Zelvor.ini");
            FEnvironment = QProcessEnvironment::systemEnvironment();
            FEnvironment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
            FEnvironment.remove("DBUS_STARTER_BUS_TYPE");
            FEnvironment.remove("DBUS_STARTER_ADDRESS");
            FEnvironment.insert("XDG_RUNTIME_DIR", FRuntime.path());
            FEnvironment.insert("HOME", FHome.path());
            FEnvironment.insert("XDG_CONFIG_HOME", FHome.path() + "/.config");
            FEnvironment.insert("XDG_STATE_HOME", FHome.path() + "/.local/state");
            FEnvironment.insert("XDG_DATA_HOME", FHome.path() + "/.local/share");
            FEnvironment.insert("XDG_CACHE_HOME", FHome.path() + "/.cache");
        }
        QString Settings() const { return FHome.path() + "/.config/Varnholt/Zelvor/"; }
        QStringList PendingIssues() const
        {
            return QDir(Settings() + "PendingIssues").entryList({"*.json"}, QDir::Files);
        }
        QString LogText() const
        {
            QFile file(FHome.path() + "/.local/state/Varnholt/Zelvor/ZlvRecorder.log");
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        }
        // Starts the recorder; Hook names a test hook and its step.
        void Start(QProcess& recorder, const QString& hook = {}, int step = 0) const
        {
            QProcessEnvironment environment = FEnvironment;
            if (!hook.isEmpty())
                environment.insert(hook, QString::number(step));
            recorder.setProcessEnvironment(environment);
            recorder.start(QStringLiteral(ZLV_RECORDER_PROGRAM));
        }

    private:
        QTemporaryDir FRuntime, FHome;
        QProcessEnvironment FEnvironment;
    };

    // Starts the other session's recorder and waits until it serves the bus.
    void StartRecorder(const OtherSession& session, QProcess& recorder, const QString& hook = {}, int step = 0)
    {
        ASSERT_FALSE(registered());
        session.Start(recorder, hook, step);
        ASSERT_TRUE(recorder.waitForStarted());
        ASSERT_TRUE(WaitUntil([&] { return registered(); }, 20000)) << session.LogText().toStdString();
    }

    void QuitRecorder(QProcess& recorder)
    {
        OrgVarnholtZlvRecorderRecorderControlInterface commands(RecorderBusName, "/RecorderServer", *connection);
        commands.Quit();
        EXPECT_TRUE(recorder.waitForFinished(20000));
    }

    // The main program's in-process recording writes a book on card 1 while
    // a job for the same card runs in the recorder: of this session, started
    // by the bus, without Session; else of Session.
    void RecordInProcessWhileAJobRuns(const OtherSession* session)
    {
        const TBookData book = library.AddBook(library.StorageA, "Recorded", "A");
        const CardLayout layout(card1.path(), ".m3u");
        const LocalizedTexts texts;
        QTemporaryDir sources;
        const QString part = sources.filePath("part.mp3");
        WriteBytes(part, RecordingFormatMp3(1.0));
        CardBookWriter inProcess(layout, texts);
        ASSERT_EQ(inProcess.Begin(), 1);
        inProcess.CopyFiles({part});

        QProcess recorder;
        if (session) {
            ASSERT_NO_FATAL_FAILURE(StartRecorder(*session, recorder));
        }
        ExpectAnswered(Add({book}, card1.path(), 1));
        ASSERT_TRUE(WaitUntil(
            [&] { return library.OrderCount() == 1 && server->GetBusySlotNumbers().value().isEmpty(); }, 60000))
            << (session ? session->LogText() : logText()).toStdString();
        if (session)
            QuitRecorder(recorder);
        EXPECT_TRUE(QFileInfo::exists(card1.path() + "/.zlv-BOOK_001/0001.mp3"));

        BookTagValues tags;
        tags.Title = "In process";
        tags.Author = "B";
        try {
            inProcess.CopyFiles({part});
            inProcess.WritePlayList(BookTagsOf(tags));
            inProcess.Finish();
        } catch (const ZelvorError& e) {
            ADD_FAILURE() << "the main program's book failed: " << e.Message().toStdString();
        }
        EXPECT_EQ(inProcess.BookNumber(), 1);
        EXPECT_EQ(CardTree(card1.path()),
                  QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001.m3u", "BOOK_002",
                               "BOOK_002/0001.mp3", "BOOK_002/0002.mp3", "BOOK_002.m3u"}));
        EXPECT_TRUE(CardLayout::LoadPlayList(card1.path() + "/BOOK_001.m3u").contains("#Title=In process"));
        EXPECT_TRUE(CardLayout::LoadPlayList(card1.path() + "/BOOK_002.m3u").contains("#GUID=" + book.GUID));
    }

    RecorderLibrary library;
    FakeSystemTree tree;
    QTemporaryDir card1, card2;
    PrivateBus bus{QStringLiteral(ZLV_TEST_SERVICE_DIR)};
    ProgramLog recorderLog{QStringLiteral("ZlvRecorder.log")};
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<OrgVarnholtZlvRecorderRecorderServerInterface> server;
    std::unique_ptr<OrgVarnholtZlvRecorderRecorderServer2Interface> server2;
};

} // namespace

TEST_F(RecorderBusTest, TheFirstCallStartsTheRecorderWhichRecordsTwoSlotsAtOnce)
{
    QList<TBookData> first;
    for (int i = 0; i < 3; ++i)
        first.append(library.AddBook(library.StorageA, QString("Book %1").arg(i), "A", 3, false, 20.0));
    const TBookData other = library.AddBook(library.StorageB, "Other", "B");

    QDBusPendingReply<QString> busy = server->GetBusySlotNumbers();
    busy.waitForFinished();
    ASSERT_FALSE(busy.isError()) << busy.error().message().toStdString();
    EXPECT_EQ(busy.value(), QString());
    ASSERT_TRUE(connection->interface()->isServiceRegistered(RecorderBusName).value());

    // Both jobs go out together. While the first still runs, a client that
    // connected anew sends another job for its slot: the recorder keeps one
    // list of busy slots, whoever asks.
    auto one = Add(first, card1.path(), 1);
    auto two = Add({other}, card2.path() + "/", 2);
    ExpectAnswered(one);
    OrgVarnholtZlvRecorderRecorderServer2Interface reconnected(RecorderBusName, "/RecorderServer",
                                                               bus.Connect("recorder-test-again"));
    const JobArguments a = JobOf({other});
    ExpectAnswered(reconnected.AddNewRecording2(a.BookGUIDs, a.BasePaths, library.TheReader.GUID, card1.path(), 1));
    ExpectAnswered(two);

    ASSERT_TRUE(WaitUntil(
        [&] {
            return library.OrderCount() == 4 && logText().count(u'\n') > 0 &&
                   server->GetBusySlotNumbers().value().isEmpty();
        },
        60000))
        << logText().toStdString();
    const QString text = logText();
    EXPECT_TRUE(text.contains("Slot1 is already busy\n")) << text.toStdString();
    EXPECT_EQ(text.count(QString::fromUtf8("Added to record(count): ")), 2);
    EXPECT_EQ(CardTree(card1.path()).filter(".m3u"), QStringList({"BOOK_001.m3u", "BOOK_002.m3u", "BOOK_003.m3u"}));
    EXPECT_EQ(CardTree(card2.path()),
              QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001.m3u"}));
}

// The main program's in-process recording is in the middle of a book on a
// card when a job for the same card reaches the recorder, which first
// clears away what killed writers left there: the book being written stays,
// its number is not taken, and both books end up whole.
TEST_F(RecorderBusTest, AJobOnACardWhereABookIsBeingWrittenLeavesThatBookAndItsNumber)
{
    RecordInProcessWhileAJobRuns(nullptr);
}

TEST_F(RecorderBusTest, RefusedCallsAreAnsweredAndLeaveNothingBehind)
{
    const TBookData book = library.AddBook(library.StorageA, "A", "X");
    QTemporaryDir computerDisk, foreign;
    const QString folder = library.StorageA;
    const QString r = library.TheReader.GUID;

    ExpectAnswered(server2->AddNewRecording2(book.GUID, folder, "{not a guid}", card1.path(), 1));
    ExpectAnswered(server2->AddNewRecording2(book.GUID, foreign.path() + "/", r, card1.path(), 1));
    ExpectAnswered(server2->AddNewRecording2(book.GUID, folder, r, computerDisk.path(), 1));
    ExpectAnswered(server2->AddNewRecording2(book.GUID, folder, r, card2.path(), 1)); // card of slot 2
    QDBusPendingReply<> old = server->AddNewRecording(book.GUID, r, card1.path(), 1);
    old.waitForFinished();
    ASSERT_TRUE(old.isError());
    EXPECT_EQ(old.error().message(), QString("Not implemented any more"));

    ASSERT_TRUE(WaitUntil([&] { return logText().count("Could not add new recording") == 4; }, 20000))
        << logText().toStdString();
    const QString text = logText();
    EXPECT_TRUE(text.contains("Exception: Invalid GUID: {not a guid}\n"));
    EXPECT_TRUE(text.contains("Exception: Not a storage of this library: " + foreign.path() + "/\n"));
    EXPECT_EQ(text.count("Exception: Invalid Drive Letter\n"), 2);
    EXPECT_EQ(server->GetBusySlotNumbers().value(), QString());
    EXPECT_TRUE(CardTree(card1.path()).isEmpty());
    EXPECT_TRUE(CardTree(card2.path()).isEmpty());
    EXPECT_EQ(library.OrderCount(), 0);

    // The tray menu's exit, from the bus.
    OrgVarnholtZlvRecorderRecorderControlInterface commands(RecorderBusName, "/RecorderServer", *connection);
    commands.Quit();
    EXPECT_TRUE(WaitUntil([&] { return !connection->interface()->isServiceRegistered(RecorderBusName).value(); }));
}

TEST_F(RecorderBusTest, AWarningOfTheSettingsReloadDoesNotHoldUpTheCaller)
{
    const TBookData book = library.AddBook(library.StorageA, "A", "X");
    QDBusPendingReply<QString> started = server->GetBusySlotNumbers();
    started.waitForFinished();
    ASSERT_FALSE(started.isError()) << started.error().message().toStdString();
    // The readers' folder went away since the recorder started: the reload
    // at the job's start warns the librarian in a box nobody closes here.
    library.WriteSettings({Hub + "\\1", Hub + "\\2"}, "[Recorder]\nSystemRoot=" + tree.Root() + "\n");
    QFile file(GetSettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QString text = QString::fromUtf8(file.readAll());
    text.replace("UserDatabasePath=" + library.DbDir.path() + "/", "UserDatabasePath=/media/zlv-test-no-volume/r/");
    file.resize(0);
    file.write(text.toUtf8());
    file.close();

    server2->setTimeout(5000);
    ExpectAnswered(Add({book}, card1.path(), 1));
}

TEST_F(RecorderBusTest, ArgumentsNoBucketCanHoldAreRefusedAtOnceAndLoggedAsAnExcerpt)
{
    const TBookData book = library.AddBook(library.StorageA, "A", "X");
    const QString folder = library.StorageA;
    const QString r = library.TheReader.GUID;
    const QString huge(10 * 1024 * 1024, u'7');
    QString thousandBooks;
    for (int i = 0; i < 1000; ++i)
        thousandBooks += book.GUID + "\r\n";
    const struct {
        QString guids, folders, reader, card;
    } cases[] = {
        {huge, folder, r, card1.path()},          {book.GUID, huge, r, card1.path()},
        {book.GUID, folder, huge, card1.path()},  {book.GUID, folder, r, huge},
        {thousandBooks, folder, r, card1.path()},
    };
    server2->setTimeout(60000);
    for (const auto& c : cases) {
        QDBusPendingReply<> reply = server2->AddNewRecording2(c.guids, c.folders, c.reader, c.card, 1);
        reply.waitForFinished();
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.error().type(), QDBusError::InvalidArgs) << reply.error().message().toStdString();
        EXPECT_LT(reply.error().message().size(), 400);
        // The next call is answered.
        QDBusPendingReply<QString> busy = server->GetBusySlotNumbers();
        busy.waitForFinished();
        ASSERT_FALSE(busy.isError()) << busy.error().message().toStdString();
        EXPECT_EQ(busy.value(), QString());
    }
    const QString text = logText();
    EXPECT_EQ(text.count("Could not add new recording(AddNewRecording2). Exception: The argument "), 5)
        << text.left(2000).toStdString();
    EXPECT_LT(text.size(), 4096);
    EXPECT_TRUE(CardTree(card1.path()).isEmpty());
    EXPECT_EQ(library.OrderCount(), 0);
}

// The recorder killed at each step of a job's writing in turn (the hook
// makes it kill itself with SIGKILL at step N), then started again by the
// next call: every book of the job is on the card whole with its issue row,
// or absent, and nothing half-written is left in the card root.
TEST_F(RecorderBusTest, KilledAtAnyStepOfAJobEachBookIsWholeWithItsIssueRowOrAbsent)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    env.remove("DBUS_STARTER_BUS_TYPE");
    env.remove("DBUS_STARTER_ADDRESS");
    OrgVarnholtZlvRecorderRecorderControlInterface commands(RecorderBusName, "/RecorderServer", *connection);
    const auto registered = [&] { return connection->interface()->isServiceRegistered(RecorderBusName).value(); };
    int step = 1;
    for (bool jobEnded = false; !jobEnded; ++step) {
        ASSERT_LT(step, 60) << "the job never ended";
        SCOPED_TRACE(step);
        ASSERT_TRUE(WaitUntil([&] { return !registered(); }));
        QDir(card1.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(card1.path()));
        const QList<TBookData> books = {library.AddBook(library.StorageA, QString("Book %1a").arg(step), "A"),
                                        library.AddBook(library.StorageA, QString("Book %1b").arg(step), "B")};
        const qint64 rowsBefore = library.OrderCount();

        QProcess recorder;
        env.insert("ZLV_TEST_KILL_AT_WRITE_STEP", QString::number(step));
        recorder.setProcessEnvironment(env);
        recorder.start(QStringLiteral(ZLV_RECORDER_PROGRAM));
        ASSERT_TRUE(recorder.waitForStarted());
        ASSERT_TRUE(WaitUntil(registered, 20000));
        ExpectAnswered(Add(books, card1.path(), 1));
        ASSERT_TRUE(WaitUntil(
            [&] {
                return recorder.state() == QProcess::NotRunning ||
                       (library.OrderCount() == rowsBefore + 2 && server->GetBusySlotNumbers().value().isEmpty());
            },
            60000));
        jobEnded = recorder.state() != QProcess::NotRunning;
        if (jobEnded) {
            commands.Quit();
            EXPECT_TRUE(recorder.waitForFinished(20000));
        } else {
            EXPECT_EQ(recorder.exitStatus(), QProcess::CrashExit);
        }
        ASSERT_TRUE(WaitUntil([&] { return !registered(); }));

        // The next call starts the recorder again (without the hook); it
        // finishes what the killed one left before it answers.
        QDBusPendingReply<QString> busy = server->GetBusySlotNumbers();
        busy.waitForFinished();
        ASSERT_FALSE(busy.isError()) << busy.error().message().toStdString();

        const CardLayout layout(card1.path(), ".m3u");
        QStringList guidsOnCard;
        for (const QString& name :
             QDir(card1.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            EXPECT_TRUE(!name.startsWith('.') || name == BookHoldsFileName) << name.toStdString();
            if (!CardLayout::IsBookFolderName(name))
                continue;
            const QString playList = card1.path() + "/" + name + ".m3u";
            ASSERT_TRUE(layout.IsValidBookPlayList(playList)) << name.toStdString();
            EXPECT_EQ(QDir(card1.path() + "/" + name).entryList(QDir::Files).size(), 2);
            for (const QString& line : CardLayout::LoadPlayList(playList))
                if (line.startsWith("#GUID="))
                    guidsOnCard.append(line.mid(6));
        }
        for (const QString& name : QDir(card1.path()).entryList(QDir::Files))
            EXPECT_TRUE(QFileInfo::exists(card1.path() + "/" + QFileInfo(name).completeBaseName()))
                << name.toStdString();
        TStatisticDatabase statistics(library.Statistics);
        for (const TBookData& book : books)
            EXPECT_EQ(statistics.IsIssued(library.TheReader, book), guidsOnCard.contains(book.GUID))
                << book.Title.toStdString();
        EXPECT_EQ(library.OrderCount(), rowsBefore + guidsOnCard.size());
        EXPECT_TRUE(QDir(PendingIssueFolder()).entryList({"*.json"}, QDir::Files).isEmpty());
        commands.Quit();
    }
    // Every step of both books was a moment of a kill.
    EXPECT_GT(step, 16);
}

namespace
{

// True once the process stopped itself (the stop hook of the book writer).
bool IsStopped(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2, 1) == "T";
}

} // namespace

// The same with the recorder of another desktop session (another user, or
// a session started aside).
TEST_F(RecorderBusTest, AJobOfAnotherSessionLeavesTheBookTheMainProgramIsWriting)
{
    const OtherSession session(bus.Address());
    RecordInProcessWhileAJobRuns(&session);
}

// The other way: the recorder of another session is in the middle of a book
// (stopped there by the test hook) when the main program of this session
// clears the card, as its record dialog does, and records a book of its own.
TEST_F(RecorderBusTest, TheMainProgramLeavesTheBookARecorderOfAnotherSessionIsWriting)
{
    const TBookData book = library.AddBook(library.StorageA, "Recorded", "A");
    const OtherSession session(bus.Address());
    QProcess recorder;
    // Step 2: the book's folder is made and its first file copied.
    ASSERT_NO_FATAL_FAILURE(StartRecorder(session, recorder, "ZLV_TEST_STOP_AT_WRITE_STEP", 2));
    QDBusPendingReply<> reply = Add({book}, card1.path(), 1);
    const qint64 pid = recorder.processId();
    ASSERT_TRUE(WaitUntil([&] { return IsStopped(pid) || recorder.state() == QProcess::NotRunning; }, 60000))
        << session.LogText().toStdString();

    const CardLayout layout(card1.path(), ".m3u");
    const LocalizedTexts texts;
    QTemporaryDir sources;
    const QString part = sources.filePath("part.mp3");
    WriteBytes(part, RecordingFormatMp3(1.0));
    BookTagValues tags;
    tags.Title = "In process";
    tags.Author = "B";
    int inProcess = 0;
    try {
        FinishInterruptedBooks({card1.path()}, ".m3u");
        EXPECT_TRUE(QFileInfo::exists(card1.path() + "/.zlv-BOOK_001/0001.mp3"));
        inProcess = WriteBookToCard(layout, texts, {part}, BookTagsOf(tags), {});
    } catch (const ZelvorError& e) {
        ADD_FAILURE() << "the main program's book failed: " << e.Message().toStdString();
    }
    ::kill(pid_t(pid), SIGCONT);
    ExpectAnswered(reply);
    ASSERT_TRUE(
        WaitUntil([&] { return library.OrderCount() == 1 && server->GetBusySlotNumbers().value().isEmpty(); }, 60000))
        << session.LogText().toStdString();
    QuitRecorder(recorder);

    EXPECT_EQ(inProcess, 2);
    EXPECT_EQ(CardTree(card1.path()),
              QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001.m3u", "BOOK_002",
                           "BOOK_002/0001.mp3", "BOOK_002.m3u"}));
    EXPECT_TRUE(CardLayout::LoadPlayList(card1.path() + "/BOOK_001.m3u").contains("#GUID=" + book.GUID));
    EXPECT_TRUE(CardLayout::LoadPlayList(card1.path() + "/BOOK_002.m3u").contains("#Title=In process"));
}

// A recorder killed after its book's folder got the book's name and before
// the playlist did, its pending issue left in its own home; the clean-up of
// a writer of another home runs next, then the first recorder starts again:
// the book is whole on the card with its issue row.
TEST_F(RecorderBusTest, ABookPlacedByAKilledRecorderIsWholeWithItsIssueRowAfterAnotherHomesCleanUp)
{
    const TBookData book = library.AddBook(library.StorageA, "Placed", "A");
    const OtherSession session(bus.Address());
    {
        QProcess recorder;
        // Step 7: the folder placed (after the folder, 2 files, the
        // playlist, the flush and the pending entry).
        ASSERT_NO_FATAL_FAILURE(StartRecorder(session, recorder, "ZLV_TEST_KILL_AT_WRITE_STEP", 7));
        ExpectAnswered(Add({book}, card1.path(), 1));
        ASSERT_TRUE(recorder.waitForFinished(60000));
        EXPECT_EQ(recorder.exitStatus(), QProcess::CrashExit);
        ASSERT_TRUE(WaitUntil([&] { return !registered(); }));
    }
    ASSERT_TRUE(QFileInfo(card1.path() + "/BOOK_001").isDir());
    ASSERT_TRUE(QFileInfo::exists(card1.path() + "/.zlv-BOOK_001.m3u"));
    ASSERT_FALSE(QFileInfo::exists(card1.path() + "/BOOK_001.m3u"));
    ASSERT_EQ(session.PendingIssues().size(), 1);

    FinishInterruptedBooks({card1.path()}, ".m3u");

    QProcess recorder;
    ASSERT_NO_FATAL_FAILURE(StartRecorder(session, recorder));
    QDBusPendingReply<QString> busy = server->GetBusySlotNumbers();
    busy.waitForFinished();
    ASSERT_FALSE(busy.isError()) << busy.error().message().toStdString();
    QuitRecorder(recorder);

    EXPECT_EQ(CardTree(card1.path()),
              QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001.m3u"}));
    EXPECT_TRUE(CardLayout(card1.path(), ".m3u").IsValidBookPlayList(card1.path() + "/BOOK_001.m3u"));
    EXPECT_TRUE(CardLayout::LoadPlayList(card1.path() + "/BOOK_001.m3u").contains("#GUID=" + book.GUID));
    EXPECT_TRUE(TStatisticDatabase(library.Statistics).IsIssued(library.TheReader, book));
    EXPECT_EQ(library.OrderCount(), 1);
    EXPECT_TRUE(session.PendingIssues().isEmpty()) << session.LogText().toStdString();
}

TEST(RecorderRegistration, SwitchesWriteAndRemoveTheUsersServiceFile)
{
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    const QString program = QStringLiteral(ZLV_RECORDER_PROGRAM);
    const QString file = data.path() + "/dbus-1/services/org.varnholt.ZlvRecorder.service";
    auto run = [&](const QString& argument) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {argument});
        EXPECT_TRUE(p.waitForFinished(20000));
        return p.exitCode();
    };

    EXPECT_EQ(run("--regserver"), 0);
    EXPECT_EQ(ReadBytes(file), "[D-BUS Service]\nName=org.varnholt.ZlvRecorder\nExec=" +
                                   QFileInfo(program).canonicalFilePath().toUtf8() + "\n");
    EXPECT_EQ(run("--unregserver"), 0);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(run("--unregserver"), 0); // nothing to remove is no failure
}
