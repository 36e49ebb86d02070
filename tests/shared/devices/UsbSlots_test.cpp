// The slot table and the slot page of the settings window, on fake sysfs
// trees and mount tables.

#include "common/FakePromptService.h"
#include "common/FakeSystemTree.h"
#include "shared/base/Exceptions.h"
#include "shared/devices/UsbSlotPage.h"
#include "shared/devices/UsbSlots.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/LocalizedTexts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The root hub's sysfs path; a slot's port is stored as a hub path, a backslash and the port
// number, and the table below uses this form throughout.
const QString Bus = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");

// Returns the message of the ZelvorError that f throws, or "(none)" when it throws nothing, so a
// refusal can be checked with one EXPECT_EQ; any other exception type is not caught and fails the
// test.
QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ZelvorError& e) {
        return e.Message();
    }
    return QStringLiteral("(none)");
}

class UsbSlotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These are the only texts the slot page and its messages get, so each expected line below
        // quotes them with %s or %d filled in by the slot number or a line break.
        texts.Set({
            {"SlotAppointed", "Slot %s: assigned"},
            {"SlotNotAppointed", "Slot %s: free"},
            {"SlotAppointedAbsent", "Slot %s: assigned, reader not connected"},
            {"RecordSlotsAccText", "Card-reader slots"},
            {"OptionsForm.Messages.InsertDiskIntoSlot", "Insert a card into slot %d.%sPress OK."},
            {"OptionsForm.Messages.FoundMore1Device", "More than one card"},
            {"OptionsForm.Messages.NotFoundUSBDevices", "No USB card"},
            {"OptionsForm.Messages.SlotAlreadyAppointed", "Already slot %d"},
        });
        // An eight-port root hub, with a four-port external hub on root port 4; sdb, sdc and sdd
        // start with zero sectors, that is as readers with no card, on ports 1, 2 and 3 of the
        // external hub.
        tree.AddHub(Bus, 8);
        tree.AddHub(Bus + "/1-4", 4);
        tree.AddAtaDisk({"sda", 500000, false});
        tree.AddUsbDisk(Bus + "/1-1", {"sdb", 0});
        tree.AddUsbDisk(Bus + "/1-2", {"sdc", 0});
        tree.AddUsbDisk(Bus + "/1-4/1-4.3", {"sdd", 0});
        for (const char* d : {"sdb", "sdc", "sdd"})
            tree.AddPartition(d, 1);
    }

    // Puts a card in: gives the disk a nonzero size and mounts its first partition on a new
    // temporary folder, whose path is returned; mounts owns the folder so it lasts as long as the
    // fixture.
    QString Insert(const QString& disk)
    {
        mounts.push_back(std::make_unique<QTemporaryDir>());
        tree.SetSectors(disk, 4096);
        tree.Mount(disk + "1", mounts.back()->path());
        return mounts.back()->path();
    }

    LocalizedTexts texts;
    ProgramLog log{"RemovableMedia.log"};
    FakeSystemTree tree;
    // The media object reads the fake tree through tree.Root(), and texts, log and tree are
    // declared above it so they are built before it, as members are initialized in declaration
    // order.
    SystemRemovableMedia media{texts, log, QDBusConnection(QStringLiteral("none")), tree.Root()};
    std::vector<std::unique_ptr<QTemporaryDir>> mounts;
};

} // namespace

TEST_F(UsbSlotsTest, SlotNumbersOutsideTheTable)
{
    // Slot numbers start at 1, so with two entries only 1 and 2 are inside the table and -1, 0 and
    // 3 are outside.
    UsbSlots slots({Bus + "\\1", ""});
    EXPECT_EQ(slots.GetSlotCount(), 2);
    for (int n : {-1, 0, 3}) {
        // Out-of-range numbers are handled per call: IsSlotAssigned only answers false, while
        // GetSlotDrive and SetSlotPort throw with the same message.
        EXPECT_FALSE(slots.IsSlotAssigned(n));
        EXPECT_EQ(ErrorOf([&] { slots.GetSlotDrive(n, media); }), QString("Slot number is out of bounds."));
        EXPECT_EQ(ErrorOf([&] { slots.SetSlotPort(n, "x"); }), QString("Slot number is out of bounds."));
    }
    EXPECT_TRUE(slots.IsSlotAssigned(1));
    EXPECT_FALSE(slots.IsSlotAssigned(2));
    EXPECT_EQ(slots.FindSlotOfPort(Bus + "\\1"), 1);
    // An empty port matches no slot and gives 0, although slot 2 holds an empty string.
    EXPECT_EQ(slots.FindSlotOfPort(""), 0);
    EXPECT_EQ(slots.GetSlotDrive(2, media), QString()); // unassigned: no drive
}

TEST_F(UsbSlotsTest, SlotDriveFoundByPortWhateverTheMountPath)
{
    // The slots list the ports out of order: slot 1 is port 2 (sdc), slot 2 is port 1 (sdb), slot
    // 3 is behind the external hub (sdd), and slot 4 is port 7, where the tree has nothing.
    const UsbSlots slots({Bus + "\\2", Bus + "\\1", Bus + "/1-4\\3", Bus + "\\7"});
    // No Insert has run yet, so every disk has zero sectors and no slot has a drive or is ready.
    EXPECT_FALSE(slots.IsSlotDiskReady(1, media));
    EXPECT_EQ(slots.GetSlotDrive(1, media), QString());

    // The cards go in out of slot order, so each slot's drive must be found from its port and not
    // from the order or path of the mounts.
    const QString second = Insert("sdc");
    const QString first = Insert("sdb");
    const QString behindHub = Insert("sdd");
    EXPECT_EQ(slots.GetSlotDrive(1, media), second);
    EXPECT_EQ(slots.GetSlotDrive(2, media), first);
    EXPECT_EQ(slots.GetSlotDrive(3, media), behindHub);
    EXPECT_TRUE(slots.IsSlotDiskReady(3, media));
    EXPECT_EQ(slots.GetSlotDrive(4, media), QString()); // nothing on port 7
    EXPECT_FALSE(slots.IsSlotDiskReady(4, media));
    EXPECT_EQ(UsbSlots::FindSlotDrive("", media), QString());
}

TEST_F(UsbSlotsTest, AbsentHubKeepsItsBindingButIsNotAvailable)
{
    const UsbSlots slots({Bus + "/1-4\\3", Bus + "/1-6\\1", "", ""});
    // Slot 1 names port 3 of hub 1-4, which the tree has, so it is available; slot 2 names hub
    // 1-6, which the tree lacks, so it stays assigned but is not available.
    EXPECT_TRUE(slots.IsSlotAvailable(1, media)); // behind an external hub
    EXPECT_TRUE(slots.IsSlotAssigned(2));
    EXPECT_FALSE(slots.IsSlotAvailable(2, media));
    // An unplugged reader's slot is still assigned, as the slot page shows it.
    EXPECT_FALSE(slots.NoSlotAssigned());
    // NoSlotAssigned goes by the stored strings only: one non-empty entry, even to an absent hub,
    // makes it false, while all-empty entries and the default table make it true.
    EXPECT_FALSE(UsbSlots({Bus + "/1-6\\1"}).NoSlotAssigned());
    EXPECT_TRUE(UsbSlots({"", "", "", ""}).NoSlotAssigned());
    EXPECT_TRUE(UsbSlots().NoSlotAssigned());
}

class UsbSlotPageTest : public UsbSlotsTest
{
protected:
    // Collects each line's visible text in slot order, for comparing the whole list at once.
    QStringList LineTexts(const UsbSlotPage& page)
    {
        QStringList texts;
        for (const auto& line : page.Lines())
            texts << line.Text;
        return texts;
    }
    // Records every prompt shown, with its text, buttons and type, and answers from the answers
    // list, so the page runs without dialogs.
    FakePromptService prompts;
};

TEST_F(UsbSlotPageTest, LinesTellAssignedFreeAndUnplugged)
{
    // Slot 3 points at the absent hub 1-6, so its line takes the "reader not connected" text yet
    // still reports Assigned.
    const UsbSlots slots({Bus + "\\1", "", Bus + "/1-6\\1", ""});
    UsbSlotPage page(slots, true, media, prompts, texts);
    EXPECT_EQ(LineTexts(page), QStringList({"Slot 1: assigned", "Slot 2: free",
                                            "Slot 3: assigned, reader not connected", "Slot 4: free"}));
    EXPECT_TRUE(page.Lines()[2].Assigned);
    EXPECT_FALSE(page.Lines()[2].Available);
    EXPECT_EQ(page.ItemIndex(), 0);
    EXPECT_EQ(UsbSlotPage(UsbSlots(), true, media, prompts, texts).SlotListAccessibleName(),
              QString("Card-reader slots"));
}

TEST_F(UsbSlotPageTest, ActionsFollowTheSwitchAndTheSelection)
{
    // The second argument is the multi-slot switch: with it off the list and both actions are
    // disabled whatever the table holds.
    UsbSlotPage page(UsbSlots({Bus + "\\1", ""}), false, media, prompts, texts);
    EXPECT_FALSE(page.SlotListEnabled());
    EXPECT_FALSE(page.actAssignSlotEnabled());
    EXPECT_FALSE(page.actClearSlotEnabled());
    // Once the switch is on, Assign is enabled for any selected slot, while Clear needs the
    // selected slot to be assigned, as the check after SetItemIndex(1) shows.
    page.cbUseMultiUsbClick(true);
    EXPECT_TRUE(page.actAssignSlotEnabled());
    EXPECT_TRUE(page.actClearSlotEnabled());
    page.SetItemIndex(1);
    EXPECT_TRUE(page.actAssignSlotEnabled());
    EXPECT_FALSE(page.actClearSlotEnabled()); // slot 2 is free

    // An empty table gives no lines, so neither action has a slot to act on even with the switch
    // on.
    UsbSlotPage none(UsbSlots(), true, media, prompts, texts); // "Count" 0 or below
    EXPECT_TRUE(none.Lines().isEmpty());
    EXPECT_FALSE(none.actAssignSlotEnabled());
    EXPECT_FALSE(none.actClearSlotEnabled());
}

TEST_F(UsbSlotPageTest, AssignTakesThePortOfTheOneCardIn)
{
    const UsbSlots original({"", "", "", ""});
    UsbSlotPage page(original, true, media, prompts, texts);
    page.SetItemIndex(1);
    // Only sdd gets a medium, and it is not mounted: the port is still taken from it, so
    // assignment does not depend on a mount path.
    tree.SetSectors("sdd", 4096); // in the reader behind the hub, not even mounted
    page.actAssignSlotExecute();
    // ItemIndex 1 is slot 2, so %d becomes 2 and %s a line break.
    EXPECT_EQ(prompts.texts(), QStringList{"Insert a card into slot 2.\nPress OK."});
    EXPECT_EQ(prompts.shown[0].buttons, TMsgDlgButtons(mbOK | mbCancel));
    EXPECT_EQ(page.Slots().SlotPort(2), Bus + "/1-4\\3");
    EXPECT_EQ(LineTexts(page)[1], QString("Slot 2: assigned"));
    // Rebuilding the lines after the change puts the selection back on 0, which is why the index
    // is set again before clearing.
    EXPECT_EQ(page.ItemIndex(), 0); // the list was rebuilt

    // The settings object's table is untouched until the window's OK.
    EXPECT_EQ(original, UsbSlots({"", "", "", ""}));

    page.SetItemIndex(1);
    page.actClearSlotExecute();
    EXPECT_FALSE(page.Slots().IsSlotAssigned(2));
}

TEST_F(UsbSlotPageTest, AssignRefusalsLeaveTheTableAsItWas)
{
    // Each case names a refusal, sets up the disks, gives the answer to the first prompt, and
    // gives the error expected as the second prompt.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        TModalResult answer;
        QString error; // empty: nothing shown after the question
    } cases[] = {
        {"cancelled", [] {}, TModalResult::mrCancel, ""},
        {"no card", [] {}, TModalResult::mrOk, "No USB card"},
        {"two cards",
         [&] {
             tree.SetSectors("sdb", 4096);
             tree.SetSectors("sdc", 4096);
         },
         TModalResult::mrOk, "More than one card"},
        {"port of slot 3", [&] { tree.SetSectors("sdc", 0); }, TModalResult::mrOk, "Already slot 3"},
    };
    // The cases share one tree and run in order: "two cards" gives sdb and sdc a medium, then
    // "port of slot 3" takes sdc out, leaving only sdb, whose port 1 slot 3 already holds.
    const UsbSlots start({"", "", Bus + "\\1", ""});
    for (const Case& c : cases) {
        c.arrange();
        UsbSlotPage page(start, true, media, prompts, texts);
        prompts.shown.clear();
        prompts.answers = {c.answer};
        page.actAssignSlotExecute(); // slot 1 selected
        const QStringList texts = prompts.texts();
        // A cancel ends after the question alone; every other refusal shows exactly one more
        // prompt, an error.
        ASSERT_EQ(texts.size(), c.error.isEmpty() ? 1 : 2) << c.name;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(texts[1], c.error) << c.name;
            EXPECT_EQ(prompts.shown[1].type, TMsgDlgType::mtError) << c.name;
        }
        // Whatever the refusal, the page's table still equals start.
        EXPECT_EQ(page.Slots(), start) << c.name;
    }
}

TEST_F(UsbSlotPageTest, RemovableDiskNotOnUsbCannotBeBound)
{
    // sdh is removable and has a size but sits on an ATA bus, so it has no USB port and the page
    // answers that no USB card was found.
    tree.AddAtaDisk({"sdh", 4096, true}); // an internal removable drive on another bus
    UsbSlotPage page(UsbSlots({"", ""}), true, media, prompts, texts);
    page.actAssignSlotExecute();
    EXPECT_EQ(prompts.texts().value(1), QString("No USB card"));
    EXPECT_FALSE(page.Slots().IsSlotAssigned(1));
}

TEST_F(UsbSlotsTest, LoadKeepsEveryBindingAndSaveWritesFourAsCount)
{
    struct Case {
        QStringList lines;
        QStringList ports;
    } cases[] = {
        {{}, {"", "", "", ""}}, // no section: four free slots
        {{"[USBSlots]", "Count=0"}, {}},
        {{"[USBSlots]", "Count=-3", "Slot1=x"}, {}},
        {{"[USBSlots]", "Count=2", "Slot1=" + Bus + "\\1", "Slot2=" + Bus + "/1-4\\3"},
         {Bus + "\\1", Bus + "/1-4\\3"}},                                            // behind an external hub: kept
        {{"[USBSlots]", "Slot2=" + Bus + "/1-6\\1"}, {"", Bus + "/1-6\\1", "", ""}}, // hub absent today: kept
        {{"[USBSlots]", "Count=100000"}, QStringList(UsbSlots::MaxSlotCount, QString())},
    };
    // No section gives four free slots; Count 0 or below gives an empty table and ignores any Slot
    // key; Count above MaxSlotCount is capped to it; a section without Count gives four slots.
    // Ports are loaded as written, whether or not their hub exists now.
    for (const Case& c : cases) {
        TMemIniFile ini;
        ini.SetStrings(c.lines);
        UsbSlots slots;
        slots.LoadUsbSlots(ini);
        EXPECT_EQ(slots.Ports(), c.ports) << c.lines.join('|').toStdString();
    }

    // Through the settings file: a round trip keeps the unplugged binding.
    QTemporaryDir dir;
    const QString file = dir.filePath("Zelvor.ini");
    {
        TIniFileW ini(file);
        // Three entries are saved but Count is written as 4, and the reload below gets a fourth,
        // empty slot; the binding to the absent hub 1-6 is written like any other.
        UsbSlots({Bus + "\\1", "", Bus + "/1-6\\1"}).SaveUsbSlots(ini);
        EXPECT_EQ(ini.ReadInteger("USBSlots", "Count", -1), 4);
        EXPECT_EQ(ini.ReadString("USBSlots", "Slot3", "?"), Bus + "/1-6\\1");
    }
    // A new object on the same file, after the writer has gone out of scope, proves the values
    // were on disk.
    TIniFileW ini(file);
    UsbSlots loaded;
    loaded.LoadUsbSlots(ini);
    EXPECT_EQ(loaded.Ports(), QStringList({Bus + "\\1", "", Bus + "/1-6\\1", ""}));
}
