// The settings window over a real settings object: what it shows of the
// saved settings, the storage list's names, the slot assignment with a card
// in a fake reader, what OK saves and what Cancel leaves alone.

#include "common/FakeRemovableMedia.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WhenModal.h"
#include "shared/base/Paths.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FieldsSetup.h"
#include "shared/ui/options/OptionsForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// A folder below a removable-media root that the test's mount table never
// has: its storage is unreachable.
const QString Unreachable = QStringLiteral("/media/zlv-test-no-volume/Lost/");

// A port path given to the fake card reader; the slot tests compare assignments against this exact
// string, both in the settings object and in the USBSlots section of the settings file.
const QString Port1 = QStringLiteral("/sys/devices/pci0000:00/usb1\\2");

// Collects the text of one column for every row of the list's model, top row first; in these tests
// column 0 holds the storage name and column 1 its folder.
QStringList rows(const TAccTntListView* list, int column)
{
    QStringList texts;
    for (int row = 0; row < list->Items()->rowCount(); ++row)
        texts.append(list->Items()->item(row, column)->text());
    return texts;
}

// Returns the combo box entries in their listed order, which is how the tests see which storages
// are offered as the default.
QStringList comboItems(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Reads the accessible text of a row's first cell; the storage list puts the captions and values
// of both columns into it, comma-separated.
QString spoken(const QAbstractItemView* view, int row)
{
    return view->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
}

// Each test starts from an empty settings folder, the test's mount table as system root, the
// language file and a fresh temporary folder for the storage folders.
class OptionsFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removing and recreating the folder makes sure no settings file written by an earlier
        // test is loaded by this one.
        QDir(GetSettingsFolder()).removeRecursively();
        QDir().mkpath(GetSettingsFolder());
        // With the mount table root as system root, whether a storage under a removable-media root
        // is reachable depends only on the test's mount table, so Unreachable stays unreachable.
        ctx.context.Environment().SystemRoot = mounts.Root();
        writeLanguageFile();
    }

    // English texts and a second language; the first load completes the
    // file with every key it lacks, later tests start from the completed file.
    static void writeLanguageFile()
    {
        static QByteArray completed;
        if (!completed.isEmpty()) {
            WriteFile(GetLanguageFilePath(), completed);
            return;
        }
        // The lines before "[Deutsch]" are the English texts; the form fills the %s and %d
        // markers, so "Insert a card into slot %d%s" turns up as "Insert a card into slot 2\n"
        // when slot 2 is assigned.
        WriteLanguageFile("SearchFields.lbStorageName=Storage\n"
                          "OptionsForm.Messages.StringWord=Row\n"
                          "OptionsForm.Messages.StorageNameEmpty=Empty name\n"
                          "OptionsForm.Messages.StorageNameTaken=Taken: %s\n"
                          "OptionsForm.Messages.InsertDiskIntoSlot=Insert a card into slot %d%s\n"
                          "RecordSlotsAccText=Card-reader slots\n"
                          "SlotNotAppointed=Slot %s free\n"
                          "SlotAppointed=Slot %s assigned\n"
                          "SlotAppointedAbsent=Slot %s assigned, reader away\n"
                          "StorageInaccessible=Storage %s inaccessible\n"
                          "books.mdb.books.Title=Title\n"
                          "books.mdb.books.Author=Author\n"
                          "books.mdb.books.Announcer=Announcer\n"
                          "books.mdb.books.AddDate=Date added\n"
                          "books.mdb.books.Total_size_KB=Size (KB)\n"
                          "books.mdb.books.Total_length_SEC=Duration (s)\n"
                          "[Deutsch]\n"
                          "OptionsForm.bnCancel.Caption=Abbrechen\n"
                          "books.mdb.books.Title=Titel\n"
                          "books.mdb.books.Author=Autor\n"
                          "books.mdb.books.Announcer=Sprecher\n"
                          "books.mdb.books.AddDate=Aufgenommen\n"
                          "books.mdb.books.Total_size_KB=Größe (KB)\n"
                          "books.mdb.books.Total_length_SEC=Dauer (s)\n");
        // The load writes the missing keys into the file on disk, so the bytes read back here are
        // the completed file that later tests write again instead of loading.
        LocalizedTexts().Load();
        completed = ReadFile(GetLanguageFilePath());
    }

    // Builds a path below the temporary folder with a trailing slash and creates it; the same name
    // always gives the same string, so tests can compare folder("A") with what the form lists.
    QString folder(const QString& name) const
    {
        const QString path = dir.path() + "/" + name + "/";
        QDir().mkpath(path);
        return path;
    }

    // Settings with these storages (kept order) and the default storage.
    void start(const QStringList& folders, const QStringList& aliases, const QString& defaultFolder,
               const QString& moreCommon = {})
    {
        // LibPath and Aliases are written semicolon-joined with a trailing ';'; for
        // start({A,B},{"Alpha","Beta"},A) this gives LibPath=<A>;<B>; and Aliases=Alpha;Beta;.
        // moreCommon comes last, so it can add Common keys or open further sections.
        WriteFile(GetSettingsFilePath(),
                  ("[Common]\nLibPath=" + folders.join(';') + ";\nAliases=" + aliases.join(';') +
                   ";\nDefaultLibPath=" + defaultFolder + "\nUserDatabasePath=" + folder("readers") +
                   "\nStatisticDatabasePath=" + folder("statistics") + "\n" + moreCommon)
                      .toUtf8());
        // The context loads the file just written into its settings; a false result fails the
        // test.
        ASSERT_TRUE(ctx.context.CreateOptionsAtStart());
        // Messages shown while loading are dropped, so later checks of shown texts only see what
        // the form itself shows.
        ctx.fake->shown.clear();
    }

    // Two storages with A as default; since the form lists the saved storages last first, its rows
    // read Beta, Alpha.
    void startWithTwo() { start({folder("A"), folder("B")}, {"Alpha", "Beta"}, folder("A")); }

    // Calling FormShow fills the controls from the settings without showing the window; every call
    // gives a new form, so a second call shows what the first one saved or left alone.
    std::unique_ptr<TOptionsForm> shownForm()
    {
        auto form = std::make_unique<TOptionsForm>(ctx.context);
        form->FormShow();
        return form;
    }

    Options& settings() { return ctx.context.Settings(); }
    // The cast depends on the test context supplying a FakeRemovableMedia as its media, which lets
    // tests add a card-reader device.
    FakeRemovableMedia& media() { return static_cast<FakeRemovableMedia&>(*ctx.media); }

    // The fake in the context hands out queued folder names and input answers to the dialogs the
    // form opens, and records every message the form shows.
    TestContext ctx;
    MountTableRoot mounts;
    QTemporaryDir dir;
};

} // namespace

TEST_F(OptionsFormTest, ShowsTheSavedStoragesAndOffersOnlyReachableOnesAsDefault)
{
    // Three storages with B as default; the third folder lies under a removable-media root the
    // mount table lacks.
    start({folder("A"), folder("B"), Unreachable}, {"Alpha", "Beta", "Lost"}, folder("B"));
    auto form = shownForm();
    // A load lists the kept storages from the last to the first.
    EXPECT_EQ(rows(form->lbLibPaths, 0), QStringList({"Lost", "Beta", "Alpha"}));
    // The folder column follows the same reversed order as the names.
    EXPECT_EQ(rows(form->lbLibPaths, 1), QStringList({Unreachable, folder("B"), folder("A")}));
    // Row 0 is the unreachable storage because the list is reversed.
    const QStandardItem* lost = form->lbLibPaths->Items()->item(0, 0);
    // An unreachable storage is shown unticked, in italics and without a check box the user could
    // tick.
    EXPECT_EQ(lost->checkState(), Qt::Unchecked);
    EXPECT_TRUE(lost->font().italic());
    EXPECT_FALSE(form->lbLibPaths->Items()->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    // A reachable storage is ticked.
    EXPECT_EQ(form->lbLibPaths->Items()->item(1, 0)->checkState(), Qt::Checked);

    // Only ticked storages are offered, in list order, so "Lost" is missing and "Beta" comes
    // before "Alpha".
    EXPECT_EQ(comboItems(form->cbDefaultAlias), QStringList({"Beta", "Alpha"}));
    EXPECT_EQ(form->cbDefaultAlias->currentText(), "Beta");
    // With several storages the window opens with the saved choice (off here).
    EXPECT_TRUE(form->cbUseDefaultLib->isEnabled());
    EXPECT_FALSE(form->cbUseDefaultLib->isChecked());
    // The storage choice stays disabled while the use of a default storage is off.
    EXPECT_FALSE(form->cbDefaultAlias->isEnabled());
    // Clicking the check box enables the choice and sets the restart flag on the settings object
    // right away, not at OK.
    form->cbUseDefaultLib->click();
    EXPECT_TRUE(form->cbDefaultAlias->isEnabled());
    EXPECT_TRUE(settings().RestartImportNeeded);

    // Each row speaks both columns with their captions.
    EXPECT_EQ(spoken(form->lbLibPaths, 1), "Storage name,Beta,Folder," + folder("B") + ",");
}

TEST_F(OptionsFormTest, OpensWithTheSavedUseOfTheDefaultStorageAndAnUntouchedOkKeepsIt)
{
    // UseDefaultLibPath=1 is appended to the Common section, so the window opens with the default
    // storage in use.
    start({folder("A"), folder("B")}, {"Alpha", "Beta"}, folder("A"), "UseDefaultLibPath=1\n");
    {
        // This form lives only in the block and is dropped without OK, so the storage it adds is
        // never saved.
        auto form = shownForm();
        EXPECT_TRUE(form->cbUseDefaultLib->isEnabled());
        EXPECT_TRUE(form->cbUseDefaultLib->isChecked());
        EXPECT_TRUE(form->cbDefaultAlias->isEnabled());
        EXPECT_EQ(form->cbDefaultAlias->currentText(), "Alpha");
        // A storage added leaves the choice as it stands.
        ctx.fake->fileNames.push_back(folder("C"));
        // The browse dialog takes the queued folder C, adding a storage while the use of the
        // default storage stays on.
        form->bnBrowseLibPathClick();
        EXPECT_TRUE(form->cbUseDefaultLib->isChecked());
    }
    // A fresh form starts from the saved settings; an OK without touches keeps UseDefaultLibPath
    // in memory and in the file and reports no storage change.
    auto untouched = shownForm();
    untouched->bnOKClick();
    EXPECT_TRUE(settings().Values().UseDefaultLibPath);
    EXPECT_TRUE(TIniFileW(GetSettingsFilePath()).ReadBool("Common", "UseDefaultLibPath", false));
    EXPECT_FALSE(untouched->Changes().Storages);
}

TEST_F(OptionsFormTest, ASingleStorageIsTheDefaultWithoutAChoice)
{
    // With one storage the check box is disabled yet ticked: that storage is the default.
    start({folder("A")}, {"Alpha"}, folder("A"));
    auto form = shownForm();
    EXPECT_FALSE(form->cbUseDefaultLib->isEnabled());
    EXPECT_TRUE(form->cbUseDefaultLib->isChecked());
    EXPECT_FALSE(form->cbDefaultAlias->isEnabled());
    EXPECT_FALSE(settings().RestartImportNeeded); // filling the window flags nothing
    // The OK saves the single storage as the default in use while reporting no storage change.
    form->bnOKClick();
    EXPECT_TRUE(settings().Values().UseDefaultLibPath);
    EXPECT_EQ(settings().Values().DefaultLibPath, folder("A"));
    EXPECT_FALSE(form->Changes().Storages);
}

TEST_F(OptionsFormTest, AddedFoldersGetTheNextFreeNameAndKnownFoldersAreChosenByFolder)
{
    // Saved names are "Storage 1" on A, "storage 3" on B and "Beta" on C, so the rows read Beta,
    // storage 3, Storage 1.
    start({folder("A"), folder("B"), folder("C")}, {"Storage 1", "storage 3", "Beta"}, folder("A"));
    auto form = shownForm(); // rows: Beta (C), storage 3 (B), Storage 1 (A)
    // Each step chooses a folder, then checks the names, the selected row and whether the restart
    // flag got set.
    const struct {
        const char* name;
        QString chosen;
        QStringList aliases;
        int selected;
        bool flagged;
    } steps[] = {
        // Names compare without regard to case: "storage 3" takes 3.
        {"a new folder", folder("D"), {"Beta", "storage 3", "Storage 1", "Storage 2"}, 3, true},
        {"another new one, without its slash",
         folder("E").chopped(1),
         {"Beta", "storage 3", "Storage 1", "Storage 2", "Storage 4"},
         4,
         true},
        {"a listed folder", folder("A"), {"Beta", "storage 3", "Storage 1", "Storage 2", "Storage 4"}, 2, false},
    };
    // Traced: D is new and "Storage 1" and "storage 3" are taken, so it gets "Storage 2" as row 3;
    // E then gets "Storage 4" as row 4; A is already listed, so its row 2 is selected, nothing is
    // added and the flag stays off.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The flag is cleared before each step so each expectation reflects that step alone.
        settings().RestartImportNeeded = false;
        ctx.fake->fileNames.push_back(step.chosen);
        form->bnBrowseLibPathClick();
        EXPECT_EQ(rows(form->lbLibPaths, 0), step.aliases);
        EXPECT_EQ(form->lbLibPaths->SelectedRow(), step.selected);
        EXPECT_EQ(settings().RestartImportNeeded, step.flagged);
    }
    // A new storage is unchecked until a save checks it: not offered as default.
    EXPECT_EQ(form->lbLibPaths->Items()->item(3, 0)->checkState(), Qt::Unchecked);
    // D and E are not offered as default, since neither is ticked.
    EXPECT_EQ(comboItems(form->cbDefaultAlias), QStringList({"Beta", "storage 3", "Storage 1"}));

    // The saved storage at position 0 (C) is deleted here; choosing folder B
    // again must select B's row, not whatever row is at B's saved position.
    form->lbLibPaths->setCurrentIndex(form->lbLibPaths->model()->index(0, 0));
    form->actDeletePathExecute();
    ctx.fake->fileNames.push_back(folder("B"));
    form->bnBrowseLibPathClick();
    // The row is found by its folder column, so the selection must show folder B.
    EXPECT_EQ(form->lbLibPaths->Items()->item(form->lbLibPaths->SelectedRow(), 1)->text(), folder("B"));
    // And the deleted one chosen again comes back under its saved name.
    ctx.fake->fileNames.push_back(folder("C"));
    // C comes back at the end of the list under its saved name Beta, not under a new "Storage"
    // name.
    form->bnBrowseLibPathClick();
    EXPECT_EQ(rows(form->lbLibPaths, 0).last(), "Beta");
    EXPECT_EQ(rows(form->lbLibPaths, 1).last(), folder("C"));
}

TEST_F(OptionsFormTest, RenamingRefusesEmptyAndTakenNames)
{
    startWithTwo();
    auto form = shownForm(); // rows: Beta, Alpha
    // Row 0 (Beta) is selected, and every rename below acts on it.
    form->lbLibPaths->setCurrentIndex(form->lbLibPaths->model()->index(0, 0));
    // A case with no typed text stands for a cancelled input dialog; each case checks row 0's name
    // and the messages shown, and the cases run in order on the same row.
    const struct {
        const char* name;
        std::optional<QString> typed;
        QString alias;
        QStringList shown;
    } cases[] = {
        {"cancelled", std::nullopt, "Beta", {}},
        {"empty", QString("   "), "Beta", {"Empty name"}},
        {"another's name in other case", QString("ALPHA"), "Beta", {"Taken: ALPHA"}},
        {"its own name in other case", QString("BETA"), "BETA", {}},
        {"a new name, blanks trimmed", QString(" Gamma "), "Gamma", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are cleared so each case sees only its own.
        ctx.fake->shown.clear();
        // The input dialog opened by the rename takes this answer.
        ctx.fake->inputs.push_back(c.typed);
        form->actChangeAlias->trigger();
        EXPECT_EQ(form->lbLibPaths->Items()->item(0, 0)->text(), c.alias);
        EXPECT_EQ(ctx.fake->texts(), c.shown);
    }
    // The prompt text is not in the language file written by the fixture.
    EXPECT_EQ(ctx.fake->inputPrompts.last(), "Enter a storage name");
    // A renamed storage is offered under its new name in the default choice.
    EXPECT_TRUE(comboItems(form->cbDefaultAlias).contains("Gamma"));
    form->bnOKClick();
    // The saved names keep the list's order: Gamma (the renamed Beta), then Alpha.
    EXPECT_EQ(settings().StorageAliases(), QStringList({"Gamma", "Alpha"}));
}

TEST_F(OptionsFormTest, OkSavesEveryPageAndKeepsTheStorageOrder)
{
    startWithTwo();
    // The raw LibPath value before any OK, to show that an unchanged OK writes it back byte for
    // byte.
    const QByteArray libPathBefore = TIniFileW(GetSettingsFilePath()).ReadString("Common", "LibPath", "").toUtf8();
    {
        // An OK without changes leaves the storages as they were.
        auto form = shownForm();
        // An OK without changes keeps the storage order and reports no change of any kind.
        form->bnOKClick();
        EXPECT_EQ(settings().StorageAliases(), QStringList({"Beta", "Alpha"}));
        EXPECT_EQ(TIniFileW(GetSettingsFilePath()).ReadString("Common", "LibPath", "").toUtf8(), libPathBefore);
        const OptionsChanges& none = form->Changes();
        EXPECT_FALSE(none.Storages || none.Folders || none.Slots || none.Columns || none.Language ||
                     none.Miscellaneous || none.RestartImportNeeded || none.ReconnectRecorderNeeded);
    }

    // A card reader on Port1 is added so a slot can be assigned to it.
    media().Add("sdb", Port1, "/media/card");
    auto form = shownForm();
    // The use of the default storage was off; this click turns it on.
    form->cbUseDefaultLib->click();
    // The choice lists Beta, Alpha, so index 1 picks Alpha, whose folder is A.
    form->cbDefaultAlias->setCurrentIndex(1); // Alpha
    form->edUserDatabasePath->setText(folder("readers2"));
    form->cbDefaultReader->setChecked(true);
    // Index 1 is slot 2; assigning it with the reader present stores Port1 for slot 2 and shows
    // the insert-card message.
    form->lbxSlotBox->SetItemIndex(1);
    form->actAssignSlot->trigger();
    form->cbAddPreview->click(); // off
    form->rbReencoderGogo->click();
    form->cbDisableDelete->click(); // on
    // The book column editor is found below the page named tsBookColumns.
    TFieldsSetup* columns = form->findChild<QWidget*>("tsBookColumns")->findChild<TFieldsSetup*>();
    const ColumnChoice columnsBefore = settings().GetFieldsSetupList(ColumnChoiceKind::BookColumns);
    ASSERT_GE(columnsBefore.size(), 2);
    // Selecting the first column and moving it down swaps the first two columns.
    columns->clbFields->SetItemIndex(0);
    columns->btnDownClick();
    form->cbLanguages->setCurrentIndex(form->cbLanguages->findText("Deutsch"));
    form->bnOKClick();

    const CommonSettings v = settings().Values();
    EXPECT_TRUE(v.UseDefaultLibPath);
    EXPECT_EQ(v.DefaultLibPath, folder("A"));
    EXPECT_EQ(v.UserDatabasePath, folder("readers2"));
    EXPECT_TRUE(QFile::exists(folder("readers2") + "users.mdb")); // the save loads everything anew
    EXPECT_TRUE(v.UseDefaultReader);
    EXPECT_FALSE(v.WritePreview);
    // Choosing the GOGO re-encoder saves Reencoder as 1.
    EXPECT_EQ(v.Reencoder, 1);
    EXPECT_TRUE(v.DisableDelete);
    EXPECT_EQ(settings().CardSlots().SlotPort(2), Port1);
    EXPECT_EQ(TIniFileW(GetSettingsFilePath()).ReadString("USBSlots", "Slot2", ""), Port1);
    EXPECT_EQ(ctx.fake->texts(), QStringList({"Insert a card into slot 2\n"}));
    const ColumnChoice bookColumns = settings().GetFieldsSetupList(ColumnChoiceKind::BookColumns);
    // The first two book columns come back swapped.
    EXPECT_EQ(bookColumns[0].Name, columnsBefore[1].Name);
    EXPECT_EQ(bookColumns[1].Name, columnsBefore[0].Name);
    EXPECT_EQ(GetDefaultLanguage(), "Deutsch");

    const OptionsChanges& changes = form->Changes();
    EXPECT_TRUE(changes.Storages && changes.Folders && changes.Slots && changes.Columns && changes.Language &&
                changes.Miscellaneous);
    // Changes also reports the restart and recorder-reconnect flags set by the edits.
    EXPECT_TRUE(changes.RestartImportNeeded);
    EXPECT_TRUE(changes.ReconnectRecorderNeeded);
    EXPECT_EQ(changes.ChosenLanguage, "Deutsch");
}

namespace
{

// Finds a column page by its object name, then the column editor on it, then that editor's check
// list.
TAccTntCheckListBox* columnList(const TOptionsForm& form, const char* page)
{
    return form.findChild<QWidget*>(page)->findChild<TFieldsSetup*>()->clbFields;
}

// The lines of a column page as shown: caption, then "+" ticked or "-".
QStringList columnLines(const TOptionsForm& form, const char* page)
{
    // Each line is the shown caption with " +" if ticked and " -" if not, so order and ticks
    // compare in one list.
    const TAccTntCheckListBox* list = columnList(form, page);
    QStringList lines;
    for (int row = 0; row < list->Count(); ++row)
        lines << list->Item(row) + (list->Checked(row) ? " +" : " -");
    return lines;
}

} // namespace

// Each column page shows its own section of the settings file, in its order,
// and its ticks go back into that section alone. The storage's fields are
// named as stored (kilobytes, seconds); the book columns and the workbook's
// columns as the book details and the workbook show them (megabytes,
// h:mm:ss).
TEST_F(OptionsFormTest, EachColumnPageListsAndSetsItsOwnSection)
{
    // Three column sections follow Common; each section's key order sets the shown order and 1 or
    // 0 its tick.
    start({folder("A")}, {"Alpha"}, folder("A"),
          "[LibColumns]\nTitle=1\nTotal_size_KB=1\nTotal_length_SEC=0\nAuthor=0\n"
          "[BookColumns]\nAuthor=1\nAnnouncer=1\nAddDate=0\nTotal_length_SEC=1\nTotal_size_KB=1\nTitle=0\n"
          "[ExcelExportColumns]\nTotal_size_KB=0\nTitle=1\nTotal_length_SEC=1\nAuthor=1\n");
    auto form = shownForm();
    // Columns the sections lack come last, unticked; the first lines are
    // the section's.
    EXPECT_EQ(columnLines(*form, "tsLibFields").mid(0, 4),
              QStringList({"Title +", "Size (KB) +", "Duration (s) -", "Author -"}));
    // The book page names the stored seconds and kilobytes as h:mm:ss and megabytes, though the
    // language file gives "Duration (s)" and "Size (KB)".
    EXPECT_EQ(
        columnLines(*form, "tsBookColumns").mid(0, 6),
        QStringList({"Author +", "Announcer +", "Date added -", "Duration (h:mm:ss) +", "Size (MB) +", "Title -"}));
    EXPECT_EQ(columnLines(*form, "tsExcelExportSettings").mid(0, 4),
              QStringList({"Size (MB) -", "Title +", "Duration (h:mm:ss) +", "Author +"}));

    // Ticked and unticked on each page, then OK: each section follows its
    // page, and only its page.
    columnList(*form, "tsLibFields")->SetChecked(0, false);          // Title
    // Announcer is unticked and Date added ticked on the book page only.
    columnList(*form, "tsBookColumns")->SetChecked(1, false);        // Announcer
    columnList(*form, "tsBookColumns")->SetChecked(2, true);         // Date added
    // Size is ticked on the workbook page, where it was unticked.
    columnList(*form, "tsExcelExportSettings")->SetChecked(0, true); // Size
    form->bnOKClick();
    EXPECT_TRUE(form->Changes().Columns);
    // The file is read anew after the OK, so these checks see what was written to disk.
    const TIniFileW ini(GetSettingsFilePath());
    // A column missing from a section reads as unticked.
    const auto ticked = [&](const char* section, const char* column) { return ini.ReadBool(section, column, false); };
    EXPECT_FALSE(ticked("LibColumns", "Title"));
    EXPECT_TRUE(ticked("LibColumns", "Total_size_KB"));
    EXPECT_FALSE(ticked("BookColumns", "Announcer"));
    EXPECT_TRUE(ticked("BookColumns", "AddDate"));
    EXPECT_FALSE(ticked("BookColumns", "Title"));
    EXPECT_TRUE(ticked("ExcelExportColumns", "Total_size_KB"));
    EXPECT_TRUE(ticked("ExcelExportColumns", "Title"));
    // The in-memory list keeps the saved order with the new ticks: Announcer still second, AddDate
    // third.
    const ColumnChoice book = settings().GetFieldsSetupList(ColumnChoiceKind::BookColumns);
    ASSERT_GE(book.size(), 3);
    EXPECT_EQ(book[1].Name, "Announcer");
    EXPECT_FALSE(book[1].Checked);
    EXPECT_EQ(book[2].Name, "AddDate");
    EXPECT_TRUE(book[2].Checked);

    // Shown again: the pages as saved.
    form = shownForm();
    // A fresh form shows each page as saved, one tick changed on each.
    EXPECT_EQ(columnLines(*form, "tsLibFields").mid(0, 2), QStringList({"Title -", "Size (KB) +"}));
    EXPECT_EQ(columnLines(*form, "tsBookColumns").mid(0, 3), QStringList({"Author +", "Announcer -", "Date added +"}));
    EXPECT_EQ(columnLines(*form, "tsExcelExportSettings").mid(0, 2), QStringList({"Size (MB) +", "Title +"}));
}

TEST_F(OptionsFormTest, CancelLeavesSettingsSlotsAndLanguageAsTheyWere)
{
    startWithTwo();
    // The reader is present so the slot assignment inside the window succeeds.
    media().Add("sdb", Port1, "/media/card");
    // Both files and the in-memory settings are taken before the window opens, to compare after
    // Cancel.
    const QByteArray settingsFile = ReadFile(GetSettingsFilePath());
    const QByteArray languageFile = ReadFile(GetLanguageFilePath());
    const StorageList storages = settings().Storages();
    const CommonSettings values = settings().Values();
    QStringList tried;

    // The callback runs on the modal window ShowOptionsForm opens, makes changes on every page and
    // then cancels.
    WhenModal([&](QWidget* modal) {
        auto* form = qobject_cast<TOptionsForm*>(modal);
        ASSERT_NE(form, nullptr);
        // The window opens on the slot page because ShowOptionsForm is asked for
        // OptionsPage::Slots.
        EXPECT_EQ(form->PageControl1->currentWidget(), form->tsSlots);
        form->actAssignSlot->trigger();
        // The slot is shown as assigned inside the window before anything is saved.
        EXPECT_EQ(form->lbxSlotBox->Item(0), "Slot 1 assigned");
        ctx.fake->fileNames.push_back(folder("New"));
        form->bnBrowseLibPathClick();
        form->actDeletePath->trigger();
        ctx.fake->inputs.push_back(QString("Renamed"));
        form->actChangeAlias->trigger();
        form->edStatisticDatabasePath->setText(folder("elsewhere"));
        form->rbReencoderGogo->click();
        form->cbUseMultiUsb->click();
        form->findChild<QWidget*>("tsLibFields")->findChild<TFieldsSetup*>()->clbFields->SetChecked(0, false);
        form->cbLanguages->setCurrentIndex(form->cbLanguages->findText("Deutsch"));
        // The chosen language is applied to the open window at once, so Cancel already carries the
        // German caption.
        EXPECT_EQ(form->bnCancel->text(), "Abbrechen"); // tried out on the window itself
        form->bnCancel->click();
    });
    // The callback receives each language tried out in the window.
    const auto result = ShowOptionsForm(ctx.context, nullptr, OptionsPage::Slots,
                                        [&](const QString& language) { tried.append(language); });
    // Cancel yields no result, and the language was tried exactly once.
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(tried, QStringList({"Deutsch"}));

    // Both files are byte for byte as before, and the in-memory settings and slot are unchanged.
    EXPECT_EQ(ReadFile(GetSettingsFilePath()), settingsFile);
    EXPECT_EQ(ReadFile(GetLanguageFilePath()), languageFile);
    EXPECT_EQ(settings().StorageAliases(), QStringList({"Beta", "Alpha"}));
    EXPECT_EQ(settings().Values().StatisticDatabasePath, values.StatisticDatabasePath);
    EXPECT_EQ(settings().Values().Reencoder, values.Reencoder);
    EXPECT_FALSE(settings().CardSlots().IsSlotAssigned(1));

    // The next showing starts from what is saved.
    auto form = shownForm();
    // The next form shows slot 1 free, the storages unrenamed, LAME chosen and English texts.
    EXPECT_EQ(form->lbxSlotBox->Item(0), "Slot 1 free");
    EXPECT_EQ(rows(form->lbLibPaths, 0), QStringList({"Beta", "Alpha"}));
    EXPECT_TRUE(form->rbReencoderLame->isChecked());
    EXPECT_EQ(form->cbLanguages->currentText(), "English");
    EXPECT_EQ(form->bnCancel->text(), "Cancel");
}

TEST_F(OptionsFormTest, BrowsingForADatabaseFolderFlagsTheImportEvenWhenCancelled)
{
    startWithTwo();
    auto form = shownForm();
    // false queues an empty name, a cancelled folder dialog; true queues folder R without its
    // slash.
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen);
        settings().RestartImportNeeded = false;
        ctx.fake->fileNames.push_back(chosen ? folder("R").chopped(1) : QString());
        form->bnBrowseUserDatabasePath->click();
        // The flag is set even when the dialog was cancelled.
        EXPECT_TRUE(settings().RestartImportNeeded);
        // A chosen folder gets its trailing slash back; a cancelled dialog leaves the saved
        // folder.
        EXPECT_EQ(form->edUserDatabasePath->text(), chosen ? folder("R") : folder("readers"));
    }
    // Toggling delete protection sets the recorder-reconnect flag instead.
    settings().ReconnectRecorderNeeded = false;
    form->cbDisableDelete->click();
    EXPECT_TRUE(settings().ReconnectRecorderNeeded);
}

TEST_F(OptionsFormTest, ListsSpeakAndEveryControlIsNamedAndReachedByTab)
{
    startWithTwo();
    auto form = shownForm();
    // The slot list's name is the RecordSlotsAccText text from the language file.
    EXPECT_EQ(form->lbxSlotBox->AccessibleName(), "Card-reader slots");
    TFieldsSetup* columns = form->findChild<QWidget*>("tsBookColumns")->findChild<TFieldsSetup*>();
    // A column is a check box named by its caption alone, ticked or not.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(columns->clbFields);
    QAccessibleInterface* line = list ? list->child(0) : nullptr;
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(QAccessible::Name), columns->clbFields->Item(0));
    EXPECT_EQ(line->role(), QAccessible::CheckBox);
    EXPECT_TRUE(line->state().checkable);
    EXPECT_EQ(bool(line->state().checked), columns->clbFields->Checked(0));
    // Edit fields are named by their label text.
    EXPECT_EQ(form->edUserDatabasePath->AccessibleName(), "Readers database folder:");
    // The GOGO layer is ours: its choice is always offered.
    EXPECT_TRUE(form->rbReencoderGogo->isEnabled());

    // The window is shown and made active so that focus and key presses reach its controls.
    form->show();
    QApplication::setActiveWindow(form.get());
    form->lbLibPaths->setFocus();
    // From the storage list, Tab must go to the browse button.
    QTest::keyClick(form->lbLibPaths, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->bnBrowseLibPath)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // Every visible page is checked in turn.
    for (int page = 0; page < form->PageControl1->count(); ++page) {
        if (!form->PageControl1->isTabVisible(page))
            continue;
        QWidget* sheet = form->PageControl1->widget(page);
        SCOPED_TRACE(sheet->objectName().toStdString());
        form->PageControl1->setCurrentIndex(page);
        // Walk the focus chain from the tab bar once round the window.
        QSet<QWidget*> reached;
        // The walk starts at the tab bar and stops on reaching it again; only visible, enabled
        // widgets that take Tab focus are counted.
        QWidget* w = form->PageControl1->tabBar();
        do {
            w = w->nextInFocusChain();
            if (w->isVisibleTo(form.get()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                reached.insert(w);
        } while (w != form->PageControl1->tabBar());
        // Viewports of scroll areas and scroll bars are skipped; every other tab-focusable control
        // needs an object name, and each enabled one must lie on the focus chain.
        for (QWidget* control : sheet->findChildren<QWidget*>()) {
            if (!control->isVisibleTo(form.get()) || !(control->focusPolicy() & Qt::TabFocus) ||
                control->parentWidget()->inherits("QAbstractScrollArea") || control->inherits("QScrollBar"))
                continue;
            EXPECT_FALSE(control->objectName().isEmpty()) << control->metaObject()->className();
            if (control->isEnabled()) {
                EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString();
            }
        }
    }
}

TEST_F(OptionsFormTest, AFailedSaveLeavesTheSettingsAndTheLanguageAsTheFileHoldsThem)
{
    startWithTwo();
    const CommonSettings before = settings().Values();
    const QString broken = folder("broken");
    // A readers database file that is no database makes the save raise when it loads the folder.
    WriteFile(broken + "users.mdb", "this is not a database");

    auto form = shownForm();
    form->edUserDatabasePath->setText(broken);
    form->rbReencoderGogo->click();
    form->cbLanguages->setCurrentIndex(form->cbLanguages->findText("Deutsch"));
    // The raised error is shown once and the window is not accepted.
    form->bnOK->click(); // the save raises: shown, and the window stays
    EXPECT_EQ(ctx.fake->errors().size(), 1);
    EXPECT_NE(form->result(), int(QDialog::Accepted));

    // Neither the file nor the in-memory settings take the new folder or re-encoder, and the
    // language stays English.
    const TIniFileW file(GetSettingsFilePath());
    EXPECT_EQ(file.ReadString("Common", "UserDatabasePath", ""), before.UserDatabasePath);
    EXPECT_EQ(file.ReadInteger("Common", "Reencoder", 0), before.Reencoder);
    EXPECT_EQ(settings().Values().UserDatabasePath, before.UserDatabasePath);
    EXPECT_EQ(settings().Values().Reencoder, before.Reencoder);
    EXPECT_EQ(GetDefaultLanguage(), "English");

    // Mended in the same window, the OK goes through with the rest.
    form->edUserDatabasePath->setText(folder("readers2"));
    form->bnOK->click();
    // The error count stays at 1: the second save raised nothing.
    EXPECT_EQ(ctx.fake->errors().size(), 1);
    EXPECT_EQ(settings().Values().UserDatabasePath, folder("readers2"));
    EXPECT_EQ(settings().Values().Reencoder, 1);
    EXPECT_EQ(GetDefaultLanguage(), "Deutsch");
}

TEST_F(OptionsFormTest, RefusesTheRootAndFoldersInsideOrAroundAnotherStorage)
{
    startWithTwo();
    auto form = shownForm(); // rows: Beta (B), Alpha (A)
    // The folder column before any choice, to check that every refusal leaves it untouched.
    const QStringList rowsBefore = rows(form->lbLibPaths, 1);
    // A link to a subfolder of A, so the test sees whether a linked folder is judged by its
    // target.
    QDir().mkpath(folder("A") + "Deep");
    ASSERT_TRUE(QFile::link(folder("A") + "Deep", dir.path() + "/LinkIntoA"));
    // The closing sentence shared by the inside and around refusals.
    const QString oneStorage = QStringLiteral(" A book folder must belong to one storage only.");
    // Each refusal shows the chosen folder with a trailing slash; ";" and line breaks are refused
    // because the storage lists are saved semicolon-joined.
    const struct {
        const char* name;
        QString chosen;
        QString refusal;
    } cases[] = {
        {"the root", "/", "The root folder \"/\" cannot be a storage. Choose a folder of its own for the books."},
        {"inside a storage", folder("A") + "Books",
         "The folder " + folder("A") + "Books/ lies inside the storage Alpha (" + folder("A") + ")." + oneStorage},
        {"around the storages", dir.path(),
         "The folder " + dir.path() + "/ holds the storage Beta (" + folder("B") + ")." + oneStorage},
        {"a link into a storage", dir.path() + "/LinkIntoA",
         "The folder " + dir.path() + "/LinkIntoA/ lies inside the storage Alpha (" + folder("A") + ")." + oneStorage},
        {"a name the list cannot keep", dir.path() + "/x;y",
         "A storage folder or name must not hold \";\" or a line break: " + dir.path() + "/x;y/"},
    };
    // Each case must show exactly its refusal, leave the list as it was and not set the restart
    // flag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.fake->shown.clear();
        settings().RestartImportNeeded = false;
        ctx.fake->fileNames.push_back(c.chosen);
        form->bnBrowseLibPathClick();
        EXPECT_EQ(ctx.fake->errors(), QStringList{c.refusal});
        EXPECT_EQ(rows(form->lbLibPaths, 1), rowsBefore);
        EXPECT_FALSE(settings().RestartImportNeeded);
    }
    // A folder whose name begins with a storage's name is a folder of its own.
    ctx.fake->shown.clear();
    // Folder AB begins with A's path text but lies beside A, so it is accepted and added at the
    // end.
    ctx.fake->fileNames.push_back(folder("AB"));
    form->bnBrowseLibPathClick();
    EXPECT_TRUE(ctx.fake->errors().isEmpty());
    EXPECT_EQ(rows(form->lbLibPaths, 1).last(), folder("AB"));
}
