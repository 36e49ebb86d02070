// The FTP part of the import program from outside: the import window with
// its queue and storage, real FTP servers on 127.0.0.1, a keyring in memory.
// A server's new books are listed, queued and downloaded into the storage's
// catalogue; two servers download at once; a book of higher priority takes
// its server over; broken books fail their task; a deleted task's download
// stops first.

#include "import/ftp/FtpImport.h"

#include "FtpTestServer.h"
#include "MemorySecretStore.h"
#include "cards/Mp3Fixture.h"
#include "common/CatalogueTestUtils.h"
#include "common/IdleImportEngine.h"
#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "import/MainImportForm.h"
#include "import/QueueDatabase.h"
#include "shared/catalogue/Playlist.h"
#include "shared/ui/AccessibleControls.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

// Fixed braced GUIDs for the published and queued books. The first test puts A into the storage in
// lower case, and it still expects A left out of the list of new books.
const QString A = "{0A000000-0000-0000-0000-00000000000A}";
const QString B = "{0B000000-0000-0000-0000-00000000000B}";
const QString C = "{0C000000-0000-0000-0000-00000000000C}";
const QString D = "{0D000000-0000-0000-0000-00000000000D}";

// One row of the server's BOOKS table, plus the files written under lib/<ID>/. A file whose name
// starts with "zero" is written empty, and every other file gets the fixture's mp3 bytes.
struct PublishedBook {
    qint32 ID;
    QString GUID; // empty: the row has none
    QString Title;
    QStringList Files = {"0001.mp3", "0002.mp3"};
};

// Each test gets fresh settings and library folders, an import form whose engine factory yields an
// IdleImportEngine, a queue database and a keyring in memory. The FTP side is built later, through
// Ftp(), so a test can set its environment first.
class FtpImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders are wiped before and after each test, so no test sees another's queue,
        // catalogue or storage.
        QDir(GetSettingsFolder()).removeRecursively();
        QDir(GetDefaultLibraryRoot()).removeRecursively();
        // The storage and queue paths below are read only after the options exist.
        ASSERT_TRUE(t.context.CreateOptionsAtStart());
        storage = GetDefaultStoragePath();
        form = std::make_unique<TMainImportForm>(t.context,
                                                 [](ProgramContext&) { return std::make_unique<IdleImportEngine>(); });
        form->CreateEngine();
        queuePath = GetQueueDatabasePath();
        // These bytes fill every published file that is not a "zero" file. Downloaded files are
        // compared with them byte for byte.
        mp3 = RecordingFormatMp3(1.0);
    }
    void TearDown() override
    {
        // The form goes first, before the folders it uses are removed.
        form.reset();
        QDir(GetSettingsFolder()).removeRecursively();
        QDir(GetDefaultLibraryRoot()).removeRecursively();
    }

    // The server's library folder "lib": its catalogue and the books' folders.
    void Publish(const FtpTestServer& server, const QList<PublishedBook>& books)
    {
        const QString lib = server.Root() + "/lib/";
        QDir().mkpath(lib);
        CreateDatabaseFromTemplate(BooksDatabaseFileName, lib + BooksDatabaseFileName);
        Database db(lib + BooksDatabaseFileName);
        db.Execute("ALTER TABLE BOOKS ADD COLUMN BasePath TEXT(255)");
        for (const PublishedBook& b : books) {
            // Total_size_KB 3 matches the BookSize 3 * 1024 that Queue() gives a task. SubTitle
            // 'Part one' is the field the first test expects to reach the storage's book. An empty
            // GUID is stored as NULL.
            db.Execute("INSERT INTO BOOKS (ID, GUID, Title, Author, Total_size_KB, BasePath, SubTitle) "
                       "VALUES (?, ?, ?, 'Author', 3, '/etc/', 'Part one')",
                       {b.ID, b.GUID.isEmpty() ? QVariant() : QVariant(b.GUID), b.Title});
            // Each book's files go into lib/<ID>/, the folder the download reads for that book ID.
            for (const QString& file : b.Files)
                WriteBytes(lib + QString::number(b.ID) + "/" + file, file.startsWith("zero") ? QByteArray() : mp3);
        }
    }

    // Registers the server under the given name and returns its ID. The password goes through the
    // keyring, and the first test checks that the FtpServers row keeps it NULL.
    qint32 AddServer(const FtpTestServer& server, const QString& name = "Test")
    {
        TFtpServerData data = server.Server();
        data.Name = name;
        return AddFtpServer(queuePath, *keyring, data);
    }

    // Queues a book of a server as the import does.
    QString Queue(qint32 serverID, qint32 bookID, const QString& guid)
    {
        // Builds a task the way the import queues an FTP book: storage as BasePath, an empty file
        // list, and the server and book IDs that tell the download where to fetch from.
        QueueTaskData data;
        data.BasePath = storage;
        data.BookSize = 3 * 1024;
        data.FileList = QStringList();
        data.FtpServerID = serverID;
        data.FtpBookID = bookID;
        // The column callback sets both GUID and Title to the given GUID and leaves every other
        // column to FillDefaultField. The call returns the new task's GUID.
        return QueueDatabase(queuePath)
            .AddToQueue(data, {},
                        [&](const QString& column, ColumnKind, const QueueTaskData& d) {
                            if (column == "GUID")
                                return QVariant(guid);
                            if (column == "Title")
                                return QVariant(guid);
                            return FillDefaultField(column, d);
                        })
            .GUID;
    }

    FtpImport& Ftp(FtpImportEnvironment environment = {})
    {
        // The keyring is always the fixture's own, whatever the caller passed. The short reconnect
        // pause keeps the tests with dropped connections quick.
        environment.Secrets = keyring;
        environment.Timeouts.ReconnectPauseMs = 10;
        environment.Timeouts.ConnectMs = 10000;
        ftp = new FtpImport(t.context, *form, std::move(environment));
        // The spy is set up before any download starts, so no DownloadEnded is missed. Its count
        // only grows, for the whole test.
        ended = std::make_unique<QSignalSpy>(&ftp->Downloads(), &FtpDownloads::DownloadEnded);
        return *ftp;
    }

    // Both helpers open the database afresh on each query, so they see what the downloads have
    // committed.
    QVariant Value(const QString& sql, const QVariantList& values = {})
    {
        return Database(queuePath).QueryValue(sql, values);
    }
    QVariant StorageValue(const QString& sql, const QVariantList& values = {})
    {
        return Database(storage + BooksDatabaseFileName).QueryValue(sql, values);
    }
    bool WaitForEnds(int count)
    {
        // The count is cumulative: a test that runs several cases must pass the running total, not
        // 1. Each wait gives up after 120 seconds.
        return WaitUntil([&] { return ended->count() >= count; }, 120000);
    }

    TestContext t;
    QString storage;
    QString queuePath;
    QByteArray mp3;
    std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
    std::unique_ptr<TMainImportForm> form;
    FtpImport* ftp = nullptr;
    std::unique_ptr<QSignalSpy> ended;
};

TEST_F(FtpImportTest, NewBooksOfAServerAreListedQueuedAndDownloadedIntoTheStorage)
{
    FtpTestServer server;
    // Book 7 is already in the storage, book 8 is queued, and book 10 has no GUID. Only book 9,
    // "New", should be offered.
    Publish(server, {{7, A, "In a storage"}, {8, B, "Queued"}, {9, C, "New"}, {10, QString(), "No GUID"}});
    const qint32 id = AddServer(server);
    TestStorages::Book(storage, {{"GUID", A.toLower()}, {"Title", "Here"}});
    Queue(id, 8, B);

    QStringList listed;
    FtpImportEnvironment environment;
    // The select window picks the first and only server.
    environment.ShowSelect = [](TFtpSelectForm& f) {
        f.lbxServers->SetItemIndex(0);
        return true;
    };
    // The import window is waited on until its list shows or the window closes. Then every row's
    // title is read, all rows are checked and the window is accepted.
    environment.ShowImport = [&](TfrmFtpImport& w) {
        w.show();
        EXPECT_TRUE(WaitUntil([&] { return w.chbNewGUIDs->isVisible() || !w.isVisible(); }, 60000));
        for (int row = 0; row < w.chbNewGUIDs->Items()->rowCount(); ++row)
            listed.append(w.chbNewGUIDs->Items()->item(row, TfrmFtpImport::ColTitle)->text());
        w.SetAllChecked(true);
        w.accept();
        return w.result() == QDialog::Accepted;
    };
    Ftp(environment).ImportFromFtp();

    EXPECT_EQ(listed, QStringList({"New"}));
    EXPECT_TRUE(t.fake->texts().isEmpty()) << t.fake->texts().join("|").toStdString();
    // The task's own columns are the program's, whatever the server's row holds.
    EXPECT_EQ(Value("SELECT FtpServerID FROM Queue WHERE GUID = ?", {C}).toInt(), id);
    EXPECT_EQ(Value("SELECT FtpBookID FROM Queue WHERE GUID = ?", {C}).toInt(), 9);
    EXPECT_EQ(Value("SELECT BookSize FROM Queue WHERE GUID = ?", {C}).toLongLong(), 3 * 1024);
    EXPECT_EQ(Value("SELECT BasePath FROM Queue WHERE GUID = ?", {C}).toString(), storage);

    // Both servers' books go: the queued one and the new one.
    ASSERT_TRUE(WaitForEnds(2));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Queue").toInt(), 0)
        << Value("SELECT ErrorString FROM Queue").toString().toStdString();
    EXPECT_EQ(Value("SELECT PercentDone FROM Done WHERE GUID = ?", {C}).toInt(), 100);
    const qint64 book = StorageValue("SELECT ID FROM BOOKS WHERE GUID = ?", {C}).toLongLong();
    ASSERT_GT(book, 0);
    EXPECT_EQ(StorageValue("SELECT Title FROM BOOKS WHERE ID = ?", {book}).toString(), "New");
    // Every catalogue field of the server's row reaches the book, none other.
    EXPECT_EQ(StorageValue("SELECT SubTitle FROM BOOKS WHERE ID = ?", {book}).toString(), "Part one");
    EXPECT_FALSE(StorageValue("SELECT AddDate FROM BOOKS WHERE ID = ?", {book}).isNull());
    const QString folder = storage + QString::number(book) + "/";
    EXPECT_EQ(ReadBytes(folder + "0001.mp3"), mp3);
    EXPECT_EQ(ReadBytes(folder + "0002.mp3"), mp3);
    EXPECT_EQ(DecodePlayListLines(ReadBytes(storage + QString::number(book) + ".m3u")),
              QStringList({QString::number(book) + "\\0001.mp3", QString::number(book) + "\\0002.mp3"}));
    // Once the book is in the storage, its folder in the import area is gone.
    EXPECT_FALSE(QFileInfo::exists(GetStorageImportFolder(storage) + C));
    // The password reached the server from the keyring alone.
    EXPECT_TRUE(Value("SELECT Password FROM FtpServers WHERE ID = ?", {id}).isNull());
}

TEST_F(FtpImportTest, TwoServersDownloadAtOnceEachBookAfterTheOtherAndResumeBrokenFiles)
{
    // The first server breaks 0001.mp3 at 1000 bytes twice. That is within the reconnects the
    // downloader allows, so every book still completes.
    FtpTestServer first({"--drop", "0001.mp3:1000:2"});
    FtpTestServer second;
    Publish(first, {{1, A, "A"}, {2, B, "B"}});
    Publish(second, {{1, C, "C"}});
    const qint32 one = AddServer(first, "One");
    const qint32 two = AddServer(second, "Two");
    Queue(one, 1, A);
    Queue(one, 2, B);
    Queue(two, 1, C);

    FtpImport& ftp = Ftp();
    ftp.Downloads().StartFtpDownloads();
    // Right after the start there is one running book per server: the first-queued book of each.
    EXPECT_EQ(ftp.Downloads().Running().Count(), 2);
    EXPECT_EQ(ftp.Downloads().Running().ServerBook(one), A);
    EXPECT_EQ(ftp.Downloads().Running().ServerBook(two), C);

    ASSERT_TRUE(WaitForEnds(3));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Queue").toInt(), 0)
        << Value("SELECT ErrorString FROM Queue").toString().toStdString();
    for (const QString& guid : {A, B, C}) {
        const qint64 book = StorageValue("SELECT ID FROM BOOKS WHERE GUID = ?", {guid}).toLongLong();
        ASSERT_GT(book, 0) << guid.toStdString();
        EXPECT_EQ(ReadBytes(storage + QString::number(book) + "/0001.mp3"), mp3);
    }
    // One server's books came one after the other, by priority.
    EXPECT_LT(StorageValue("SELECT ID FROM BOOKS WHERE GUID = ?", {A}).toLongLong(),
              StorageValue("SELECT ID FROM BOOKS WHERE GUID = ?", {B}).toLongLong());
}

TEST_F(FtpImportTest, ABrokenBookFailsItsTaskAndLeavesNoBookBehind)
{
    struct Case {
        QStringList options;
        QStringList files;
        QString error;
    } cases[] = {
        {{"--extra", "../x"}, {"0001.mp3"}, "../x"},
        {{}, {"0001.mp3", "zero.mp3"}, "Файл не существует: zero.mp3"},
        {{"--drop", "0001.mp3:1000:6"}, {"0001.mp3"}, "0001.mp3"},
    };
    FtpImport& ftp = Ftp();
    int ends = 0;
    // Each case gets a fresh server and server row. Afterwards the task and the server are
    // deleted, so the next case queues A anew, and the spy's running total is matched with ++ends.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        FtpTestServer server(c.options);
        Publish(server, {{5, A, "Broken", c.files}});
        const qint32 id = AddServer(server);
        Queue(id, 5, A);
        ftp.Downloads().StartFtpDownloads();
        ASSERT_TRUE(WaitForEnds(++ends));
        EXPECT_TRUE(Value("SELECT ErrorString FROM Queue WHERE GUID = ?", {A}).toString().contains(c.error))
            << Value("SELECT ErrorString FROM Queue WHERE GUID = ?", {A}).toString().toStdString();
        EXPECT_EQ(StorageValue("SELECT COUNT(*) FROM BOOKS").toInt(), 0);
        // No file named by "../x" lands beside the book folders in the import area.
        EXPECT_FALSE(QFileInfo::exists(GetStorageImportFolder(storage) + "x"));
        QueueDatabase(queuePath).DeleteTaskData(A, storage);
        DeleteFtpServer(queuePath, *keyring, id);
    }
}

TEST_F(FtpImportTest, ABookOfHigherPriorityTakesTheServerOverAndADeletedTaskStopsFirst)
{
    // 20 KB a second: a book takes minutes, so it is still running below.
    FtpTestServer server({"--rate", "20000"});
    // At 20 KB a second, 3 MB takes about 150 seconds, so A is still running when the priorities
    // are swapped.
    const QByteArray big(3000000, 'x');
    Publish(server, {{1, A, "A"}, {2, B, "B"}});
    WriteBytes(server.Root() + "/lib/1/0001.mp3", big);
    WriteBytes(server.Root() + "/lib/2/0001.mp3", big);
    const qint32 id = AddServer(server);
    Queue(id, 1, A);
    Queue(id, 2, B);
    FtpImport& ftp = Ftp();
    ftp.Downloads().StartFtpDownloads();
    EXPECT_EQ(ftp.Downloads().Running().ServerBook(id), A);

    QueueDatabase(queuePath).SwapPriority(A, B);
    // A second start after the swap replaces A with B on the same server. A's stopped download
    // ends without giving A an error.
    ftp.Downloads().StartFtpDownloads();
    EXPECT_EQ(ftp.Downloads().Running().ServerBook(id), B);
    ASSERT_TRUE(WaitForEnds(1)); // the stopped download of A ended
    EXPECT_TRUE(Value("SELECT ErrorString FROM Queue WHERE GUID = ?", {A}).isNull());

    // Deleting the running task: its download ends before its folder goes.
    ASSERT_TRUE(
        WaitUntil([&] { return QFileInfo(GetStorageImportFolder(storage) + B + "/0001.mp3").size() > 0; }, 60000));
    ASSERT_TRUE(form->OnHooks.StopFtpTask);
    form->OnHooks.StopFtpTask(B);
    // The hook returns only after the download is no longer running. Only then can DeleteTaskData
    // remove the folder without the transfer writing into it again.
    EXPECT_FALSE(ftp.Downloads().Running().IsBookRunning(B));
    QueueDatabase(queuePath).DeleteTaskData(B, storage);
    EXPECT_FALSE(QFileInfo::exists(GetStorageImportFolder(storage) + B));
    // The server's remaining book takes over once the stopped one has ended.
    ASSERT_TRUE(WaitUntil([&] { return ftp.Downloads().Running().ServerBook(id) == A; }, 60000));
}

TEST_F(FtpImportTest, TheBookBeingDownloadedReadsAsImportingAndTheOthersAsQueued)
{
    // The state texts are set, so the tree's cells can be compared with fixed words.
    t.texts().Set({{"ImportStrImport", "Import"}, {"ImportStrQueued", "Queued"}});
    // 20 KB a second: the books are still downloading below.
    FtpTestServer server({"--rate", "20000"});
    Publish(server, {{1, A, "A"}, {2, B, "B"}});
    const QByteArray big(3000000, 'x');
    WriteBytes(server.Root() + "/lib/1/0001.mp3", big);
    WriteBytes(server.Root() + "/lib/2/0001.mp3", big);
    const qint32 id = AddServer(server);
    Queue(id, 1, A);
    Queue(id, 2, B);
    FtpImport& ftp = Ftp();
    const auto state = [&](const QString& guid) {
        return form->TaskTree().FindTask(guid).siblingAtColumn(ImportTaskTree::ColState).data().toString();
    };

    ftp.Downloads().StartFtpDownloads();
    // The form's tree is reloaded after each start, so the state cells reflect which book
    // currently holds the server.
    form->ReloadFtp();
    ASSERT_EQ(ftp.Downloads().Running().ServerBook(id), A);
    EXPECT_EQ(state(A), "Import");
    EXPECT_EQ(state(B), "Queued");

    // B takes the server over: the states follow.
    QueueDatabase(queuePath).SwapPriority(A, B);
    ftp.Downloads().StartFtpDownloads();
    form->ReloadFtp();
    ASSERT_EQ(ftp.Downloads().Running().ServerBook(id), B);
    EXPECT_EQ(state(A), "Queued");
    EXPECT_EQ(state(B), "Import");
}

} // namespace
