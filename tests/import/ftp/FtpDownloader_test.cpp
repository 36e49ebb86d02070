// The FTP connection against a real server on 127.0.0.1: resume after broken
// connections and the limit of reconnects, a file the server sizes as 0,
// names the server lists, wrong credentials, and how fast a stop ends a
// transfer.

#include "import/ftp/FtpDownloader.h"

#include "FtpTestServer.h"
#include "common/TestFiles.h"
#include "shared/base/Exceptions.h"
#include "shared/base/SilentAbort.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace
{

QByteArray RandomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(size);
    for (char& c : bytes)
        c = char(generator.generate() & 0xff);
    return bytes;
}

// The exception text of a call, empty when it did not throw.
template <class Call> QString ErrorOf(Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return ExceptionText(e);
    }
    return {};
}

// Little pauses between reconnects: the tests need no 100 ms each.
FtpTimeouts QuickTimeouts()
{
    FtpTimeouts t;
    t.ConnectMs = 10000;
    t.LowSpeedSeconds = 20;
    t.ReconnectPauseMs = 10;
    return t;
}

} // namespace

TEST(FtpDownloaderTest, BrokenConnectionsResumeAtTheLocalSizeUpToFiveTimes)
{
    const QByteArray content = RandomBytes(300000);
    struct Case {
        int drops;
        bool completes;
    } cases[] = {{0, true}, {2, true}, {5, true}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drops);
        FtpTestServer server({"--drop", QStringLiteral("a.mp3:40000:%1").arg(c.drops)});
        WriteFile(server.Root() + "/lib/7/a.mp3", content);
        QTemporaryDir local;
        const QString target = local.filePath("a.mp3");

        QList<qint64> reported;
        TFTPDownloader ftp(server.Server("lib/7"), QuickTimeouts(),
                           [&](const TFTPDownloader& d) { reported.append(d.CurrentDone()); });
        ftp.Connect();
        const QString error = ErrorOf([&] { ftp.Download("a.mp3", target, true); });
        if (c.completes) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(ReadFile(target), content);
            EXPECT_EQ(ftp.CurrentDone(), content.size());
            EXPECT_EQ(ftp.Status(), QString("Завершено"));
        } else {
            EXPECT_FALSE(error.isEmpty());
            // What came before the last break stays for a later resume, and
            // every break cost nothing fetched twice.
            EXPECT_EQ(ReadFile(target), content.left(6 * 40000));
        }
        // The progress never goes back: each resume continues at the bytes
        // on disk.
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    }
}

TEST(FtpDownloaderTest, ResumeContinuesAFilePartlyThereAndAFreshDownloadReplacesIt)
{
    const QByteArray content = RandomBytes(100000);
    FtpTestServer server;
    WriteFile(server.Root() + "/lib/7/a.mp3", content);
    QTemporaryDir local;
    const QString target = local.filePath("a.mp3");
    TFTPDownloader ftp(server.Server("lib/7"), QuickTimeouts());
    ftp.Connect();

    // The first bytes are ours: a resume takes them as they are.
    WriteFile(target, content.left(30000));
    ftp.Download("a.mp3", target, true);
    EXPECT_EQ(ReadFile(target), content);

    WriteFile(target, QByteArray(50000, 'x'));
    ftp.Download("a.mp3", target, false);
    EXPECT_EQ(ReadFile(target), content);
}

TEST(FtpDownloaderTest, FilesTheServerCannotSizeAndNamesThatAreNoPlainNamesFetchNothing)
{
    FtpTestServer server;
    WriteFile(server.Root() + "/lib/7/zero.mp3", QByteArray());
    WriteFile(server.Root() + "/lib/x", "outside the book");
    QTemporaryDir local;
    TFTPDownloader ftp(server.Server("lib/7"), QuickTimeouts());
    ftp.Connect();

    EXPECT_EQ(ErrorOf([&] { ftp.Download("zero.mp3", local.filePath("zero.mp3"), true); }),
              QString("Файл не существует: zero.mp3"));
    EXPECT_EQ(ErrorOf([&] { ftp.Download("missing.mp3", local.filePath("missing.mp3"), true); }),
              QString("Файл не существует: missing.mp3"));
    for (const QString& name : QStringList{"../x", "..", "a/b", "a\\b", QString("a") + QChar(0) + "b"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(IsPlainRemoteName(name));
        EXPECT_FALSE(ErrorOf([&] { ftp.Download(name, local.filePath("y"), true); }).isEmpty());
    }
    EXPECT_TRUE(QDir(local.path()).isEmpty());
    EXPECT_TRUE(IsPlainRemoteName("0001.mp3"));
}

TEST(FtpDownloaderTest, ListsTheFolderAndRefusesAWrongPasswordOrFolder)
{
    FtpTestServer server;
    WriteFile(server.Root() + "/lib/7/0001.mp3", "a");
    WriteFile(server.Root() + "/lib/7/0002.mp3", "b");
    {
        TFTPDownloader ftp(server.Server(), QuickTimeouts());
        ftp.Connect();
        EXPECT_EQ(ftp.ListFiles("7"), QStringList({"0001.mp3", "0002.mp3"}));
        // Back in the library folder afterwards.
        EXPECT_EQ(ftp.ListFiles(), QStringList({"7"}));
        ftp.ChangeDir("7");
        EXPECT_EQ(ftp.FileSize("0002.mp3"), 1);
    }
    TFtpServerData wrong = server.Server();
    wrong.Password = "guessed-password";
    const QString error = ErrorOf([&] { TFTPDownloader(wrong, QuickTimeouts()).Connect(); });
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains("guessed-password"));
    EXPECT_FALSE(ErrorOf([&] { TFTPDownloader(server.Server("nothere"), QuickTimeouts()).Connect(); }).isEmpty());
    // A host that would smuggle a user or a path into the address.
    TFtpServerData smuggled = server.Server();
    smuggled.Host = "evil@127.0.0.1/x";
    EXPECT_FALSE(ErrorOf([&] { TFTPDownloader(smuggled, QuickTimeouts()).Connect(); }).isEmpty());
}

TEST(FtpDownloaderTest, AStopEndsARunningTransferPromptly)
{
    // 20 KB a second: the file would take 100 seconds.
    FtpTestServer server({"--rate", "20000"});
    WriteFile(server.Root() + "/lib/7/big.mp3", RandomBytes(2000000));
    QTemporaryDir local;
    std::promise<void> firstBytes;
    bool told = false;
    TFTPDownloader ftp(server.Server("lib/7"), QuickTimeouts(), [&](const TFTPDownloader& d) {
        if (d.CurrentDone() > 0 && !std::exchange(told, true))
            firstBytes.set_value();
    });
    ftp.Connect();
    std::promise<QString> ended;
    std::future<QString> result = ended.get_future();
    std::thread worker([&] {
        try {
            ftp.Download("big.mp3", local.filePath("big.mp3"), true);
            ended.set_value("finished");
        } catch (const EAbort&) {
            ended.set_value("stopped");
        } catch (const std::exception& e) {
            ended.set_value(ExceptionText(e));
        }
    });
    EXPECT_EQ(firstBytes.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ftp.Stop();
    // A generous limit: the transfer checks the stop at least once a second.
    const bool endedInTime = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    worker.join();
    ASSERT_TRUE(endedInTime);
    EXPECT_EQ(result.get(), QString("stopped"));
    EXPECT_LT(QFileInfo(local.filePath("big.mp3")).size(), 2000000);
}
