// One main program per session: a second start activates the first and ends
// with 0, on the session bus and, without one, through the lock file.

#include "common/WaitUntil.h"
#include "shared/base/LogUtils.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace
{

const QString programPath = QStringLiteral(ZLV_BINARY_DIR "/bin/Zelvor");
const QString busName = QStringLiteral("org.varnholt.Zelvor");

QString zelvorLog()
{
    QFile f(GetLogFolder() + "Zelvor.log");
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// A program started for the test, ended when the test ends.
struct Program : QProcess {
    explicit Program(const QProcessEnvironment& env)
    {
        setProcessEnvironment(env);
        setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Program() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(5000);
        }
    }
};

class SingleInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(programPath))
            GTEST_SKIP() << "the main program is not built";
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QFile::remove(GetLogFolder() + "Zelvor.log");
    }
    QProcessEnvironment env;
};

} // namespace

TEST_F(SingleInstance, SecondStartActivatesTheFirstOverTheBusAndEndsWithZero)
{
    // A bus of this test's own: other tests on the session bus may run the
    // program at the same time.
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    auto daemon = std::make_unique<QProcess>();
    daemon->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon->waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon->readLine()).trimmed();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection bus = QDBusConnection::connectToBus(address, "single-instance-test");
    ASSERT_TRUE(bus.isConnected());

    Program first(env);
    QDBusServiceWatcher watcher(busName, bus, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
    first.start(programPath, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(registered.wait(20000)) << "the first copy never took its bus name";
    ASSERT_TRUE(WaitUntil([] { return zelvorLog().contains("TFormProgress"); }, 20000));

    Program second(env);
    second.start(programPath, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_EQ(first.state(), QProcess::Running);
    const QString log = zelvorLog();
    EXPECT_TRUE(log.contains("ActivateRequested")) << qPrintable(log);
    // The second copy got as far as the check: one more "Begin", nothing else.
    EXPECT_EQ(log.count("Begin\n"), 2) << qPrintable(log);
    EXPECT_EQ(log.count("CheckSingleInstance\n"), 1) << qPrintable(log);
    EXPECT_TRUE(bus.interface()->isServiceRegistered(busName));

    QDBusConnection::disconnectFromBus("single-instance-test");
    first.kill();
    first.waitForFinished(5000);
    daemon->kill();
    daemon->waitForFinished();
}

TEST_F(SingleInstance, WithoutASessionBusTheLockFileKeepsTheSecondCopyOut)
{
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelvor-test-bus");
    Program first(env);
    first.start(programPath, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([] { return zelvorLog().contains("TFormProgress"); }, 20000));

    Program second(env);
    second.start(programPath, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(zelvorLog().count("CheckSingleInstance\n"), 1);

    // A copy that died leaves its lock behind; the next start takes it over.
    first.kill();
    first.waitForFinished(5000);
    Program third(env);
    third.start(programPath, {});
    ASSERT_TRUE(third.waitForStarted(10000));
    EXPECT_TRUE(WaitUntil([] { return zelvorLog().count("CheckSingleInstance\n") == 2; }, 20000));
}
