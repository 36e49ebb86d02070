// The help menu of the main window: the firmware fetched from the address of
// the settings (a local HTTP server here) into the firmware folder and then
// unpacked, the help files handed to the desktop, and the about window.

#include "main/help/HelpMenu.h"

#include "common/CatalogueTestUtils.h"
#include "common/HttpTestServer.h"
#include "common/MainFormTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WhenModal.h"
#include "main/ZLVMainForm.h"
#include "shared/base/Paths.h"
#include "shared/lang/Language.h"
#include "shared/net/HttpDownload.h"
#include "shared/ui/AboutForm.h"
#include "shared/ui/AccessibleControls.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{

// The fixture writes a settings file with one storage and a firmware address on the local test
// server, then builds the main window. Unpacking and URL opening are replaced with recorders the
// tests read afterwards.
class HelpMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server must be up before its Url goes into the settings file.
        ASSERT_TRUE(server.Running());
        // The settings folder is removed so that files left by an earlier test cannot change this
        // one.
        QDir(GetSettingsFolder()).removeRecursively();
        // A one-line mount table with the root on an ext4 partition. Its root becomes the
        // context's SystemRoot, so mounts are read from this table.
        mounts.Write(QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"));
        tc.context.Environment().SystemRoot = mounts.Root();
        QDir().mkpath(GetSettingsFolder());
        WriteLanguageFile();
        const QString storage = storages.Add("Fund");
        QFile settings(GetSettingsFilePath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // The settings name the one storage, alias Fund, as both the library path and the default,
        // and set FirmwareUrl to the server's /file path.
        settings.write(("[Common]\nLibPath=" + storage + ";\nAliases=Fund;\nDefaultLibPath=" + storage +
                        "\nFirmwareUrl=" + server.Url("/file") + "\n")
                           .toUtf8());
        settings.close();
        // The options are read from the written file, so this must follow the file's close and
        // come before the form is built.
        ASSERT_TRUE(tc.context.CreateOptionsAtStart());
        // These are the firmware message texts the tests compare against. %s in the failure text
        // is filled with the error.
        tc.texts().Set({{"FirmwareUpdateCaption", "Firmware update"},
                        {"FirmwareDownloaded", "The firmware has been downloaded"},
                        {"CantDownloadFirmware", "Cannot download the firmware: %s"}});

        form = std::make_unique<TZLVMainForm>(tc.context, QuietMainFormServices());
        HelpMenuServices& services = form->Help->Services();
        // The unpack stub counts its calls and notes whether the archive already existed at that
        // moment. This proves the download was finished before unpacking began.
        services.Unpack = [this] {
            ++unpacked;
            archiveWhenUnpacked = QFileInfo::exists(archive());
        };
        // Every URL is recorded and reported as opened, so the menu shows no error for it.
        services.OpenUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
    }
    // Points the firmware address at another path of the same server by rewriting the settings
    // values.
    void useFirmwareAt(const QString& path)
    {
        CommonSettings values = tc.context.Settings().Values();
        values.FirmwareUrl = server.Url(path);
        tc.context.Settings().SetValues(values);
    }
    // The downloaded file is expected as the firmware folder followed by FirmwareArchiveName.
    static QString archive() { return GetFirmwareFolder() + FirmwareArchiveName; }

    HttpTestServer server;
    TestContext tc;
    MountTableRoot mounts;
    TestStorages storages;
    std::unique_ptr<TZLVMainForm> form;
    int unpacked = 0;
    bool archiveWhenUnpacked = false;
    QList<QUrl> opened;
};

} // namespace

TEST_F(HelpMenuTest, TheFirmwareIsFetchedIntoTheFirmwareFolderThenUnpacked)
{
    ASSERT_TRUE(form->GetFirmwareNode->isEnabled());
    form->GetFirmwareNode->trigger();
    // Exactly one message is shown: the success text, with nothing before or after it.
    EXPECT_EQ(tc.fake->texts(), QStringList{"The firmware has been downloaded"});
    EXPECT_EQ(unpacked, 1);
    EXPECT_TRUE(archiveWhenUnpacked);
    QFile file(archive());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The saved archive holds exactly the server's body of FileSize bytes.
    EXPECT_EQ(file.readAll(), HttpTestServer::Body(HttpTestServer::FileSize));
}

TEST_F(HelpMenuTest, AFailedDownloadIsShownAndNothingIsUnpacked)
{
    useFirmwareAt("/missing");
    form->GetFirmwareNode->trigger();
    // A 404 from the server fills the %s of the failure text with HttpStatusErrorText(404).
    EXPECT_EQ(tc.fake->texts(), QStringList{"Cannot download the firmware: " + HttpStatusErrorText(404)});
    EXPECT_EQ(unpacked, 0);
    // A failed download leaves no archive behind, so nothing half-written can be unpacked later.
    EXPECT_FALSE(QFileInfo::exists(archive()));
    // The menu stays usable.
    EXPECT_TRUE(form->GetFirmwareNode->isEnabled());
}

TEST_F(HelpMenuTest, TheHelpFilesGoToTheDesktopsHandler)
{
    form->HelpNode->trigger();
    form->VideoHelpNode->trigger();
    ASSERT_EQ(opened.size(), 2);
    // The Help action opens readme.txt and the video help opens help.htm, in trigger order.
    EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).fileName(), "readme.txt");
    EXPECT_EQ(QFileInfo(opened[1].toLocalFile()).fileName(), "help.htm");
    for (const QUrl& url : opened)
        EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << url.toString().toStdString();
    EXPECT_TRUE(tc.fake->texts().isEmpty());
}

// Each language opens the help files its section of the language file the
// programs ship names, and they lie beside the programs.
TEST_F(HelpMenuTest, EachLanguageOpensItsOwnHelpFiles)
{
    // The test language file is swapped for the locals.ini that ships, so the real help file names
    // of each language are used.
    ASSERT_TRUE(QFile::remove(GetLanguageFilePath()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZLV_SOURCE_DIR "/data/locals.ini"), GetLanguageFilePath()));
    struct Case {
        const char* Language;
        const char* Help;
        const char* VideoHelp;
    };
    for (const Case& c : {Case{"Русский", "readme.txt", "help.htm"}, Case{"English", "readme-en.txt", "help-en.htm"}}) {
        SCOPED_TRACE(c.Language);
        opened.clear();
        // The language is changed through the language file between cases. The same form must pick
        // up the new choice when the actions are triggered again.
        TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QString::fromUtf8(c.Language));
        form->HelpNode->trigger();
        form->VideoHelpNode->trigger();
        ASSERT_EQ(opened.size(), 2);
        EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).fileName(), c.Help);
        EXPECT_EQ(QFileInfo(opened[1].toLocalFile()).fileName(), c.VideoHelp);
        for (const QUrl& url : std::as_const(opened))
            EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << url.toString().toStdString();
    }
    EXPECT_TRUE(tc.fake->texts().isEmpty());
}

// A name in the language file that reaches into a folder is not followed:
// the designed files beside the programs open.
TEST_F(HelpMenuTest, AHelpFileNameWithAFolderOpensTheDesignedFile)
{
    // One name climbs out of the folder and one is absolute. Neither is followed; the default
    // names open instead.
    WriteLanguageFile("HelpMenu.Files.Help=../locals.ini\nHelpMenu.Files.VideoHelp=/etc/hostname\n");
    form->HelpNode->trigger();
    form->VideoHelpNode->trigger();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).fileName(), "readme.txt");
    EXPECT_EQ(QFileInfo(opened[1].toLocalFile()).fileName(), "help.htm");
    for (const QUrl& url : std::as_const(opened))
        EXPECT_EQ(QFileInfo(url.toLocalFile()).path(), QFileInfo(GetProgramFolder()).path());
}

// A help file the desktop cannot open is told in the language shown.
TEST_F(HelpMenuTest, AHelpFileThatCannotBeOpenedIsToldInTheLanguageShown)
{
    // The default section and a Russian section each give their own CannotOpen text.
    WriteLanguageFile("HelpMenu.Messages.CannotOpen=Cannot open %s\n"
                      "[Русский]\nHelpMenu.Messages.CannotOpen=Не удалось открыть %s\n");
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QString::fromUtf8("Русский"));
    // The desktop refuses every URL, so HelpNodeClick must end in an exception.
    form->Help->Services().OpenUrl = [](const QUrl&) { return false; };
    try {
        // The handler is called directly so the exception can be caught here. Reaching ADD_FAILURE
        // means nothing was thrown.
        form->Help->HelpNodeClick();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // UserText gives the shown text. Its Russian prefix and trailing file name show that the
        // message comes from the selected language with %s filled.
        const QString text = tc.context.UserText(e);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8("Не удалось открыть ")) && text.endsWith("readme.txt"))
            << text.toStdString();
    }
}

TEST_F(HelpMenuTest, TheAboutWindowIsShownModally)
{
    bool modal = false;
    // WhenModal runs the first callback on the modal window whose object name is AboutForm.
    // Clicking OK closes the window, so trigger() returns.
    WhenModal(
        [&](QWidget* window) {
            modal = true;
            static_cast<TAboutForm*>(window)->bnOK->click();
        },
        [](QWidget* window) { return window->objectName() == "AboutForm"; });
    form->AboutNode->trigger();
    EXPECT_TRUE(modal);
    EXPECT_TRUE(form->Help->AboutForm()->lblVersion->text().startsWith("Version: "));
}
