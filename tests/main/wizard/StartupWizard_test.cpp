// The start-up's wizard step: shown on a first start with the splash out of
// the way, not shown when the settings do not ask for it.

#include "common/CatalogueTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WhenModal.h"
#include "main/wizard/StartValsWizardForm.h"
#include "main/wizard/StartupWizard.h"
#include "shared/base/Paths.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/options/OptionsForm.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(StartupWizard, AFirstStartShowsTheWizardWithTheSplashHiddenAndALaterOneDoesNot)
{
    QDir(GetSettingsFolder()).removeRecursively();
    MountTableRoot mounts;
    for (const bool firstStart : {true, false}) {
        TestContext tc;
        tc.context.Environment().SystemRoot = mounts.Root();
        ASSERT_TRUE(tc.context.CreateOptionsAtStart());
        CreateSplashScreen();
        ASSERT_TRUE(SplashScreen()->isVisible());

        bool splashUp = true;
        bool shown = false;
        tc.fake->answers = {TModalResult::mrYes};
        if (firstStart) {
            WhenModal(
                [&](QWidget* modal) {
                    shown = true;
                    splashUp = SplashScreen() && SplashScreen()->isVisible();
                    static_cast<TStartValsWizardForm*>(modal)->reject();
                },
                [](QWidget* modal) { return modal->objectName() == "StartValsWizardForm"; });
        }
        EXPECT_EQ(ShowWizardAtStart(tc.context), firstStart);
        EXPECT_EQ(shown, firstStart);
        if (firstStart) {
            EXPECT_FALSE(splashUp);
            // Leaving it saved the settings: the next start does not ask.
            EXPECT_EQ(TIniFileW(GetSettingsFilePath()).ReadString("Common", "LaunchWizard", ""), QString("0"));
        }
        EXPECT_TRUE(SplashScreen()->isVisible());
        ReleaseSplashScreen();
    }
}

// The splash's lines made before the wizard speak the language chosen on it
// once the splash is back.
TEST(StartupWizard, TheSplashSpeaksTheLanguageChosenOnTheWizard)
{
    QDir(GetSettingsFolder()).removeRecursively();
    QDir().mkpath(GetSettingsFolder());
    WriteFile(GetLanguageFilePath(), QString::fromUtf8("[Common]\nDefault=Русский\n"
                                                       "[Русский]\nProcess.LoadOptions=Загрузка настроек...\n"
                                                       "Messages.CreateMainForm=Создание окон\n"
                                                       "[English]\nProcess.LoadOptions=Loading settings...\n"
                                                       "Messages.CreateMainForm=Creating windows\n")
                                         .toUtf8());
    MountTableRoot mounts;
    TestContext tc;
    tc.context.Environment().SystemRoot = mounts.Root();
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    CreateSplashScreen();
    SplashAddLine(QStringLiteral("Varnholt Zelvor"), QPixmap());
    SplashAddLine(tc.context.Texts(), QStringLiteral("Process.LoadOptions"), QPixmap());
    SplashSetStatus(tc.context.Texts(), QStringLiteral("Messages.CreateMainForm"), QPixmap());
    ASSERT_EQ(SplashScreen()->Lines().at(1).Label->text(), QString::fromUtf8("Загрузка настроек..."));

    tc.fake->answers = {TModalResult::mrYes};
    WhenModal(
        [&](QWidget* modal) {
            auto* wizard = static_cast<TStartValsWizardForm*>(modal);
            const int english = wizard->cbLanguages->findText(QStringLiteral("English"));
            if (english >= 0) {
                wizard->cbLanguages->setCurrentIndex(english);
                Q_EMIT wizard->cbLanguages->activated(english);
            }
            wizard->reject();
        },
        [](QWidget* modal) { return modal->objectName() == "StartValsWizardForm"; });
    ASSERT_TRUE(ShowWizardAtStart(tc.context));
    ASSERT_TRUE(SplashScreen());
    EXPECT_EQ(SplashScreen()->Lines().at(0).Label->text(), QStringLiteral("Varnholt Zelvor"));
    EXPECT_EQ(SplashScreen()->Lines().at(1).Label->text(), QStringLiteral("Loading settings..."));
    EXPECT_EQ(SplashScreen()->lbStatus->text(), QStringLiteral("Creating windows"));
    // Qt's own texts follow too.
    EXPECT_EQ(QLocale().language(), QLocale::English);
    ReleaseSplashScreen();
}

TEST(StartupWizard, CancellingTheOfferedSettingsWindowEndsTheStart)
{
    QDir(GetSettingsFolder()).removeRecursively();
    QDir().mkpath(GetSettingsFolder());
    WriteFile(GetSettingsFilePath(), "[Common]\nUserDatabasePath=/media/zlv-test-no-volume/readers/\n");
    MountTableRoot mounts;
    TestContext tc;
    tc.context.Environment().SystemRoot = mounts.Root();
    WhenModal([](QWidget* modal) { modal->close(); },
              [](QWidget* modal) { return modal->objectName() == "OptionsForm"; }, 3000);
    EXPECT_FALSE(tc.context.CreateOptionsAtStart({}, OfferSettingsAtStart));
    EXPECT_FALSE(tc.context.HasOptions());
}

// A library whose folder was moved aside (or whose network share is not
// mounted just now) starts with no new empty databases: the librarian is told
// which folder is missing, in the chosen language, and the settings open on
// the storage page; an OK that changes nothing makes nothing either.
TEST(StartupWizard, AStorageFolderThatIsGoneIsNamedAndNothingIsMadeAnew)
{
    struct Case {
        const char* language;
        const char* words; // of the language file's message naming the folder
        bool mountPoint;   // the folder is there, empty: a share not mounted
    } cases[] = {
        {"Русский", "Папка хранилища «Фонд» не найдена", false},
        {"English", "The folder of the storage \"Фонд\" is missing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        QDir(GetSettingsFolder()).removeRecursively();
        QTemporaryDir dir;
        const QString library = dir.path() + "/Library/";
        for (const char* file : {"books.mdb", "users.mdb", "statistics.mdb"})
            MakeDatabase(library, file);
        WriteFile(GetSettingsFilePath(), ("[Common]\nLibPath=" + library + ";\nAliases=Фонд;\nDefaultLibPath=" +
                                          library + "\nUserDatabasePath=" + library +
                                          "\nStatisticDatabasePath=" + library + "\nLaunchWizard=0\n")
                                             .toUtf8());
        ASSERT_TRUE(EnsureLanguageFile());
        TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QString::fromUtf8(c.language));
        ASSERT_TRUE(QDir().rename(library, dir.path() + "/Aside"));
        if (c.mountPoint) {
            ASSERT_TRUE(QDir().mkpath(library));
        }

        MountTableRoot mounts;
        TestContext tc;
        tc.context.Environment().SystemRoot = mounts.Root();
        QStringList pages;
        // OK with nothing changed, then Cancel: the start ends.
        const auto onSettings = [&](bool ok) {
            WhenModal(
                [&pages, ok](QWidget* modal) {
                    auto* form = static_cast<TOptionsForm*>(modal);
                    pages.append(form->PageControl1->currentWidget()->objectName());
                    if (ok)
                        form->bnOK->click();
                    else
                        form->reject();
                },
                [](QWidget* modal) { return modal->objectName() == "OptionsForm"; });
        };
        int offered = 0;
        const auto repair = [&](ProgramContext& context) {
            onSettings(offered++ == 0);
            return OfferSettingsAtStart(context);
        };
        EXPECT_FALSE(tc.context.CreateOptionsAtStart({}, repair));

        EXPECT_EQ(pages, QStringList({"tsStorage", "tsStorage"}));
        const QStringList shown = tc.fake->texts();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.join('\n').contains(QString::fromUtf8(c.words))) << shown.join('\n').toStdString();
        for (const QString& text : shown)
            EXPECT_TRUE(text.contains(library)) << text.toStdString();
        // Nothing was made where the library was; what was moved aside is
        // as it was.
        EXPECT_EQ(QFileInfo::exists(library), c.mountPoint);
        EXPECT_TRUE(QDir(library).isEmpty());
        EXPECT_EQ(QDir(dir.path() + "/Aside").entryList(QDir::Files),
                  QStringList({"books.mdb", "statistics.mdb", "users.mdb"}));
    }
}
