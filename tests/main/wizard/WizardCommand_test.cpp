// The main window's wizard command: the wizard modal over the window, then
// the settings, the import program, the catalogue and the recorder brought
// in line with what it saved.

#include "common/CatalogueTestUtils.h"
#include "common/MainFormTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WhenModal.h"
#include "main/ZLVMainForm.h"
#include "main/wizard/StartValsWizardForm.h"
#include "shared/base/Paths.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/SplashScreen.h"

#include <QAction>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(WizardCommand, RunsTheWizardThenReloadsSettingsRestartsImportListsAndReconnects)
{
    QDir(GetSettingsFolder()).removeRecursively();
    QDir().mkpath(GetSettingsFolder());
    MountTableRoot mounts;
    TestContext tc;
    tc.context.Environment().SystemRoot = mounts.Root();
    TestStorages storages;
    const QString main = storages.Add("Main");
    WriteFile(
        GetSettingsFilePath(),
        ("[Common]\nLibPath=" + main + ";\nAliases=Main;\nDefaultLibPath=" + main + "\nUseMultiUsb=0\n").toUtf8());
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());

    int connects = 0;
    int restarts = 0;
    int listings = 0;
    MainFormServices services = QuietMainFormServices();
    services.Recorder = std::make_unique<CountingRecorder>(connects);
    services.RestartImport = [&restarts] { ++restarts; };
    TZLVMainForm form(tc.context, std::move(services));
    ASSERT_TRUE(ShowListedMainForm(form));
    form.OnLoadCatalogue = [&listings] { ++listings; };
    const int connectsBefore = connects;
    ASSERT_TRUE(form.mnuOptionsWizard->isEnabled());

    bool shown = false;
    WhenModal(
        [&shown](QWidget* modal) {
            auto* wizard = static_cast<TStartValsWizardForm*>(modal);
            shown = true;
            wizard->cbDisableDelete->setChecked(true);
            wizard->WizardFinishButtonClick();
        },
        [](QWidget* modal) { return modal->objectName() == "StartValsWizardForm"; });
    form.mnuOptionsWizard->trigger();

    EXPECT_TRUE(shown);
    EXPECT_TRUE(tc.context.Settings().Values().DisableDelete);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(connects, connectsBefore + 1);
    ReleaseSplashScreen();
}
