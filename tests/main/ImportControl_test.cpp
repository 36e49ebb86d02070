// The import program as the main program drives it: started at the main
// program's first showing only when its bus name has no owner and its file
// is there; commanded through its bus object, after it was started and has
// taken its name; restarted by asking a running one to quit and starting it
// again only once it has gone. First against a stand-in on a private bus,
// then against the built import program.

#include "common/PrivateBus.h"
#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "main/ImportControl.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace
{

void MakeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// The import program's object as a stand-in: it notes each method called
// and answers "Quit" by giving up the name, or (an import program that
// hangs) not at all. It runs in the bus's thread.
class ImportObject : public QDBusVirtualObject
{
public:
    explicit ImportObject(bool quits = true) : FQuits(quits) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        {
            QMutexLocker lock(&FMutex);
            FMembers << message.member();
        }
        if (message.isReplyRequired())
            QDBusConnection(connection).send(message.createReply());
        if (message.member() == "Quit" && FQuits)
            QDBusConnection(connection).unregisterService(ImportBusName);
        return true;
    }
    QStringList Members() const
    {
        QMutexLocker lock(&FMutex);
        return FMembers;
    }

private:
    bool FQuits;
    mutable QMutex FMutex;
    QStringList FMembers;
};

} // namespace

TEST(ImportControl, StartsTheImportProgramOnlyWhenItDoesNotRun)
{
    QTemporaryDir folder;
    const QString program = folder.filePath("ZlvImport");
    const struct {
        const char* name;
        bool running;
        bool fileExists;
        bool started;
    } cases[] = {
        {"it runs", true, true, false},
        {"it does not run", false, true, true},
        {"it is not installed", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program);
        if (c.fileExists)
            MakeFile(program);
        PrivateBus bus;
        ASSERT_TRUE(bus.IsRunning());
        QDBusConnection importProgram = bus.Connect("import");
        if (c.running) {
            ASSERT_TRUE(importProgram.registerService(ImportBusName));
        }

        QStringList calls;
        StartImportIfNotRunning(bus.Connect("main"), program, [&](const QString& path, const QStringList& arguments) {
            calls << path + " " + arguments.join(' ');
            return true;
        });
        EXPECT_EQ(calls, c.started ? QStringList{program + " -m"} : QStringList{});
    }
}

TEST(ImportControl, EachCommandReachesItsMethodOnlyWhileTheProgramRuns)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.IsRunning());
    QDBusConnection importProgram = bus.Connect("import");
    ImportObject object;
    ASSERT_TRUE(importProgram.registerVirtualObject(ImportObjectPath, &object));
    const QDBusConnection caller = bus.Connect("main");

    // No owner yet: nothing is sent, and nothing is reported.
    SendImportCommand(caller, ImportCommand::ReloadQueue);
    ASSERT_TRUE(importProgram.registerService(ImportBusName));

    for (ImportCommand command :
         {ImportCommand::ImportXmlList, ImportCommand::ImportFolder, ImportCommand::None, ImportCommand::ImportPlaylist,
          ImportCommand::ImportFileList, ImportCommand::ImportFtp, ImportCommand::ReloadQueue})
        SendImportCommand(caller, command);
    ASSERT_TRUE(WaitUntil([&] { return object.Members().size() >= 6; }));
    EXPECT_EQ(object.Members(), QStringList({"ImportXmlList", "ImportFolder", "ImportPlaylist", "ImportFileList",
                                             "ImportFtp", "ReloadQueue"}));
    importProgram.unregisterObject(ImportObjectPath);
}

TEST(ImportControl, ACommandWaitsForTheProgramItStartedToTakeItsName)
{
    QTemporaryDir folder;
    const QString program = folder.filePath("ZlvImport");
    const struct {
        const char* name;
        bool fileExists;
        bool takesName; // the started program comes up
        bool runs;
        int starts;
    } cases[] = {
        {"it comes up", true, true, true, 1},
        {"it never comes up", true, false, false, 1},
        {"it is not installed", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program);
        if (c.fileExists)
            MakeFile(program);
        PrivateBus bus;
        ASSERT_TRUE(bus.IsRunning());
        QDBusConnection importProgram = bus.Connect("import");
        ImportObject object;
        ASSERT_TRUE(importProgram.registerVirtualObject(ImportObjectPath, &object));
        const QDBusConnection caller = bus.Connect("main");
        int starts = 0;
        const ProgramStarter start = [&](const QString&, const QStringList&) {
            ++starts;
            // A program takes its name a while after it was started.
            if (c.takesName)
                QTimer::singleShot(200, [&importProgram] { importProgram.registerService(ImportBusName); });
            return true;
        };
        EXPECT_EQ(EnsureImportRunning(caller, program, start, c.takesName ? 10000 : 300), c.runs);
        EXPECT_EQ(starts, c.starts);
        if (c.runs) {
            // Running now: the command goes through, and nothing is started again.
            CommandImportProgram(caller, program, start, ImportCommand::ImportFolder);
            ASSERT_TRUE(WaitUntil([&] { return !object.Members().isEmpty(); }));
            EXPECT_EQ(object.Members(), QStringList{"ImportFolder"});
            EXPECT_EQ(starts, 1);
        }
        importProgram.unregisterObject(ImportObjectPath);
    }
}

TEST(ImportControl, RestartEndsTheRunningProgramBeforeStartingItAgain)
{
    QTemporaryDir folder;
    const QString program = folder.filePath("ZlvImport");
    MakeFile(program);
    const struct {
        const char* name;
        bool running;
        bool quits;
        bool raises;
        int quitCalls;
        bool started;
    } cases[] = {
        {"it does not run", false, false, false, 0, true},
        {"it runs and quits", true, true, false, 1, true},
        {"it runs and hangs", true, false, true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        ASSERT_TRUE(bus.IsRunning());
        QDBusConnection importProgram = bus.Connect("import");
        ImportObject object(c.quits);
        if (c.running) {
            ASSERT_TRUE(importProgram.registerVirtualObject(ImportObjectPath, &object));
            ASSERT_TRUE(importProgram.registerService(ImportBusName));
        }
        QStringList calls;
        const QDBusConnection caller = bus.Connect("main");
        bool raised = false;
        try {
            RestartImport(
                caller, program,
                [&](const QString& path, const QStringList& arguments) {
                    // Started only once the old one has given up its name.
                    calls << path + " " + arguments.join(' ') +
                                 (caller.interface()->isServiceRegistered(ImportBusName).value() ? " (twice)" : "");
                    return true;
                },
                500);
        } catch (const std::exception&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(object.Members().count("Quit"), c.quitCalls);
        EXPECT_EQ(calls, c.started ? QStringList{program + " -m"} : QStringList{});
        importProgram.unregisterObject(ImportObjectPath);
    }
}

namespace
{

// The built import program on a private bus, in a home of its own, started
// as the main program starts it (detached, with "-m").
class BuiltImportProgram
{
public:
    BuiltImportProgram()
    {
        env = bus.ProgramEnvironment(home.path());
        caller = bus.Connect("main");
    }

    ~BuiltImportProgram()
    {
        // Each copy ends with the bus; one that would not is ended here.
        if (Runs())
            SendQuit();
        WaitUntil([&] { return !Runs(); }, 20000);
        for (qint64 pid : std::as_const(pids))
            if (Alive(pid))
                ::kill(pid_t(pid), SIGKILL);
    }

    ProgramStarter Starter() { return DetachedStarter(env, pids); }

    bool Runs() { return caller.interface()->isServiceRegistered(ImportBusName).value(); }
    uint OwnerPid() { return caller.interface()->servicePid(ImportBusName).value(); }
    void SendQuit()
    {
        caller.send(
            QDBusMessage::createMethodCall(ImportBusName, ImportObjectPath, "org.varnholt.ZlvImport.Commands", "Quit"));
    }
    static bool Alive(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A copy that has ended but was not reaped yet counts as ended.
        return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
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

    QTemporaryDir home;
    PrivateBus bus;
    QProcessEnvironment env;
    QDBusConnection caller{QString()};
    QList<qint64> pids;
};

const QString BuiltProgram = QStringLiteral(ZLV_BINARY_DIR "/bin/ZlvImport");

} // namespace

TEST(ImportControlWithTheBuiltProgram, RestartWhileRunningStoppedAndMissing)
{
    const struct {
        const char* name;
        bool running;
        bool installed; // the file is there at the restart
        int starts;     // by the restart
    } cases[] = {
        {"running", true, true, 1},
        {"stopped", false, true, 1},
        {"missing", false, false, 0},
        {"running, its file gone since", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltImportProgram world;
        ASSERT_TRUE(world.bus.IsRunning());
        uint oldPid = 0;
        if (c.running) {
            ASSERT_TRUE(EnsureImportRunning(world.caller, BuiltProgram, world.Starter())) << world.Log().toStdString();
            oldPid = world.OwnerPid();
            ASSERT_NE(oldPid, 0u);
        }
        const int startsBefore = int(world.pids.size());

        TestContext tc;
        tc.texts().Set({{"RestartImportWillBeDoneText", "Restarting"}, {"RestartImportFailedText", "Failed: %s"}});
        const QString program = c.installed ? BuiltProgram : world.home.filePath("ZlvImport");
        RestartZlvImport(tc.context, [&] { RestartImport(world.caller, program, world.Starter()); });

        EXPECT_EQ(tc.fake->texts(), QStringList{"Restarting"});
        EXPECT_EQ(int(world.pids.size()) - startsBefore, c.starts);
        if (c.running) {
            // The old copy went through its one shutdown to its end.
            EXPECT_EQ(world.Lines("Finishing program"), 1) << world.Log().toStdString();
            EXPECT_EQ(world.Lines("EXIT"), 1);
        }
        if (c.starts > 0) {
            ASSERT_TRUE(WaitUntil([&] { return world.Runs(); }, 30000)) << world.Log().toStdString();
            EXPECT_NE(world.OwnerPid(), oldPid);
        } else {
            EXPECT_FALSE(world.Runs());
        }
    }
}

TEST(ImportControlWithTheBuiltProgram, ACommandStartsTheStoppedProgramAndReachesIt)
{
    BuiltImportProgram world;
    ASSERT_TRUE(world.bus.IsRunning());
    CommandImportProgram(world.caller, BuiltProgram, world.Starter(), ImportCommand::ReloadQueue);
    EXPECT_EQ(world.pids.size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return world.Lines("Command ReloadQueue") == 1; }, 30000)) << world.Log().toStdString();

    // Running: the next command goes to the same copy.
    CommandImportProgram(world.caller, BuiltProgram, world.Starter(), ImportCommand::ReloadQueue);
    ASSERT_TRUE(WaitUntil([&] { return world.Lines("Command ReloadQueue") == 2; })) << world.Log().toStdString();
    EXPECT_EQ(world.pids.size(), 1);
}
