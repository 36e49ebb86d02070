// The record dialog's card services on a card folder of the test: the
// playlist check and its saved report, the firmware written to the card
// root, and quick formatting through a fake UDisks2 on a private bus.

#include "cards/CardLayout.h"
#include "cards/ui/RecBucketForm.h"
#include "cards/ui/ValidateCardResultForm.h"
#include "common/FakeSystemTree.h"
#include "common/FakeUDisks2.h"
#include "common/PrivateBus.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WhenModal.h"
#include "shared/base/Paths.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/Playlist.h"
#include "shared/ui/AccessibleControls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Short fixed strings for the keys the form looks up, so expectations can match exact messages.
// The confirmation's two %s are filled with the volume label and the mount path, as the format
// test shows.
void SetCardTexts(LocalizedTexts& texts)
{
    texts.Set({{"ErrorsNotFoundText", "no errors"},
               {"LogsSavedToFileText", "saved to"},
               {"FirmwareRecorded", "firmware written"},
               {"CantClearFlashText", "cannot format: "},
               {"InvalidParamText", "bad parameters"},
               {"SystemErrorText", "system error"},
               {"UserCancelText", "cancelled"},
               {"FormatErrorText", "format error"},
               {"FormatFlashConfirmationText", "format %s at %s?"}});
}

class CardToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCardTexts(ctx.texts());
        // The card folder must exist before the form is created and given it through SetCard.
        ASSERT_TRUE(QDir().mkpath(card()));
        form = std::make_unique<TRecBucketForm>(ctx.context);
        form->SetCard(card(), 1 << 20, 32768);
    }

    QString card() const { return dir.path() + "/card"; }

    QTemporaryDir dir;
    TestContext ctx;
    std::unique_ptr<TRecBucketForm> form;
};

} // namespace

TEST_F(CardToolsTest, TheCheckReportsEmptyLinesAndMissingFilesAndSavesTheReport)
{
    QDir().mkpath(card() + "/BOOK_001");
    WriteFile(card() + "/BOOK_001/0001.mp3", "a");
    // The empty entry is fourth, counting from 1 over every line including the headers and the
    // marker. 0001.MP3 is not reported although the file on disk is lower case, and the line
    // starting with # is not checked.
    WriteFile(card() + "/BOOK_001.m3u",
              EncodePlayListLines({"#Title=A", "#Author=B", OemPlayListMarker, "", "BOOK_001\\0001.MP3",
                                   "BOOK_001\\0002.mp3", "#BOOK_001\\0003.mp3"}));
    // Not named like a book playlist: not examined.
    WriteFile(card() + "/list.m3u", EncodePlayListLines({"", "missing.mp3"}));
    const QString playList = card() + "/BOOK_001.m3u";
    const QString report =
        playList + ": Empty line #4\r\n" + playList + ": File \"" + card() + "/BOOK_001/0002.mp3\" not found \r\n";

    const QString saved = dir.path() + "/report";
    // The fake file dialog answers empty first, taken as a cancel, then saved; the report is
    // written to saved with .txt added.
    ctx.fake->fileNames = {"", saved};
    QString shownReport;
    WhenModal([&](QWidget* w) {
        auto* window = static_cast<TValidateCardResultForm*>(w);
        shownReport = window->Memo->toPlainText();
        window->bnSave->click(); // cancelled: the window stays
        EXPECT_TRUE(window->isVisible());
        window->bnSave->click();
    });
    form->CheckFlashPlayLists->trigger();

    // The window shows the lines joined by newlines with no trailing one, while the file keeps the
    // CRLF text encoded as UTF-16LE.
    EXPECT_EQ(shownReport, QString(report).replace("\r\n", "\n").chopped(1));
    EXPECT_EQ(ReadFile(saved + ".txt"), EncodeUtf16LE(report, true));
    EXPECT_EQ(ctx.fake->texts(), QStringList{"saved to " + saved + ".txt"});

    // Closed with Cancel: nothing more is said.
    ctx.fake->shown.clear();
    WhenModal([](QWidget* w) { static_cast<TValidateCardResultForm*>(w)->bnCancel->click(); });
    form->CheckFlashPlayLists->trigger();
    EXPECT_TRUE(ctx.fake->texts().isEmpty());
}

TEST_F(CardToolsTest, ACardWithoutFaultsSaysSoAndShowsNoWindow)
{
    QDir().mkpath(card() + "/BOOK_002");
    WriteFile(card() + "/BOOK_002/0001.mp3", "a");
    WriteFile(card() + "/BOOK_002.rgk", EncodePlayListLines({"#Title=A", "BOOK_002\\0001.mp3"}));
    // No WhenModal handler is set: with nothing to report, the result window is not shown, only
    // the no-errors message.
    form->CheckFlashPlayLists->trigger();
    EXPECT_EQ(ctx.fake->texts(), QStringList{"no errors"});
}

TEST_F(CardToolsTest, TheFirmwareGoesToTheCardRootAsPlainFilesOnly)
{
    const QString files = GetFirmwareFolder() + FirmwareFilesFolderName;
    ASSERT_TRUE(QDir().mkpath(files));
    // The firmware folder exists but is empty here, which gives the not-found error.
    form->RecFirmware->trigger();
    EXPECT_EQ(ctx.fake->texts(), QStringList{"ERROR. Failed to find firmware files"});

    WriteFile(files + "/BOOT.BIN", "new boot");
    WriteFile(files + "/player.cfg", "cfg");
    WriteFile(dir.path() + "/secret.txt", "secret");
    // A symlink to a file outside the folder and a subfolder sit beside the two plain files. Only
    // the plain files reach the card root, and the old BOOT.BIN is overwritten.
    ASSERT_TRUE(QFile::link(dir.path() + "/secret.txt", files + "/link.txt"));
    QDir().mkpath(files + "/folder");
    WriteFile(card() + "/BOOT.BIN", "old boot");
    ctx.fake->shown.clear();
    form->RecFirmware->trigger();
    EXPECT_EQ(ctx.fake->texts(), QStringList{"firmware written"});
    EXPECT_EQ(QDir(card()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
              QStringList({"BOOT.BIN", "player.cfg"}));
    EXPECT_EQ(ReadFile(card() + "/BOOT.BIN"), "new boot");
}

namespace
{

const QString Hub = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");

// The dialog on a card of a fake system tree, formatted through UDisks2.
class CardFormatDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Builds a fake device tree: a four-port hub, USB disk sdc on port 1-2 with partition sdc1
        // mounted at cardDir, and UDisks2 reporting it as vfat labelled READER.
        ASSERT_TRUE(bus.IsRunning());
        tree.AddHub(Hub, 4);
        tree.AddUsbDisk(Hub + "/1-2", {"sdc", 4096});
        tree.AddPartition("sdc", 1);
        tree.Mount("sdc1", cardDir.path());
        ASSERT_TRUE(udisks.IsRegistered());
        udisks.Filesystem().SetVolume("sdc1", "vfat", "READER");
        SetCardTexts(ctx.texts());
        QDir().mkpath(cardDir.path() + "/BOOK_001");
        WriteFile(cardDir.path() + "/BOOK_001/0001.mp3", "a");
        WriteFile(cardDir.path() + "/BOOK_001.m3u",
                  EncodePlayListLines({"#Title=Old", "#Author=A", "BOOK_001\\0001.mp3"}));
        form = std::make_unique<TRecBucketForm>(ctx.context);
        form->SetCard(cardDir.path(), 1 << 20, 32768);
        form->FillRemovableBooks();
        // The book's #Title gives the caption BOOK_001(Old), which the later tests expect to
        // survive failed formats.
        ASSERT_EQ(form->CardCaptions(), QStringList{"BOOK_001(Old)"});
    }

    PrivateBus bus;
    FakeSystemTree tree;
    QTemporaryDir cardDir;
    // Built from bus and tree, so it must stay declared after them; ctx likewise needs mediaTexts,
    // log, bus and tree initialized before it.
    FakeUDisks2 udisks{bus.Address(), tree, {"sdc1"}};
    LocalizedTexts mediaTexts;
    ProgramLog log{"CardFormat.log"};
    // The context's removable-media service talks to the fake UDisks2 over the private bus and
    // reads the fake tree, so formatting never touches a real disk.
    TestContext ctx{{}, std::make_shared<SystemRemovableMedia>(mediaTexts, log, bus.Connect("client"), tree.Root())};
    std::unique_ptr<TRecBucketForm> form;
};

} // namespace

TEST_F(CardFormatDialogTest, AsksNamingTheCardThenFormatsAndTakesItAgain)
{
    ctx.fake->answers = {TModalResult::mrYes};
    form->FormatFlash->trigger();
    EXPECT_EQ(ctx.fake->texts(), QStringList{"format READER at " + cardDir.path() + "?"});
    // Label and type are read for the question, then the volume is unmounted, formatted with the
    // same type and label, and mounted again.
    EXPECT_EQ(udisks.Filesystem().Calls(), QStringList({"Get sdc1 IdType", "Get sdc1 IdLabel", "Unmount sdc1",
                                                        "Format sdc1 vfat READER", "Mount sdc1"}));
    // Found again by its device at its new mount path, empty.
    EXPECT_NE(form->CardDrive(), cardDir.path());
    EXPECT_TRUE(QDir(form->CardDrive()).exists());
    // The book list is rebuilt from the formatted card and is empty.
    EXPECT_TRUE(form->CardCaptions().isEmpty());
}

TEST_F(CardFormatDialogTest, FailuresAreShownByKindAndKeepTheCardList)
{
    const struct {
        const char* what;
        TModalResult answer;
        QString method, error, shown;
    } cases[] = {
        {"declined", TModalResult::mrNo, "", "", "cannot format: cancelled"},
        {"not authorized", TModalResult::mrYes, "Format", "org.freedesktop.UDisks2.Error.NotAuthorized",
         "cannot format: system error"},
        // Last: the unmount fails before the format is asked for.
        {"busy", TModalResult::mrYes, "Unmount", "org.freedesktop.UDisks2.Error.DeviceBusy",
         "cannot format: format error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The declined case sets no failure; the answer No stops it before UDisks2 is asked to
        // format.
        if (!c.method.isEmpty())
            udisks.Filesystem().SetFailure("sdc1", {c.error, "refused", false, c.method});
        // A successful format would have remounted the card elsewhere, so a moved or vanished card
        // ends the test at once.
        if (form->CardDrive() != cardDir.path() || !QDir(cardDir.path()).exists())
            FAIL() << "the card moved";
        // Unmounting and mounting sdc1 again returns it to cardDir before each try, whatever the
        // previous attempt left.
        tree.Unmount(cardDir.path());
        tree.Mount("sdc1", cardDir.path());
        ctx.fake->shown.clear();
        ctx.fake->answers = {c.answer};
        form->FormatFlash->trigger();
        // Each failure kind maps to its own text after the cannot-format prefix, shown as a
        // warning, and the book list stays.
        EXPECT_EQ(ctx.fake->texts().last(), c.shown);
        EXPECT_EQ(ctx.fake->shown.back().type, TMsgDlgType::mtWarning);
        EXPECT_EQ(form->CardCaptions(), QStringList{"BOOK_001(Old)"});
    }
    // Only the not-authorized case reached Format: declined stops at the question and busy stops
    // at Unmount.
    EXPECT_EQ(udisks.Filesystem().Calls().filter("Format").size(), 1);
}

TEST_F(CardFormatDialogTest, AFolderOnNoRemovableCardIsNeverFormatted)
{
    QTemporaryDir elsewhere;
    // A plain temporary folder is on no device of the fake tree, so the form reports bad
    // parameters and makes no UDisks2 call.
    form->SetCard(elsewhere.path(), 1 << 20, 32768);
    form->FormatFlash->trigger();
    EXPECT_EQ(ctx.fake->texts(), QStringList{"cannot format: bad parameters"});
    EXPECT_TRUE(udisks.Filesystem().Calls().isEmpty());
}
