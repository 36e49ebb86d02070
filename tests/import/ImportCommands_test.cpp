// The import program as other programs see it: the built ZlvImport on a
// private bus, in a home of its own, driven by its bus commands and by
// SIGTERM, checked through its log and its exit code; and killed with
// SIGKILL while it files a book, then started again.

#include "ImportCommands.h"
#include "cards/Mp3FilesInfo.h"
#include "cards/Mp3Fixture.h"
#include "common/PrivateBus.h"
#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "import/QueueDatabase.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/Playlist.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QString BusName = QStringLiteral("org.varnholt.ZlvImport");
const QString Interface = QStringLiteral("org.varnholt.ZlvImport.Commands");

class ImportProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.IsRunning());
        connection = bus.Connect(QStringLiteral("importtest"));
        ASSERT_TRUE(connection.isConnected());
    }

    void TearDown() override
    {
        for (QProcess* p : {&program, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    void Start(QProcess& process, const QStringList& arguments = {}, const QString& killAt = {})
    {
        QProcessEnvironment environment = bus.ProgramEnvironment(home.path());
        environment.remove(QStringLiteral("ZLV_IMPORT_KILL_AT"));
        if (!killAt.isEmpty())
            environment.insert(QStringLiteral("ZLV_IMPORT_KILL_AT"), killAt);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(ZLV_BINARY_DIR "/bin/ZlvImport"), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    bool NameOwned() { return connection.interface()->isServiceRegistered(BusName).value(); }

    void Send(const QString& method)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(BusName, ImportCommands::ObjectPath, Interface, method);
        call.setDelayedReply(false);
        ASSERT_TRUE(connection.send(call));
    }

    QString Log() const
    {
        QFile f(home.path() + "/.local/state/Varnholt/Zelvor/ZlvImport.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int Lines(const QString& text) const
    {
        return int(Log().split('\n').filter(QRegularExpression(" " + QRegularExpression::escape(text) + "$")).size());
    }
    bool Finished(QProcess& process, int timeoutMs = 20000)
    {
        return WaitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }

    QTemporaryDir home;
    PrivateBus bus;
    QDBusConnection connection{QString()};
    QProcess program;
    QProcess second;
};

TEST_F(ImportProgramTest, TakesItsNameWithItsCommandsInPlaceAndObeysThem)
{
    Start(program);
    ASSERT_TRUE(WaitUntil([&] { return NameOwned(); }, 30000)) << Log().toStdString();

    // Whoever sees the name owned finds the commands already there.
    QDBusMessage introspect = QDBusMessage::createMethodCall(BusName, ImportCommands::ObjectPath,
                                                             QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                             QStringLiteral("Introspect"));
    const QDBusMessage answer = connection.call(introspect, QDBus::Block, 10000);
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    EXPECT_TRUE(answer.arguments().value(0).toString().contains(Interface));

    // Started with nothing stopped, the program starts its work by itself.
    ASSERT_TRUE(WaitUntil([&] { return Lines("AutoStart Import") == 1; })) << Log().toStdString();

    // Another program queues a task and says so: the autostart check runs
    // again (the first run has ended) and the engine takes the task (a book
    // without files fails, or ends, but it leaves the queue either way).
    const QString queuePath =
        home.path() + "/.config/Varnholt/Zelvor/Import/" + GetComputerName() + "/" + ImportDatabaseFileName;
    {
        Database queue(queuePath);
        Statement(queue, "INSERT INTO Queue (GUID, Title, Priority, BasePath) "
                         "VALUES ('{11111111-2222-3333-4444-555555555555}', 'Book', 1, ?)")
            .Bind(1, home.path() + "/NoStorage/")
            .Execute();
    }
    Send("ReloadQueue");
    ASSERT_TRUE(WaitUntil([&] { return Lines("AutoStart Import") == 2; })) << Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] {
        Database queue(queuePath);
        Statement queued(queue, "SELECT COUNT(*) FROM Queue WHERE ErrorString IS NULL");
        queued.Step();
        return queued.GetInt(0) == 0;
    })) << Log().toStdString();

    for (const char* command : {"ImportXmlList", "ImportFolder", "ImportPlaylist", "ImportFileList", "ImportFtp"}) {
        Send(command);
        ASSERT_TRUE(WaitUntil([&] { return Lines(QString("Command ") + command) == 1; })) << command;
    }
    EXPECT_EQ(program.state(), QProcess::Running);

    // A second copy hands over to the first and ends at once.
    Start(second);
    ASSERT_TRUE(Finished(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(program.state(), QProcess::Running);

    // Quit ends it without a question, through the one shutdown.
    Send("Quit");
    ASSERT_TRUE(Finished(program)) << Log().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString log = Log();
    EXPECT_EQ(Lines("Finishing program"), 1);
    EXPECT_EQ(Lines("EXIT"), 1);
    EXPECT_LT(log.indexOf(" Finishing program\n"), log.indexOf(" EXIT\n"));
    EXPECT_FALSE(NameOwned());

    // Every line carries its date and time.
    for (const QString& line : log.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(QDateTime::fromString(line.left(23), "yyyy-MM-dd hh:mm:ss.zzz").isValid()) << line.toStdString();
}

TEST_F(ImportProgramTest, SigtermEndsItThroughTheSameShutdown)
{
    Start(program, {"-M"});
    ASSERT_TRUE(WaitUntil([&] { return NameOwned(); }, 30000)) << Log().toStdString();
    program.terminate();
    ASSERT_TRUE(Finished(program)) << Log().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(Lines("Finishing program"), 1);
    EXPECT_EQ(Lines("EXIT"), 1);
}

// The program killed at each moment of filing a book (the catalogue row
// added but not committed, then committed, the work folder become the
// book's folder, the playlist written, the preview copied; the queue not yet
// told), then started again: the book is
// whole under the ID it was given, the task finished, no error, and the
// next book gets the next ID.
class ImportProgramKill : public ImportProgramTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ImportProgramKill, ABookFiledBeforeTheKillIsFinishedAtTheRestart)
{
    const QString settingsFolder = home.path() + "/.config/Varnholt/Zelvor/";
    const QString storage = home.path() + "/Library/";
    QDir().mkpath(storage);
    CreateDatabaseFromTemplate(BooksDatabaseFileName, storage + BooksDatabaseFileName);
    QDir().mkpath(settingsFolder);
    {
        QFile ini(settingsFolder + "Zelvor.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Common]\nLibPath=%1;\nAliases=Fund;\nDefaultLibPath=%1\nUseDefaultLibPath=1\n")
                      .arg(storage)
                      .toUtf8());
    }
    const QString queuePath = CreateQueueDatabase(settingsFolder + "Import/" + GetComputerName() + "/");
    UpgradeQueueTables(queuePath);

    const QString source = home.path() + "/Source/";
    QDir().mkpath(source);
    QList<QByteArray> audio;
    for (int i = 1; i <= 2; ++i) {
        audio.append(RecordingFormatMp3(1.0 + 0.1 * i));
        WriteBytes(source + QStringLiteral("%1.mp3").arg(i), audio.last());
    }
    WriteBytes(source + "book.preview", "preview");
    const QString guid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FA}");
    {
        TestContext test;
        QueueTaskData data;
        data.BasePath = storage;
        BuildMP3Info(test.texts(), data.BookInfo, source, QString(), false, 0);
        data.BookInfo.GUID = guid;
        ASSERT_EQ(QueueDatabase(queuePath).AddToQueue(data).Outcome, AddToQueueOutcome::Added);
    }

    Start(program, {"-M"}, GetParam());
    ASSERT_TRUE(Finished(program, 60000)) << Log().toStdString();
    ASSERT_EQ(program.exitStatus(), QProcess::CrashExit) << Log().toStdString();
    // Killed while filing: the row is in the catalogue (from "filed" on),
    // the task still queued.
    ASSERT_EQ(Database(storage + BooksDatabaseFileName).QueryValue("SELECT COUNT(*) FROM BOOKS").toInt(),
              QByteArray(GetParam()) == "marked" ? 0 : 1);
    ASSERT_EQ(Database(queuePath).QueryValue("SELECT COUNT(*) FROM Queue").toInt(), 1);

    Start(program, {"-M"});
    const auto settled = [&] {
        Database queue(queuePath);
        return queue.QueryValue("SELECT COUNT(*) FROM Queue WHERE ErrorString IS NULL").toInt() == 0;
    };
    ASSERT_TRUE(WaitUntil(settled, 60000)) << Log().toStdString();
    Send("Quit");
    ASSERT_TRUE(Finished(program)) << Log().toStdString();

    Database queue(queuePath);
    EXPECT_EQ(queue.QueryValue("SELECT COUNT(*) FROM Queue").toInt(), 0) << Log().toStdString();
    EXPECT_EQ(queue.QueryValue("SELECT PercentDone FROM Done WHERE GUID = ?", {guid}).toInt(), 100);
    EXPECT_FALSE(Log().contains("Import failed(")) << Log().toStdString();
    Database books(storage + BooksDatabaseFileName);
    EXPECT_EQ(books.QueryValue("SELECT COUNT(*) FROM BOOKS").toInt(), 1);
    EXPECT_EQ(books.QueryValue("SELECT ID FROM BOOKS WHERE GUID = ?", {guid}).toInt(), 1);
    EXPECT_EQ(QDir(storage + "1").entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"0001.mp3", "0002.mp3", "book.preview"}));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ReadBytes(storage + QStringLiteral("1/%1.mp3").arg(i + 1, 4, 10, QChar('0'))), audio[i]);
    EXPECT_EQ(SplitPlayListLines(QString::fromLatin1(ReadBytes(storage + "1.m3u"))),
              QStringList({"1\\0001.mp3", "1\\0002.mp3"}));
    EXPECT_EQ(QDir(storage + "Import/" + GetComputerName()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    // The next book takes the next ID: none was used up.
    books.Execute("INSERT INTO BOOKS (Title) VALUES ('Next')");
    EXPECT_EQ(books.LastInsertRowId(), 2);
}

INSTANTIATE_TEST_SUITE_P(Moments, ImportProgramKill,
                         ::testing::Values("marked", "filed", "moved", "playlist", "preview"));

} // namespace
