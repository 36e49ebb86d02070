// [Import] Stopped on a settings file of the test's own.

#include "import/schedule/ScheduleSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ScheduleSettings, StoppedIsWrittenIntoANewSettingsFileAsTheProgramsMakeIt)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Zelvor.ini";
    EXPECT_FALSE(ReadStopped(file));
    WriteStopped(file, true);
    EXPECT_TRUE(ReadStopped(file));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("\xFF\xFE")); // UTF-16, as every program writes it
    WriteStopped(file, false);
    EXPECT_FALSE(ReadStopped(file));
}
