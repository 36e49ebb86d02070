// The settings the engine's worker takes with it: read once from the settings
// object, in the GUI thread.

#include "import/ImportTask.h"

#include "common/TestContext.h"
#include "shared/base/Paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(ImportEngineSettingsTest, ComeFromTheSettingsFileAndTheFixedFolders)
{
    // Clearing the settings folder first keeps files left by earlier tests from changing what is
    // read below; it is cleared again at the end.
    QDir(GetSettingsFolder()).removeRecursively();
    QDir().mkpath(GetSettingsFolder());
    QFile file(GetSettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only these two keys are written, so ".rgk" and 1 can only come from this file.
    file.write("[Common]\nPlayListFileExt=.rgk\nReencoder=1\n");
    file.close();
    TestContext test;
    ASSERT_TRUE(test.context.CreateOptionsAtStart());

    const ImportEngineSettings settings = CurrentImportEngineSettings(test.context);
    EXPECT_EQ(settings.PlayListFileExt, ".rgk");
    EXPECT_EQ(settings.Reencoder, 1);
    // The two paths come from the fixed folder functions and are not read from the file.
    EXPECT_EQ(settings.QueueDatabasePath, GetImportFolder() + ImportDatabaseFileName);
    EXPECT_EQ(settings.TempImportFolder, GetSettingsFolder() + "TempImport/");
    QDir(GetSettingsFolder()).removeRecursively();
}
