// The start-values wizard on real settings files and catalogues, offscreen,
// with a scripted prompt service and fake removable media: when it is asked
// for, what Finish and Cancel leave in the settings file, the slot
// assignment, the storage rows and the language page.

#include "common/CatalogueTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "main/wizard/StartValsWizardForm.h"
#include "shared/base/Paths.h"
#include "shared/devices/UsbSlotPage.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/options/Options.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FieldsSetup.h"
#include "shared/ui/FormLanguage.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRadioButton>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace
{

// A port is written as the hub's path, a backslash and a port number.
const QString Hub = QStringLiteral("/sys/devices/pci0000:00/usb1/1-1");
const QString PresentPort = Hub + "\\1";
// This port sits under another hub and is never added to existingPorts, so a slot on it counts as
// unplugged.
const QString UnpluggedPort = QStringLiteral("/sys/devices/pci0000:00/usb9/9-9\\2");

// Lines before the [Deutsch] header hold the texts the English checks expect. Only the delete
// button has a German caption, and lines appended by a test land in the German section.
const char* EnglishAndGerman = "books.mdb.books.Title=Title\n"
                               "books.mdb.books.Author=Author\n"
                               "SlotAppointed=Slot %s: assigned\n"
                               "SlotNotAppointed=Slot %s: free\n"
                               "SlotAppointedAbsent=Slot %s: assigned, reader not connected\n"
                               "SearchFields.lbStorageName=Storage\n"
                               "OptionsForm.Messages.InsertDiskIntoSlot=Insert a card into slot %d.%sPress OK.\n"
                               "OptionsForm.Messages.FoundMore1Device=More than one card\n"
                               "OptionsForm.Messages.NotFoundUSBDevices=No card\n"
                               "OptionsForm.Messages.SlotAlreadyAppointed=Already slot %d\n"
                               "StartValsWizard.Messages.LeaveSetupMaster=Leave the wizard?\n"
                               "StartValsWizardForm.bnDeleteLibPath.Caption=Delete\n"
                               "[Deutsch]\n"
                               "StartValsWizardForm.bnDeleteLibPath.Caption=Entfernen\n";

class StartValsWizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(GetSettingsFolder()).removeRecursively();
        QDir().mkpath(GetSettingsFolder());
        tc.context.Environment().SystemRoot = mounts.Root();
        WriteLanguageFile(EnglishAndGerman);
        main = storages.Add("Main");
        second = storages.Add("Second");
        // Only PresentPort is known to the fake media, so slot 1's reader counts as connected.
        media().existingPorts.insert(PresentPort);
    }

    // The cast assumes that tc.media is a FakeRemovableMedia, which lets the tests add ports and
    // cards.
    FakeRemovableMedia& media() { return static_cast<FakeRemovableMedia&>(*tc.media); }

    // A settings file with both storages, slot 1 on a present reader and
    // slot 2 on one that is unplugged today.
    void WriteSettings(const QString& extraCommon = {})
    {
        // extraCommon is placed inside [Common], before [USBSlots]. Count=4 gives four slots, with
        // slots 3 and 4 empty.
        WriteFile(GetSettingsFilePath(),
                  ("[Common]\nLibPath=" + main + ";" + second + ";\nAliases=Main;Second;\n" +
                   "DefaultLibPath=" + second + "\nUseDefaultLibPath=1\n" + extraCommon +
                   "[USBSlots]\nCount=4\nSlot1=" + PresentPort + "\nSlot2=" + UnpluggedPort + "\n")
                      .toUtf8());
    }

    // Each call creates a new window, and the unique_ptr destroys the previous one.
    TStartValsWizardForm& ShowForm()
    {
        form = std::make_unique<TStartValsWizardForm>(tc.context);
        form->show();
        return *form;
    }

    static QString Common(const QString& key)
    {
        return TIniFileW(GetSettingsFilePath()).ReadString("Common", key, "<none>");
    }
    static QStringList SlotLines()
    {
        TIniFileW ini(GetSettingsFilePath());
        return {ini.ReadString("USBSlots", "Slot1", ""), ini.ReadString("USBSlots", "Slot2", ""),
                ini.ReadString("USBSlots", "Slot3", ""), ini.ReadString("USBSlots", "Slot4", "")};
    }

    MountTableRoot mounts;
    TestContext tc;
    TestStorages storages;
    QString main;
    QString second;
    std::unique_ptr<TStartValsWizardForm> form;
};

} // namespace

TEST_F(StartValsWizardTest, IsRequestedOnAFirstStartAndWhenTheSettingsSaySo)
{
    struct Case {
        const char* name;
        bool fileBefore;
        QString common;
        bool requested;
    };
    const Case cases[] = {
        {"no settings file", false, {}, true},
        {"LaunchWizard=1", true, "LaunchWizard=1\n", true},
        {"LaunchWizard=0", true, "LaunchWizard=0\n", false},
        {"no LaunchWizard key", true, {}, false},
    };
    for (const Case& c : cases) {
        // The file is removed first in every round, so the case without a file is a true first
        // start.
        QFile::remove(GetSettingsFilePath());
        if (c.fileBefore)
            WriteSettings(c.common);
        // A fresh context per case keeps the previous case's loaded settings out.
        TestContext context;
        context.context.Environment().SystemRoot = mounts.Root();
        ASSERT_TRUE(context.context.CreateOptionsAtStart()) << c.name;
        // The settings object has written the file by now: only what it saw
        // before tells a first start.
        ASSERT_TRUE(QFile::exists(GetSettingsFilePath())) << c.name;
        // A launch is requested when there is no file or when LaunchWizard=1. A file without the
        // key does not request one.
        EXPECT_EQ(IsWizardLaunchRequested(context.context.Settings()), c.requested) << c.name;
    }
}

TEST_F(StartValsWizardTest, CancelThenNoStaysAndCancelThenYesSavesTheSettingsUnchanged)
{
    // The fields changed later are given explicit values here, so the file can show them unchanged
    // after a cancel.
    WriteSettings("LaunchWizard=1\nDisableDelete=0\nReencoder=0\n");
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    TStartValsWizardForm& wizard = ShowForm();
    // Slot 2's reader is unplugged: it is shown as such, not dropped.
    ASSERT_EQ(wizard.lbxSlotBox->Count(), 4);
    EXPECT_EQ(wizard.lbxSlotBox->Item(1), QString("Slot 2: assigned, reader not connected"));

    // A cancel must not save these choices: the delete flag, the GOGO encoder, and slot 1 cleared.
    wizard.cbDisableDelete->setChecked(true);
    wizard.rbGogo->setChecked(true);
    wizard.lbxSlotBox->SetItemIndex(0);
    wizard.actClearSlot->trigger();
    // The cleared slot is held in the wizard's own slot list.
    ASSERT_FALSE(wizard.SlotList().Slots().IsSlotAssigned(1));

    // Answering No to the leave question keeps the wizard open, and nothing is written.
    tc.fake->answers = {TModalResult::mrNo};
    wizard.Wizard->reject();
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(tc.fake->texts().last(), QString("Leave the wizard?"));
    EXPECT_EQ(Common("LaunchWizard"), QString("1"));

    // Yes closes the wizard as rejected. Only LaunchWizard changes, to 0, so the next start does
    // not ask again.
    tc.fake->answers = {TModalResult::mrYes};
    wizard.Wizard->reject();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), int(QDialog::Rejected));
    EXPECT_EQ(Common("LaunchWizard"), QString("0"));
    EXPECT_EQ(Common("DisableDelete"), QString("0"));
    EXPECT_EQ(Common("Reencoder"), QString("0"));
    EXPECT_EQ(SlotLines(), QStringList({PresentPort, UnpluggedPort, "", ""}));
    // Both the file and the loaded settings keep both slots, including the unplugged one.
    EXPECT_EQ(tc.context.Settings().CardSlots().Ports(), QStringList({PresentPort, UnpluggedPort, "", ""}));
    EXPECT_FALSE(Options::IsLaunchWizardSet());
}

TEST_F(StartValsWizardTest, FinishSavesEveryPage)
{
    WriteSettings("LaunchWizard=1\n");
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    TStartValsWizardForm& wizard = ShowForm();
    // The default storage comes from DefaultLibPath, which names Second.
    ASSERT_EQ(wizard.cbDefaultAlias->currentText(), QString("Second"));
    // With two storages, limiting work to the default one is an option the user can turn on or
    // off.
    EXPECT_TRUE(wizard.cbUseDefaultLib->isEnabled());

    const QString readers = storages.Path() + "/Readers/";
    QDir().mkpath(readers);
    // The browse button takes the next queued folder name.
    tc.fake->fileNames = {readers};
    wizard.bnBrowseUserDatabasePath->click();
    EXPECT_EQ(wizard.edUserDatabasePath->text(), readers);
    wizard.cbUseDefaultLib->setChecked(false);
    wizard.cbDefaultReader->setChecked(true);
    wizard.cbAddPreview->setChecked(false);
    wizard.cbDisableDelete->setChecked(true);
    // The GOGO choice is there to take: our own layer encodes with it.
    ASSERT_TRUE(wizard.rbGogo->isEnabled());
    wizard.rbGogo->setChecked(true);
    ASSERT_GE(wizard.cbBookColumns->Count(), 2);
    // The field name is read from UserRole, since captions depend on the language.
    const QString firstColumn = wizard.cbBookColumns->Items()->item(0)->data(Qt::UserRole).toString();
    wizard.cbBookColumns->SetItemIndex(0);
    // Moving the first column down puts it at index 1, which is checked after Finish.
    wizard.bnColumnDown->click();
    wizard.cbDefaultAlias->setCurrentIndex(wizard.cbDefaultAlias->findText("Main"));

    wizard.WizardFinishButtonClick();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
    const CommonSettings v = tc.context.Settings().Values();
    EXPECT_EQ(v.DefaultLibPath, main);
    EXPECT_FALSE(v.UseDefaultLibPath);
    EXPECT_EQ(v.UserDatabasePath, readers);
    // Finish creates the reader database in the chosen folder.
    EXPECT_TRUE(QFile::exists(readers + UsersDatabaseFileName));
    EXPECT_TRUE(v.UseDefaultReader);
    EXPECT_FALSE(v.WritePreview);
    EXPECT_TRUE(v.DisableDelete);
    // Reencoder 1 is the value that the GOGO choice saves.
    EXPECT_EQ(v.Reencoder, 1);
    EXPECT_EQ(tc.context.Settings().GetFieldsSetupList(ColumnChoiceKind::BookColumns).at(1).Name, firstColumn);
    EXPECT_EQ(Common("LaunchWizard"), QString("0"));
}

TEST_F(StartValsWizardTest, AssigningASlotTakesExactlyOneCardOnAFreePort)
{
    WriteSettings();
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    struct Case {
        const char* name;
        QStringList cardPorts;
        QString error; // empty: slot 3 is assigned to the card's port
    };
    // This is a free port on the present hub.
    const QString other = Hub + "\\3";
    const Case cases[] = {
        {"no card", {}, "No card"},
        {"two cards", {Hub + "\\3", Hub + "\\4"}, "More than one card"},
        {"the card of slot 1", {PresentPort}, "Already slot 1"},
        {"one card", {other}, {}},
    };
    for (const Case& c : cases) {
        media().cards.clear();
        // Cards are named sdb, sdc and so on, each with its own mount folder.
        for (int i = 0; i < c.cardPorts.size(); ++i)
            media().Add(QString("sd%1").arg(char('b' + i)), c.cardPorts[i], "/media/card" + QString::number(i));
        TStartValsWizardForm& wizard = ShowForm();
        // Row index 2 is slot 3, the first free slot.
        wizard.lbxSlotBox->SetItemIndex(2);
        tc.fake->shown.clear();
        // OK answers the insert-card prompt.
        tc.fake->answers = {TModalResult::mrOk};
        wizard.actAssignSlot->trigger();
        ASSERT_FALSE(tc.fake->shown.empty()) << c.name;
        // The prompt's %d becomes 3 and its %s a line break.
        EXPECT_EQ(tc.fake->shown.front().text, QString("Insert a card into slot 3.\nPress OK.")) << c.name;
        if (c.error.isEmpty()) {
            EXPECT_EQ(tc.fake->shown.size(), 1u) << c.name;
            EXPECT_EQ(wizard.SlotList().Slots().SlotPort(3), other) << c.name;
            EXPECT_EQ(wizard.lbxSlotBox->Item(2), QString("Slot 3: assigned")) << c.name;
        } else {
            // A failing case shows the prompt followed by one error box.
            ASSERT_EQ(tc.fake->shown.size(), 2u) << c.name;
            EXPECT_EQ(tc.fake->shown.back().text, c.error) << c.name;
            EXPECT_EQ(tc.fake->shown.back().type, TMsgDlgType::mtError) << c.name;
            EXPECT_FALSE(wizard.SlotList().Slots().IsSlotAssigned(3)) << c.name;
        }
        // Nothing reaches the settings before the wizard closes.
        EXPECT_EQ(tc.context.Settings().CardSlots().Ports(), QStringList({PresentPort, UnpluggedPort, "", ""}));
    }
}

TEST_F(StartValsWizardTest, AddedStoragesAreNamedOnceEachAndTheDefaultFollowsTheRows)
{
    WriteFile(GetSettingsFilePath(),
              ("[Common]\nLibPath=" + main + ";\nAliases=Main;\nDefaultLibPath=" + main + "\n").toUtf8());
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    TStartValsWizardForm& wizard = ShowForm();
    ASSERT_EQ(wizard.LibPathRows().size(), 1);
    // One storage: working in it only is the one choice.
    EXPECT_FALSE(wizard.cbUseDefaultLib->isEnabled());
    EXPECT_TRUE(wizard.cbUseDefaultLib->isChecked());

    const QString third = storages.Path() + "/Third";
    const QString fourth = storages.Path() + "/Fourth/";
    // The queue holds the third folder, the same folder with a trailing slash, a fourth folder
    // already ending in a slash, and an empty name that cancels.
    tc.fake->fileNames = {third, third + "/", fourth, ""};
    for (int i = 0; i < 4; ++i)
        wizard.bnBrowseLibPathClick();
    const StorageList rows = wizard.LibPathRows();
    // The repeated third folder is not added again and the empty name adds nothing, so one row
    // plus two makes three.
    ASSERT_EQ(rows.size(), 3);
    // The folder is stored with a trailing slash.
    EXPECT_EQ(rows[1].Folder, third + "/");
    // New storages are named with the Storage caption plus a running number starting at 1.
    EXPECT_EQ(rows[1].Alias, QString("Storage 1"));
    EXPECT_EQ(rows[2].Folder, fourth);
    EXPECT_EQ(rows[2].Alias, QString("Storage 2"));
    // With three storages, limiting work to the default one is again a choice the user can change.
    EXPECT_TRUE(wizard.cbUseDefaultLib->isEnabled());
    EXPECT_EQ(wizard.cbDefaultAlias->count(), 3);

    wizard.lbLibPaths->setCurrentIndex(wizard.lbLibPaths->model()->index(2, 0));
    // InputQuery is replaced so that renaming needs no dialog.
    wizard.InputQuery = [](const QString&, const QString&, QString& value) {
        value = "Annex";
        return true;
    };
    wizard.actChangeAlias->trigger();
    // The rename reaches the default-storage list at the same row.
    EXPECT_EQ(wizard.cbDefaultAlias->itemText(2), QString("Annex"));
    // Deleting the selected row removes it from both lists.
    wizard.actDeletePath->trigger();
    EXPECT_EQ(wizard.LibPathRows().size(), 2);
    EXPECT_EQ(wizard.cbDefaultAlias->count(), 2);
}

// A storage named as the programs name a new one takes the name in the
// language chosen on the first page; a name the librarian gave stays.
TEST_F(StartValsWizardTest, ALanguageChosenRenamesTheStoragesTheProgramNamed)
{
    // The appended line lands under [Deutsch], so only German names a new storage Speicher.
    WriteLanguageFile(QByteArray(EnglishAndGerman) + "SearchFields.lbStorageName=Speicher\n");
    // "Storage 1" follows the program's naming pattern, while "Main" is a name the user gave.
    WriteFile(GetSettingsFilePath(), ("[Common]\nLibPath=" + main + ";" + second +
                                      ";\nAliases=Storage 1;Main;\nDefaultLibPath=" + main + "\n")
                                         .toUtf8());
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    TStartValsWizardForm& wizard = ShowForm();
    const auto aliases = [&wizard] {
        QStringList names;
        for (const Storage& row : wizard.LibPathRows())
            names.append(row.Alias);
        names.sort();
        return names;
    };
    ASSERT_EQ(aliases(), QStringList({"Main", "Storage 1"}));

    wizard.cbLanguages->setCurrentIndex(wizard.cbLanguages->findText("Deutsch"));
    wizard.CbLanguagesChange();
    // Only the program-named storage is renamed, and it keeps its number.
    EXPECT_EQ(aliases(), QStringList({"Main", "Speicher 1"}));
    QStringList offered;
    for (int i = 0; i < wizard.cbDefaultAlias->count(); ++i)
        offered.append(wizard.cbDefaultAlias->itemText(i));
    EXPECT_TRUE(offered.contains("Speicher 1")) << offered.join(", ").toStdString();
}

// The column list is read in the language chosen on the first page, before
// any save loads the settings in it.
TEST_F(StartValsWizardTest, ALanguageChosenCaptionsTheColumnList)
{
    // The appended captions land in the German section only.
    WriteLanguageFile(QByteArray(EnglishAndGerman) + "books.mdb.books.Title=Titel\nbooks.mdb.books.Author=Autor\n");
    WriteSettings();
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    TStartValsWizardForm& wizard = ShowForm();
    const auto captions = [&wizard] {
        // The captions are keyed by field name, which does not change with the language.
        QMap<QString, QString> byName;
        for (int i = 0; i < wizard.cbBookColumns->Count(); ++i)
            byName.insert(wizard.cbBookColumns->Items()->item(i)->data(Qt::UserRole).toString(),
                          wizard.cbBookColumns->Item(i));
        return byName;
    };
    ASSERT_EQ(captions().value("Title"), QString("Title"));

    wizard.cbLanguages->setCurrentIndex(wizard.cbLanguages->findText("Deutsch"));
    wizard.CbLanguagesChange();
    EXPECT_EQ(captions().value("Title"), QString("Titel"));
    EXPECT_EQ(captions().value("Author"), QString("Autor"));
}

TEST_F(StartValsWizardTest, TheLanguagePageComesFirstAndSwitchesAtOnce)
{
    WriteSettings();
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    TStartValsWizardForm& wizard = ShowForm();
    // The key path is the form's name and the control's name, the same key the language file uses.
    EXPECT_EQ(GetComponentKeyPath(wizard.bnDeleteLibPath), QString("StartValsWizardForm.bnDeleteLibPath"));
    // The wizard is embedded in the form rather than being a window of its own.
    EXPECT_FALSE(wizard.Wizard->isWindow());
    EXPECT_TRUE(wizard.Wizard->isVisible());
    EXPECT_EQ(wizard.Wizard->currentPage(), wizard.LangPage);
    EXPECT_EQ(wizard.Wizard->pageIds().size(), 11);
    ASSERT_EQ(wizard.cbLanguages->currentText(), QString("English"));
    EXPECT_EQ(wizard.bnDeleteLibPath->text(), QString("Delete"));

    wizard.cbLanguages->setCurrentIndex(wizard.cbLanguages->findText("Deutsch"));
    wizard.CbLanguagesChange();
    EXPECT_EQ(wizard.bnDeleteLibPath->text(), QString("Entfernen"));
    // Choosing a language sets the default language immediately, not at Finish.
    EXPECT_EQ(GetDefaultLanguage(), QString("Deutsch"));

    // Every page can be reached with Next, the last one finishes.
    for (int i = 1; i < 11; ++i)
        wizard.Wizard->next();
    EXPECT_EQ(wizard.Wizard->currentPage(), wizard.FinishPage);
}

// The storage names and folders follow the settings window's rule, told
// where they are typed or picked: Finish would refuse a name the kept list
// cannot hold.
TEST_F(StartValsWizardTest, RefusesANameOrAFolderTheStorageListCannotTakeWhereItIsChosen)
{
    WriteSettings();
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    TStartValsWizardForm& wizard = ShowForm();
    const StorageList rowsBefore = wizard.LibPathRows();
    wizard.lbLibPaths->setCurrentIndex(wizard.lbLibPaths->model()->index(0, 0));
    const QString aliasBefore = rowsBefore[0].Alias;

    const struct {
        const char* name;
        QString typed;
        QString refusal;
    } names[] = {
        {"a semicolon", "Main;Annex", "A storage folder or name must not hold \";\" or a line break: Main;Annex"},
        {"another's name", rowsBefore[1].Alias.toUpper(),
         "Another storage is named " + rowsBefore[1].Alias.toUpper() + " already"},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        tc.fake->shown.clear();
        wizard.InputQuery = [&](const QString&, const QString&, QString& value) {
            value = c.typed;
            return true;
        };
        wizard.actChangeAlias->trigger();
        EXPECT_EQ(tc.fake->errors(), QStringList{c.refusal});
        // A refused name leaves the storage's name as it was.
        EXPECT_EQ(wizard.LibPathRows()[0].Alias, aliasBefore);
    }

    tc.fake->shown.clear();
    // The picks are the root folder and a folder under the Main storage's folder.
    tc.fake->fileNames = {"/", main + "Inner"};
    wizard.bnBrowseLibPathClick();
    wizard.bnBrowseLibPathClick();
    EXPECT_EQ(tc.fake->errors(),
              QStringList({"The root folder \"/\" cannot be a storage. Choose a folder of its own for the books.",
                           "The folder " + main + "Inner/ lies inside the storage Main (" + main +
                               "). A book folder must belong to one storage only."}));
    // Neither refused folder adds a row.
    EXPECT_EQ(wizard.LibPathRows().size(), rowsBefore.size());
}

TEST_F(StartValsWizardTest, AFailedFinishKeepsTheWizardOpenWithItsChoices)
{
    WriteSettings("LaunchWizard=1\n");
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    // Both the value on disk and the loaded value are kept, to show that neither changes.
    const QString fileBefore = Common("UserDatabasePath");
    const QString valueBefore = tc.context.Settings().Values().UserDatabasePath;
    TStartValsWizardForm& wizard = ShowForm();
    const QString broken = storages.Path() + "/Broken/";
    QDir().mkpath(broken);
    // A users file that is not a database makes Finish fail when it opens it.
    WriteFile(broken + UsersDatabaseFileName, "this is not a database");
    wizard.edUserDatabasePath->setText(broken);
    wizard.cbDisableDelete->setChecked(true);

    wizard.WizardFinishButtonClick();
    // Exactly one error is shown.
    EXPECT_EQ(tc.fake->errors().size(), 1);
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_FALSE(wizard.Finished);
    EXPECT_EQ(wizard.edUserDatabasePath->text(), broken);
    EXPECT_TRUE(wizard.cbDisableDelete->isChecked());
    // Nothing was written: not the path, not LaunchWizard, and not the loaded settings.
    EXPECT_EQ(Common("UserDatabasePath"), fileBefore);
    EXPECT_EQ(Common("LaunchWizard"), QString("1"));
    EXPECT_EQ(tc.context.Settings().Values().UserDatabasePath, valueBefore);

    const QString readers = storages.Path() + "/Readers/";
    QDir().mkpath(readers);
    // With a usable folder the same wizard finishes. The delete choice made before the failure is
    // saved then.
    wizard.edUserDatabasePath->setText(readers);
    wizard.WizardFinishButtonClick();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
    EXPECT_EQ(tc.context.Settings().Values().UserDatabasePath, readers);
    EXPECT_TRUE(tc.context.Settings().Values().DisableDelete);
}
