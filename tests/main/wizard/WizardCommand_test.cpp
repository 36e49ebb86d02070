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
#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

TEST(WizardCommand, RunsTheWizardThenReloadsSettingsRestartsImportListsAndReconnects)
{
    // Starts from an empty settings folder, so only the settings file written below is read when
    // the options are created.
    QDir(GetSettingsFolder()).removeRecursively();
    QDir().mkpath(GetSettingsFolder());
    MountTableRoot mounts;
    TestContext tc;
    tc.context.Environment().SystemRoot = mounts.Root();
    TestStorages storages;
    const QString main = storages.Add("Main");
    // The settings name the single test storage "Main" both as the only library path and as the
    // default one.
    WriteFile(
        GetSettingsFilePath(),
        ("[Common]\nLibPath=" + main + ";\nAliases=Main;\nDefaultLibPath=" + main + "\nUseMultiUsb=0\n").toUtf8());
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());

    int connects = 0;
    int restarts = 0;
    int listings = 0;
    MainFormServices services = QuietMainFormServices();
    // The recorder is handed the connects counter, and the import restart is replaced by a
    // counter, so both can be compared after the wizard.
    services.Recorder = std::make_unique<CountingRecorder>(connects);
    services.RestartImport = [&restarts] { ++restarts; };
    TZLVMainForm form(tc.context, std::move(services));
    ASSERT_TRUE(ShowListedMainForm(form));
    // The catalogue hook is set only after the form is shown and listed, so the count holds only
    // the listing that follows the wizard.
    form.OnLoadCatalogue = [&listings] { ++listings; };
    // Connections made while the form was shown are set aside; the wizard must add exactly one
    // more.
    const int connectsBefore = connects;
    ASSERT_TRUE(form.mnuOptionsWizard->isEnabled());

    bool shown = false;
    // The handler is registered before the trigger because the wizard runs its own modal loop and
    // the trigger does not return until the wizard closes; it is picked out by its object name.
    WhenModal(
        [&shown](QWidget* modal) {
            auto* wizard = static_cast<TStartValsWizardForm*>(modal);
            shown = true;
            // Checking this box gives the wizard a change that must show up in the reloaded
            // settings.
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

// The catalogue is listed while the wizard closes, inside its event loop: a
// listing that fails is told as the menu command's failures are, once the
// wizard is gone, and the import program is not restarted after it.
TEST(WizardCommand, AListingThatFailsAsTheWizardClosesIsToldAfterIt)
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

    int restarts = 0;
    MainFormServices services = QuietMainFormServices();
    services.RestartImport = [&restarts] { ++restarts; };
    TZLVMainForm form(tc.context, std::move(services));
    ASSERT_TRUE(ShowListedMainForm(form));
    bool wizardUp = false;
    // Runs while the wizard closes: wizardUp records whether a modal widget is still active at
    // that moment, then the listing fails.
    form.OnLoadCatalogue = [&wizardUp] {
        wizardUp = QApplication::activeModalWidget() != nullptr;
        throw std::runtime_error("the catalogue cannot be read");
    };
    // Messages from the start-up are dropped, so the count below holds only the failure's message.
    tc.fake->shown.clear();

    WhenModal([](QWidget* modal) { static_cast<TStartValsWizardForm*>(modal)->WizardFinishButtonClick(); },
              [](QWidget* modal) { return modal->objectName() == "StartValsWizardForm"; });
    form.mnuOptionsWizard->trigger();

    EXPECT_TRUE(wizardUp);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(tc.fake->shown.size(), 1u);
    EXPECT_TRUE(tc.fake->shown[0].text.contains("the catalogue cannot be read"))
        << tc.fake->shown[0].text.toStdString();
    // The failed listing stops the sequence before the import program would be restarted.
    EXPECT_EQ(restarts, 0);
    ReleaseSplashScreen();
}
