// The import program is started at the main program's first showing only
// when its bus name has no owner and its file is there.

#include "common/PrivateBus.h"
#include "main/ImportControl.h"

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
