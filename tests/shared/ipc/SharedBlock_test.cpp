// The shared block between programs: fields, first-program detection and the
// change signal, within one process and between helper processes.

#include "shared/ipc/SharedBlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace
{

// Started with ZLV_BLOCK_HELPER_RUNTIME set, this test program is a helper:
// before main() it opens the named block like one more program of the
// system, reports on stdout and follows commands from stdin ("set <days>",
// "quit"), then ends without running any test. It runs before the test main,
// which would give it a runtime folder of its own.
void say(const std::string& text)
{
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
}

bool runBlockHelper()
{
    const char* runtime = std::getenv("ZLV_BLOCK_HELPER_RUNTIME");
    const char* name = std::getenv("ZLV_BLOCK_HELPER_NAME");
    if (!runtime || !name)
        return false;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    TBaseSinchroPoint block;
    block.AddField(QStringLiteral("TS"), TBaseMemoryFields::fkDateTime);
    block.SetName(QString::fromUtf8(name));
    block.OnFirstOpen = [](TBaseSinchroPoint*) { say("first-open"); };
    block.OnChange = [](TBaseSinchroPoint* sender) {
        QVariant value;
        sender->GetValue(QStringLiteral("TS"), value);
        say("changed " + std::to_string(value.toDouble()));
    };
    const bool ok = block.Open();
    say(std::string("open ") + (ok ? "1" : "0") + " first " + (block.WasFirstOpen() ? "1" : "0"));
    std::unique_ptr<TBaseSinchroPoint::Locker> lock;
    const auto now = [] { return std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()); };
    std::string command;
    while (std::getline(std::cin, command) && command != "quit") {
        if (command.rfind("set ", 0) == 0)
            say(std::string("set ") + (block.SetValue(QStringLiteral("TS"), std::stod(command.substr(4))) ? "1" : "0"));
        if (command == "lock") {
            say("trying");
            lock = std::make_unique<TBaseSinchroPoint::Locker>(&block);
            say("locked " + now());
        }
        if (command == "unlock") {
            say("unlocking " + now());
            lock.reset();
        }
    }
    block.Close();
    std::_Exit(0);
}

[[maybe_unused]] const bool helperRan = runBlockHelper();

// One helper process.
class Helper
{
public:
    explicit Helper(const QString& blockName)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZLV_BLOCK_HELPER_RUNTIME"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("ZLV_BLOCK_HELPER_NAME"), blockName);
        Process.setProcessEnvironment(env);
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(QCoreApplication::applicationFilePath(), {});
    }

    ~Helper()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }

    // The next line the helper writes, or "" after 10 s without one.
    QString ReadLine()
    {
        while (!Process.canReadLine())
            if (!Process.waitForReadyRead(10000))
                return {};
        return QString::fromUtf8(Process.readLine()).trimmed();
    }

    // Reads up to the "open" line; true when the helper was the first.
    bool WaitOpen()
    {
        for (QString line = ReadLine(); !line.isEmpty(); line = ReadLine()) {
            if (line.startsWith(QLatin1String("open "))) {
                EXPECT_TRUE(line.startsWith(QLatin1String("open 1"))) << line.toStdString();
                return line.endsWith(QLatin1String("first 1"));
            }
        }
        ADD_FAILURE() << "helper did not open the block";
        return false;
    }

    void Send(const QByteArray& command) { Process.write(command + "\n"); }

    void Quit()
    {
        Send("quit");
        Process.closeWriteChannel();
        EXPECT_TRUE(Process.waitForFinished(10000));
        EXPECT_EQ(Process.exitCode(), 0);
    }

    void Kill9()
    {
        Process.kill(); // SIGKILL: no chance to close anything
        EXPECT_TRUE(Process.waitForFinished(10000));
    }

    QProcess Process;
};

QString blockName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("Test.VZLV.") + QString::fromUtf8(info->name());
}

std::unique_ptr<TBaseSinchroPoint> makeBlock(const QString& name)
{
    auto block = std::make_unique<TBaseSinchroPoint>();
    EXPECT_EQ(block->AddField(QStringLiteral("TS"), TBaseMemoryFields::fkDateTime), 0);
    block->SetName(name);
    return block;
}

// Counts OnChange calls and lets a test wait for one with a limit.
struct ChangeCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    void Attach(TBaseSinchroPoint& block)
    {
        block.OnChange = [this](TBaseSinchroPoint*) {
            std::lock_guard lock(mutex);
            ++count;
            changed.notify_all();
        };
    }

    bool WaitFor(int expected)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= expected; });
    }
};

} // namespace

TEST(SharedBlock, FieldsAndErrors)
{
    TBaseSinchroPoint block;
    EXPECT_EQ(block.AddField("TS", TBaseMemoryFields::fkDateTime), 0);
    EXPECT_EQ(block.AddField("TS", TBaseMemoryFields::fkInteger), -1);
    EXPECT_EQ(block.LastError(), TBaseMemoryFields::errDuplicate);
    // Marker, check byte and one date-time field.
    EXPECT_EQ(block.GetSize(), 25);

    QVariant value = 1;
    EXPECT_FALSE(block.GetValue("Nothing", value));
    EXPECT_FALSE(value.isValid());
    EXPECT_EQ(block.LastError(), TBaseMemoryFields::errNoField);

    block.SetName(blockName());
    ASSERT_TRUE(block.Open());
    EXPECT_EQ(block.AddField("N", TBaseMemoryFields::fkInteger), -1);
    EXPECT_EQ(block.LastError(), TBaseMemoryFields::errOpen);
    EXPECT_TRUE(block.SetValue("TS", 45000.25));
    ASSERT_TRUE(block.GetValue("TS", value));
    EXPECT_EQ(value.toDouble(), 45000.25);
    // The block file holds the field, the marker and a check byte that sums
    // the bytes before it.
    QFile file(TBaseSinchroPoint::LockFolder() + blockName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 25);
    unsigned sum = 0;
    for (int i = 0; i < 24; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    EXPECT_EQ(static_cast<unsigned char>(bytes[24]), sum % 256);

    TBaseSinchroPoint two;
    two.AddField("N", TBaseMemoryFields::fkInteger);
    two.AddField("TS", TBaseMemoryFields::fkDateTime);
    EXPECT_EQ(two.GetSize(), 29);

    // A kind outside the table makes the block unusable.
    TBaseSinchroPoint bad;
    bad.AddField("X", 7);
    EXPECT_EQ(bad.LastError(), TBaseMemoryFields::errBadKind);
    EXPECT_EQ(bad.GetSize(), 0);
    EXPECT_FALSE(bad.Open());
}

// No runtime folder at all (the variable unset, and Qt's own one cannot be
// made): the block does not open, and no file of it is made in "/" or in
// the working folder.
TEST(SharedBlock, WithoutARuntimeFolderTheBlockStaysClosedAndMakesNoFile)
{
    QTemporaryDir temp;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), tmp = qgetenv("TMPDIR");
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    QFile file(temp.path() + "/runtime-" + QString::fromLocal8Bit(user->pw_name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const bool noQtFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty();

    std::unique_ptr<TBaseSinchroPoint> block = makeBlock(blockName());
    const bool opened = block->Open();
    const QString folder = TBaseSinchroPoint::LockFolder();
    block->Close();
    for (const QString& place : {QStringLiteral("/"), QDir::currentPath() + "/"})
        for (const char* suffix : {"_Mutex", "", ".presence", "_Event"}) {
            const QString path = place + blockName() + QString::fromLatin1(suffix);
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
            QFile::remove(path);
        }
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (hadTmp)
        qputenv("TMPDIR", tmp);
    else
        qunsetenv("TMPDIR");
    if (noQtFolder) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(folder, QString());
    }
}

TEST(SharedBlock, OnlyTheFirstOpenerRunsTheHandlerUntilAllHaveClosed)
{
    int firstOpens = 0;
    auto open = [&] {
        auto block = makeBlock(blockName());
        block->OnFirstOpen = [&](TBaseSinchroPoint*) { ++firstOpens; };
        EXPECT_TRUE(block->Open());
        return block;
    };
    auto a = open();
    EXPECT_TRUE(a->WasFirstOpen());
    auto b = open();
    EXPECT_FALSE(b->WasFirstOpen());
    a.reset(); // b still runs: a program started now is not first
    auto c = open();
    EXPECT_FALSE(c->WasFirstOpen());
    EXPECT_EQ(firstOpens, 1);
    b.reset();
    c.reset();
    auto d = open();
    EXPECT_TRUE(d->WasFirstOpen());
    EXPECT_EQ(firstOpens, 2);

    // A block whose content does not match its check byte counts as new.
    {
        QFile file(TBaseSinchroPoint::LockFolder() + blockName());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("\x01");
    }
    auto e = open();
    EXPECT_TRUE(e->WasFirstOpen());
    EXPECT_EQ(firstOpens, 3);
    auto f = open(); // rewritten by e
    EXPECT_FALSE(f->WasFirstOpen());
}

TEST(SharedBlock, AWriteReachesTheOtherProgramsOnTheirListenerThread)
{
    auto a = makeBlock(blockName());
    auto b = makeBlock(blockName());
    ChangeCounter changesA;
    ChangeCounter changesB;
    changesA.Attach(*a);
    changesB.Attach(*b);
    ASSERT_TRUE(a->Open());
    ASSERT_TRUE(b->Open());

    ASSERT_TRUE(a->SetValue("TS", 44000.5));
    ASSERT_TRUE(changesB.WaitFor(1));
    QVariant value;
    ASSERT_TRUE(b->GetValue("TS", value));
    EXPECT_EQ(value.toDouble(), 44000.5);

    // The writer is not told of its own write: after a round trip it has
    // seen exactly the one change of the other side. B refuses writes while
    // its listener is still inside the change handler, so wait for that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->SetValue("TS", 1.0); }, 2000));
    ASSERT_TRUE(changesA.WaitFor(1));
    std::lock_guard lock(changesA.mutex);
    EXPECT_EQ(changesA.count, 1);
}

TEST(SharedBlock, FirstProgramDetectionBetweenProcesses)
{
    const QString name = blockName();
    {
        Helper first(name);
        EXPECT_TRUE(first.WaitOpen());
        Helper second(name);
        EXPECT_FALSE(second.WaitOpen());

        // A write in one process is announced in the other.
        second.Send("set 43000.5");
        EXPECT_EQ(second.ReadLine(), QString("set 1"));
        EXPECT_EQ(first.ReadLine(), QString("changed 43000.500000"));

        first.Quit();
        second.Quit();
    }
    {
        // Started after all others ended: first again.
        Helper again(name);
        EXPECT_TRUE(again.WaitOpen());
        Helper other(name);
        EXPECT_FALSE(other.WaitOpen());
        // Killed programs leave their files but not their locks.
        again.Kill9();
        Helper stillOther(name); // "other" still runs
        EXPECT_FALSE(stillOther.WaitOpen());
        other.Kill9();
        stillOther.Kill9();
    }
    Helper afterCrash(name);
    EXPECT_TRUE(afterCrash.WaitOpen());
    afterCrash.Quit();
}

TEST(SharedBlock, TheLockExcludesOtherPrograms)
{
    const QString name = blockName();
    Helper one(name);
    Helper two(name);
    one.WaitOpen();
    two.WaitOpen();
    one.Send("lock");
    EXPECT_EQ(one.ReadLine(), QString("trying"));
    const QString locked = one.ReadLine();
    ASSERT_TRUE(locked.startsWith("locked "));
    two.Send("lock");
    EXPECT_EQ(two.ReadLine(), QString("trying"));
    one.Send("unlock");
    // steady_clock is the same clock in both processes.
    const QString unlocking = one.ReadLine();
    const QString lockedTwo = two.ReadLine();
    ASSERT_TRUE(unlocking.startsWith("unlocking ")) << unlocking.toStdString();
    ASSERT_TRUE(lockedTwo.startsWith("locked ")) << lockedTwo.toStdString();
    EXPECT_GT(lockedTwo.section(' ', 1).toLongLong(), unlocking.section(' ', 1).toLongLong());
    two.Send("unlock");
    one.Quit();
    two.Quit();
}

TEST(SharedBlock, ProgramsStartingTogetherHaveExactlyOneFirst)
{
    const QString name = blockName();
    std::vector<std::unique_ptr<Helper>> helpers;
    for (int i = 0; i < 6; ++i)
        helpers.push_back(std::make_unique<Helper>(name));
    int firsts = 0;
    for (auto& helper : helpers)
        firsts += helper->WaitOpen() ? 1 : 0;
    EXPECT_EQ(firsts, 1);
    for (auto& helper : helpers)
        helper->Quit();
}
