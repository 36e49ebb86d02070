// The import program as other programs see it: the built ZlvImport on a
// private bus, in a home of its own, driven by its bus commands and by
// SIGTERM, checked through its log and its exit code.

#include "ImportCommands.h"
#include "common/PrivateBus.h"
#include "common/WaitUntil.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"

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

    void Start(QProcess& process, const QStringList& arguments = {})
    {
        process.setProcessEnvironment(bus.ProgramEnvironment(home.path()));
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

} // namespace
