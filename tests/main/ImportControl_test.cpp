// The import program is started at the main program's first showing only
// when its bus name has no owner and its file is there; a restart asks a
// running one to quit and starts it again only once it has gone.

#include "common/PrivateBus.h"
#include "main/ImportControl.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        if (c.fileExists) {
            QFile file(program);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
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

namespace
{

// The import program's "Quit" as its object answers it: the name is given
// up, or (an import program that hangs) the call is ignored.
class ImportObject : public QDBusVirtualObject
{
public:
    explicit ImportObject(bool quits) : FQuits(quits) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != "Quit")
            return false;
        ++Calls;
        if (FQuits)
            QDBusConnection(connection).unregisterService(ImportBusName);
        return true;
    }
    int Calls = 0;

private:
    bool FQuits;
};

} // namespace

TEST(ImportControl, RestartEndsTheRunningProgramBeforeStartingItAgain)
{
    QTemporaryDir folder;
    const QString program = folder.filePath("ZlvImport");
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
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
        EXPECT_EQ(object.Calls, c.quitCalls);
        EXPECT_EQ(calls, c.started ? QStringList{program + " -m"} : QStringList{});
        importProgram.unregisterObject(ImportObjectPath);
    }
}
