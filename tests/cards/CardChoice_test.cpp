// Choosing the card: the single removable card, or a free card-reader slot
// with the librarian's help, on fake sysfs trees and mount tables. The
// librarian's actions (taking a card out, putting one in) happen while a
// prompt is shown, as they do at the desk.

#include "cards/CardChoice.h"
#include "common/FakePromptService.h"
#include "common/FakeRemovableMedia.h"
#include "common/FakeSystemTree.h"
#include "common/FakeUDisks2.h"
#include "common/PrivateBus.h"
#include "shared/base/Exceptions.h"
#include "shared/base/SilentAbort.h"
#include "shared/lang/LocalizedTexts.h"

#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace
{

// Exercises CardChoice against a fake sysfs tree and mount table rooted under a USB root hub at
// Bus, whose slot-table entries take the form "Bus\\port" or "Bus/hub\\port". The fixture builds
// one fixed ATA disk mounted at "/" and four empty reader slots. Insert and TakeOut mimic a card
// going in or out by changing the disk's sector count and the mount table. DeskPrompts runs a
// librarian callback just before each prompt is answered, so card changes land while the prompt is
// up. RefusalOf turns a refusal into its text so tests can compare messages.
const QString Bus = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");

// Runs the librarian's action for the n-th prompt (0-based), then answers.
class DeskPrompts : public FakePromptService
{
public:
    // Receives the 0-based index of the prompt about to be answered and its text; when empty,
    // prompts are only answered.
    std::function<void(int, const QString&)> librarian;

    TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TMsgDlgBtn defaultButton) override
    {
        // shown.size() is read before the base call, so the first prompt gets index 0 and the
        // librarian acts before the answer is returned.
        if (librarian)
            librarian(int(shown.size()), text);
        return FakePromptService::MessageDlg(text, type, buttons, defaultButton);
    }
};

void SetTexts(LocalizedTexts& texts)
{
    // The keys CardChoice looks up; tests compare whole messages, so %d is the slot number and %s
    // the reader name or mount error.
    texts.Set({
        {"MoreThanOneFlashText", "More than one card"},
        {"FlashNotFoundText", "No card"},
        {"FlashReadOnlyText", "Card is read-only"},
        {"FormCartRecCaption", "Record card"},
        {"RecBucket.Messages.NoFreeSlots", "No free slots"},
        {"RecBucket.Messages.TakeDIskFromSlot", "Take the card out of slot %d and press OK"},
        {"RecBucket.Messages.SlotStillOccupied", "Slot %d still occupied"},
        {"RecBucket.Messages.InsertDiskIntoSlot", "Insert a card into slot %d and press OK."},
        {"RecBucket.Messages.InsertDiskOfTheReader", "Insert the card of %s into slot %d and press OK"},
        {"RecBucket.Messages.NotFoundDiskInSlot", "No card in slot %d."},
        {"RecBucket.Messages.Slot", "slot %d"},
        {"RemovableMedia.Messages.MountFailed", "Cannot mount %s: %s"},
    });
}

QString RefusalOf(const std::function<void()>& f)
{
    // Only EExtraInfoException is caught; EAbort and others propagate, which is why cancel cases
    // use EXPECT_THROW instead.
    try {
        f();
    } catch (const EExtraInfoException& e) {
        EXPECT_EQ(e.Context(), QString("Init"));
        return e.ExtraInfo;
    }
    // A readable marker rather than an empty string, so a missing refusal shows plainly in the
    // EXPECT_EQ output.
    return QStringLiteral("(no refusal)");
}

class CardChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTexts(texts);
        // Root hub with 8 ports and an external hub on its port 4; sde sits on that hub's port 2,
        // matching the table entry "Bus/1-4\\2".
        tree.AddHub(Bus, 8);
        tree.AddHub(Bus + "/1-4", 4);
        tree.AddAtaDisk({"sda", 500000, false});
        tree.AddPartition("sda", 1);
        tree.Mount("sda1", "/");
        // Four reader slots, empty: sdb..sdd on root ports 1..3, sde behind a hub.
        for (const auto& [disk, device] :
             {std::pair{"sdb", "/1-1"}, {"sdc", "/1-2"}, {"sdd", "/1-3"}, {"sde", "/1-4/1-4.2"}}) {
            // Each reader starts with 0 sectors, i.e. no medium; Insert gives it 4096.
            tree.AddUsbDisk(Bus + device, {disk, 0});
            tree.AddPartition(disk, 1);
        }
        // Slots are numbered by table position, so sdb..sde are slots 1..4.
        slots = UsbSlots({Bus + "\\1", Bus + "\\2", Bus + "\\3", Bus + "/1-4\\2"});
    }

    // A card goes into a reader and the desktop mounts it.
    QString Insert(const QString& disk, const QString& options = "rw")
    {
        // The temporary folder is kept in mounts so the mount point outlives the call and exists
        // until the fixture ends.
        auto dir = std::make_unique<QTemporaryDir>();
        const QString path = dir->path();
        mounts.push_back(std::move(dir));
        tree.SetSectors(disk, 4096);
        tree.Mount(disk + "1", path, options);
        return path;
    }
    void TakeOut(const QString& disk, const QString& path)
    {
        tree.SetSectors(disk, 0);
        tree.Unmount(path);
    }

    LocalizedTexts texts;
    ProgramLog log{"RemovableMedia.log"};
    FakeSystemTree tree;
    // No private bus is given here, unlike the UDisks test, which builds its own media object on
    // one.
    SystemRemovableMedia media{texts, log, QDBusConnection(QStringLiteral("none")), tree.Root()};
    std::shared_ptr<DeskPrompts> prompts = std::make_shared<DeskPrompts>();
    UsbSlots slots;
    std::vector<std::unique_ptr<QTemporaryDir>> mounts;
};

struct BusySlots : BusySlotSource {
    QList<int> busy;
    // Counted so a test can check the busy list is fetched once per choice.
    int calls = 0;
    QList<int> GetBusySlotNumbers() override
    {
        ++calls;
        return busy;
    }
};

} // namespace

TEST_F(CardChoiceTest, SingleCardCountsOnlyRemovableDisksWithAMedium)
{
    CardChoice choice(media, *prompts, texts);
    // Nothing has a medium yet, and the fixed sda is never a candidate.
    EXPECT_EQ(RefusalOf([&] { choice.InitFlashDrive(); }), QString("No card"));

    const QString card = Insert("sdc");
    // Set beforehand to show InitFlashDrive leaves the slot number untouched.
    choice.SlotNumber = 3;
    choice.InitFlashDrive();
    EXPECT_EQ(choice.CardDrive, card);
    EXPECT_GT(choice.FreeSpace, 0);
    EXPECT_GT(choice.ClusterSize, 0);
    EXPECT_EQ(choice.SlotNumber, 3); // left as it was

    // A second card, even a read-only one, makes the choice doubtful.
    Insert("sde", "ro");
    // The refusal also clears CardDrive, so a caller cannot go on with the earlier card.
    EXPECT_EQ(RefusalOf([&] { choice.InitFlashDrive(); }), QString("More than one card"));
    EXPECT_TRUE(choice.CardDrive.isEmpty()); // no stale card left behind
    EXPECT_TRUE(prompts->shown.empty());
}

TEST_F(CardChoiceTest, SingleReadOnlyCardIsRefused)
{
    Insert("sdb", "ro");
    CardChoice choice(media, *prompts, texts);
    EXPECT_EQ(RefusalOf([&] { choice.InitFlashDrive(); }), QString("Card is read-only"));
    EXPECT_TRUE(choice.CardDrive.isEmpty());
}

TEST_F(CardChoiceTest, SingleCardNotMountedIsMountedThroughUDisks)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.IsRunning());
    FakeUDisks2 udisks(bus.Address(), tree, {"sdd1"});
    ASSERT_TRUE(udisks.IsRegistered());
    SystemRemovableMedia busMedia(texts, log, bus.Connect("client"), tree.Root());
    // The medium is present but unmounted; FakeUDisks2 offers sdd1 as mountable, and the choice
    // must mount it through the bus.
    tree.SetSectors("sdd", 4096); // in, but the desktop did not mount it

    CardChoice choice(busMedia, *prompts, texts);
    choice.InitFlashDrive();
    EXPECT_EQ(udisks.Filesystem().MountedDevices(), QStringList{"sdd1"});
    EXPECT_FALSE(choice.CardDrive.isEmpty());
    EXPECT_GT(choice.FreeSpace, 0);
}

TEST_F(CardChoiceTest, FreeSlotNotBusyIsOfferedAndTheReadersCardTaken)
{
    // Slots 2 and 4 are unassigned and slot 1 is busy, so slot 3 is the only candidate.
    slots = UsbSlots({Bus + "\\1", "", Bus + "\\3", ""});
    QString card;
    prompts->librarian = [&](int, const QString&) { card = Insert("sdd"); };
    BusySlots busy;
    busy.busy = {1};
    CardChoice choice(media, *prompts, texts);
    choice.InitSlotDrive(slots, "Ivanova A.", busy);
    EXPECT_EQ(busy.calls, 1);
    EXPECT_EQ(prompts->texts(), QStringList{"Insert the card of Ivanova A. into slot 3 and press OK"});
    EXPECT_EQ(prompts->shown[0].buttons, TMsgDlgButtons(mbOK | mbCancel));
    EXPECT_EQ(choice.SlotNumber, 3);
    EXPECT_EQ(choice.CardDrive, card);
    // Caption is the caption text, a space, then the slot text.
    EXPECT_EQ(choice.Caption, QString("Record card slot 3"));
    EXPECT_GT(choice.FreeSpace, 0);

    // The window's own caption text, when it gives one.
    TakeOut("sdd", card);
    choice.CaptionText = "Recording";
    choice.InitSlotDrive(slots, "", busy);
    EXPECT_EQ(choice.Caption, QString("Recording slot 3"));
}

TEST_F(CardChoiceTest, NoFreeSlotRefusesWithoutAsking)
{
    struct Case {
        UsbSlots table;
        QList<int> busy;
    } cases[] = {
        {UsbSlots({Bus + "\\1", "", Bus + "\\3", ""}), {1, 3}}, // all assigned slots busy
        {UsbSlots(), {}},                                       // no slots
        {UsbSlots({"", "", "", ""}), {}},                       // none assigned
        {UsbSlots({Bus + "/1-9\\1", "", "", ""}), {}},          // its reader's hub is unplugged
    };
    for (const Case& c : cases) {
        CardChoice choice(media, *prompts, texts);
        EXPECT_EQ(RefusalOf([&] { choice.InitSlotDrive(c.table, "", c.busy); }), QString("No free slots"));
        EXPECT_EQ(choice.SlotNumber, 0);
    }
    EXPECT_TRUE(prompts->shown.empty());
    // Its reader unplugged, the slot is still assigned: no question at each
    // start, though no card can go there today.
    EXPECT_FALSE(CardChoice(media, *prompts, texts).SlotsNotAssigned(UsbSlots({Bus + "/1-9\\1", "", "", ""})));
    // True only when every entry is empty.
    EXPECT_TRUE(CardChoice(media, *prompts, texts).SlotsNotAssigned(UsbSlots({"", "", "", ""})));
    EXPECT_FALSE(CardChoice(media, *prompts, texts).SlotsNotAssigned(slots));
}

TEST_F(CardChoiceTest, EmptyFreeSlotPreferredWithoutTakeOutPrompt)
{
    // Slot 1 is busy and slot 2 full; empty slot 3 wins over asking for slot 2 to be emptied.
    Insert("sdc"); // slot 2 holds a card, slot 3 is empty
    prompts->librarian = [&](int, const QString&) { Insert("sdd"); };
    CardChoice choice(media, *prompts, texts);
    choice.InitSlotDrive(slots, "", {1});
    EXPECT_EQ(choice.SlotNumber, 3);
    EXPECT_EQ(prompts->texts(), QStringList{"Insert a card into slot 3 and press OK."});
}

TEST_F(CardChoiceTest, SlotBehindAnExternalHubIsUsed)
{
    prompts->librarian = [&](int, const QString&) { Insert("sde"); };
    CardChoice choice(media, *prompts, texts);
    // Slots 1..3 busy leave only slot 4, behind the external hub.
    choice.InitSlotDrive(slots, "", {1, 2, 3});
    EXPECT_EQ(choice.SlotNumber, 4);
    EXPECT_FALSE(choice.CardDrive.isEmpty());
}

TEST_F(CardChoiceTest, EveryFreeSlotFullAsksToTakeACardOut)
{
    const QString old = Insert("sdb");
    Insert("sdc");
    QString fresh;
    // Prompt 0 is the take-out request and prompt 1 the insert request; the card is reinserted
    // into the same reader.
    prompts->librarian = [&](int n, const QString&) {
        if (n == 0)
            TakeOut("sdb", old);
        else
            fresh = Insert("sdb");
    };
    CardChoice choice(media, *prompts, texts);
    choice.InitSlotDrive(slots, "", {3, 4});
    // With free slots 1 and 2 both full, the lowest-numbered one is emptied.
    EXPECT_EQ(prompts->texts(),
              QStringList({"Take the card out of slot 1 and press OK", "Insert a card into slot 1 and press OK."}));
    EXPECT_EQ(choice.SlotNumber, 1);
    EXPECT_EQ(choice.CardDrive, fresh);
}

TEST_F(CardChoiceTest, LibrarianMistakesAndCancelsAtEachStep)
{
    Insert("sdb");
    Insert("sdc");
    // Both slots hold a card, so the first step is a take-out prompt.
    const UsbSlots twoSlots({Bus + "\\1", Bus + "\\2"});
    CardChoice choice(media, *prompts, texts);

    // OK pressed with the card still in.
    EXPECT_EQ(RefusalOf([&] { choice.InitSlotDrive(twoSlots, "", {}); }), QString("Slot 1 still occupied"));

    // Cancel on the take-out prompt: silent abort, nothing more asked.
    prompts->shown.clear();
    prompts->answers = {TModalResult::mrCancel};
    EXPECT_THROW(choice.InitSlotDrive(twoSlots, "", {}), EAbort);
    EXPECT_EQ(prompts->shown.size(), 1u);

    // Cancel on the insert prompt.
    prompts->shown.clear();
    prompts->answers = {TModalResult::mrCancel};
    EXPECT_THROW(choice.InitSlotDrive(slots, "", {}), EAbort);
    EXPECT_EQ(prompts->texts(), QStringList{"Insert a card into slot 3 and press OK."});

    // OK pressed without putting the card in.
    EXPECT_EQ(RefusalOf([&] { choice.InitSlotDrive(slots, "", {}); }), QString("No card in slot 3."));
    EXPECT_TRUE(choice.CardDrive.isEmpty());
}

TEST_F(CardChoiceTest, WriteProtectedCardInTheSlotIsRefused)
{
    prompts->librarian = [&](int, const QString&) {
        Insert("sdb");
        // The partition's ro attribute stands for the card's write-protect switch, even though it
        // is mounted rw.
        tree.SetAttribute("sdb1", "ro", "1"); // the card's lock switch
    };
    CardChoice choice(media, *prompts, texts);
    EXPECT_EQ(RefusalOf([&] { choice.InitSlotDrive(slots, "", {}); }), QString("Card is read-only"));
    // The slot stays chosen while the card itself is refused.
    EXPECT_EQ(choice.SlotNumber, 1);
    EXPECT_TRUE(choice.CardDrive.isEmpty());
}

TEST_F(CardChoiceTest, SlotsOfOneMultiUnitReaderAreToldApart)
{
    // Two units of one USB device; the fourth field tells them apart, and "\\5:1" in the table
    // names unit 1.
    tree.AddUsbDisk(Bus + "/1-5", {"sdf", 0, true, 0, 30});
    tree.AddUsbDisk(Bus + "/1-5", {"sdg", 0, true, 1, 30});
    tree.AddPartition("sdf", 1);
    tree.AddPartition("sdg", 1);
    const UsbSlots reader({Bus + "\\5", Bus + "\\5:1"});
    Insert("sdf"); // unit 0 full
    QString card;
    prompts->librarian = [&](int, const QString&) { card = Insert("sdg"); };
    CardChoice choice(media, *prompts, texts);
    choice.InitSlotDrive(reader, "", {});
    // Unit 0 is full, so the second entry, slot 2, is chosen.
    EXPECT_EQ(choice.SlotNumber, 2);
    EXPECT_EQ(choice.CardDrive, card);
}

TEST_F(CardChoiceTest, ReaderNameIsNotReadAsAFormat)
{
    prompts->answers = {TModalResult::mrCancel};
    CardChoice choice(media, *prompts, texts);
    EXPECT_THROW(choice.InitSlotDrive(slots, "%s %d", {}), EAbort);
    // The reader's name is substituted as-is; its % sequences are not expanded.
    EXPECT_EQ(prompts->texts(), QStringList{"Insert the card of %s %d into slot 1 and press OK"});
}

TEST(CardChoiceFake, WorksOverAnyMediaService)
{
    LocalizedTexts texts;
    SetTexts(texts);
    FakePromptService prompts;
    QTemporaryDir card;
    FakeRemovableMedia media;
    // CardChoice works only through the media interface, so FakeRemovableMedia can stand for the
    // system tree.
    media.Add("sdb", "", card.path());
    // Each path maps to its free space and cluster size.
    media.spaces.insert(card.path(), {123456, 32768});
    CardChoice choice(media, prompts, texts);
    choice.InitFlashDrive();
    EXPECT_EQ(choice.CardDrive, card.path());
    EXPECT_EQ(choice.FreeSpace, 123456);
    EXPECT_EQ(choice.ClusterSize, 32768);
    media.spaces.insert(card.path(), {1000, 32768});
    // Rereads the space for the card already chosen.
    choice.UpdateFreeSpace();
    EXPECT_EQ(choice.FreeSpace, 1000);

    // A read-only card makes InitFlashDrive refuse.
    media.readOnlyPaths.insert(card.path());
    EXPECT_THROW(choice.InitFlashDrive(), EExtraInfoException);
}
