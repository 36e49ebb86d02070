// The main window's import, export and duplicate-search actions over real
// storages and a real import queue, with the import program's commands
// noted in place of the bus: what each action sends, what an export queues
// and in which order, and what a duplicate search lists.

#include "common/CatalogueTestUtils.h"
#include "common/MainFormTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "main/ImportControl.h"
#include "main/ZLVMainForm.h"
#include "main/bucket/MainBucket.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/importing/ImportActions.h"
#include "shared/base/DateTimeUtils.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/XmlBookList.h"
#include "shared/ui/SplashScreen.h"

#include <QAction>
#include <QDir>

#include <gtest/gtest.h>

namespace
{

// The fixture has two real storages, Fund and Other, a fresh settings folder and an output path
// for exported lists. Start writes the settings, builds the main window and lists the catalogue.
class ImportActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removing the settings folder keeps the import queue and options of earlier tests out of
        // this one.
        QDir(GetSettingsFolder()).removeRecursively();
        QDir().mkpath(GetSettingsFolder());
        tc.context.Environment().SystemRoot = mounts.Root();
        WriteLanguageFile();
        fund = storages.Add("Fund");
        other = storages.Add("Other");
        // Exported lists go to out/list.xml under the storages' folder. The folder is created here
        // so the export can write into it.
        listFile = storages.Path() + "/out/list.xml";
        QDir().mkpath(storages.Path() + "/out");
    }
    void TearDown() override
    {
        // The main window is destroyed before the splash screen is released, so nothing from this
        // test remains open for the next one.
        form.reset();
        ReleaseSplashScreen();
    }

    void Start(bool withImportProgram = true)
    {
        // One card: no slot assignment is asked at the listing.
        WriteFile(GetSettingsFilePath(), ("[Common]\nLibPath=" + fund + ";" + other +
                                          ";\nAliases=Fund;Other;\nDefaultLibPath=" + fund + "\nUseMultiUsb=0\n")
                                             .toUtf8());
        ASSERT_TRUE(tc.context.CreateOptionsAtStart());
        MainFormServices services = QuietMainFormServices();
        // Only with the import program is CommandImport replaced by a recorder. Otherwise it stays
        // as QuietMainFormServices leaves it, and no command is noted.
        if (withImportProgram)
            services.CommandImport = [this](ImportCommand command) { commands.push_back(command); };
        form = std::make_unique<TZLVMainForm>(tc.context, std::move(services));
        // The catalogue must be listed before any action runs, because the exports and searches
        // work on its tree.
        ASSERT_TRUE(ShowListedMainForm(*form));
    }

    // A catalogue row with its folder of two files and its playlist.
    qint64 Book(const QString& folder, const QString& author, const QString& guid, bool withPlaylist = true)
    {
        // Each book gets title "<author> title", its GUID, two files and an AddDate. The export
        // tests later expect that AddDate back as ISO text.
        const qint64 id = TestStorages::Book(folder, {{"Author", author},
                                                      {"Title", author + " title"},
                                                      {"GUID", guid},
                                                      {"File_num", 2},
                                                      {"AddDate", EncodeDate(2014, 3, 5)}});
        const QString idText = QString::number(id);
        // The book's folder is named after its ID. Each playlist entry is "ID\name" with a
        // backslash and CR LF, followed by the file's name.
        QDir().mkpath(folder + idText);
        QByteArray playlist = "#Zelvor OEM\r\n";
        for (const char* name : {"0001.mp3", "0002.mp3"}) {
            WriteFile(folder + idText + "/" + name, "mp3");
            playlist += idText.toLatin1() + "\\" + name + "\r\n";
        }
        // A book made without its playlist makes an export fail when it reaches that book.
        if (withPlaylist)
            WriteFile(folder + idText + ".m3u", playlist);
        return id;
    }

    // Reads the queued GUIDs ordered by ExportBookID, which is the order in which the export
    // queued the books.
    QStringList QueuedGuids()
    {
        Database queue(GetImportFolder() + ImportDatabaseFileName);
        const Recordset rows = queue.Select("SELECT GUID FROM Queue ORDER BY ExportBookID");
        QStringList guids;
        for (int r = 0; r < rows.RecordCount(); ++r)
            guids << rows.GetText(r, 0);
        return guids;
    }

    // The keys ("alias:ID") a tree lists, sorted.
    static QStringList Keys(const BookTreeModel& tree)
    {
        QStringList keys;
        for (int row = 0; row < tree.Count(); ++row)
            keys << tree.NodeAt(row).Base + ":" + QString::number(tree.NodeAt(row).ID);
        // Sorting the keys makes the comparisons independent of the tree's row order.
        keys.sort();
        return keys;
    }

    MountTableRoot mounts;
    TestContext tc;
    TestStorages storages;
    QString fund;
    QString other;
    QString listFile;
    std::unique_ptr<TZLVMainForm> form;
    std::vector<ImportCommand> commands;
};

// The GUIDs sort A, B, C, matching the authors Alpha, Bravo and Charlie, so tree order and GUID
// order can be compared directly.
const QString GuidA = "{AAAAAAAA-0000-0000-0000-000000000001}";
const QString GuidB = "{BBBBBBBB-0000-0000-0000-000000000002}";
const QString GuidC = "{CCCCCCCC-0000-0000-0000-000000000003}";

} // namespace

TEST_F(ImportActionsTest, EachImportActionSendsItsCommandAnyOtherSenderNone)
{
    Start();
    const struct {
        QAction* action;
        ImportCommand command;
    } cases[] = {
        {form->ActionImportXML, ImportCommand::ImportXmlList},  {form->ActionImport, ImportCommand::ImportFolder},
        {form->ActionImportM3U, ImportCommand::ImportPlaylist}, {form->ActionImportFile, ImportCommand::ImportFileList},
        {form->ActionImportFTP, ImportCommand::ImportFtp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        commands.clear();
        ASSERT_TRUE(c.action->isEnabled());
        c.action->trigger();
        // Each trigger sends exactly one command, the one mapped to that action.
        EXPECT_EQ(commands, std::vector<ImportCommand>{c.command});
    }
    // Names are compared whole and with their case.
    EXPECT_EQ(ImportCommandOfAction("ActionImportXml"), ImportCommand::None);
    EXPECT_EQ(ImportCommandOfAction("ActionImportM3U2"), ImportCommand::None);
    EXPECT_EQ(ImportCommandOfAction("ActionCartToXML"), ImportCommand::None);
    EXPECT_EQ(ImportCommandOfAction("ActionExportBasketXML"), ImportCommand::ReloadQueue);

    // Without a way to the import program its actions stay off; the
    // searches and exports need none.
    TZLVMainForm alone(tc.context, QuietMainFormServices());
    // A form built without CommandImport leaves the import actions disabled, but duplicate search
    // is still enabled.
    EXPECT_FALSE(alone.ActionImport->isEnabled());
    EXPECT_TRUE(alone.actDiplicateGUIDSearch->isEnabled());
}

TEST_F(ImportActionsTest, AnExportQueuesTheTreesBooksInItsOrderThenTheQueueIsReloaded)
{
    Book(fund, "Charlie", GuidC);
    Book(fund, "Alpha", GuidA);
    Book(other, "Bravo", GuidB);
    Start();
    EXPECT_TRUE(form->ActionExportXML->isEnabled());
    // The bucket is empty at this point, so its export stays disabled until nodes are added and
    // the summary is updated.
    EXPECT_FALSE(form->ActionExportBasketXML->isEnabled()); // an empty bucket

    // The bucket in an order of its own: Bravo, then Charlie.
    const BookTreeModel& catalogue = *form->Views->CatalogueModel();
    // The bucket is filled by author, Bravo then Charlie, with nodes taken from the listed
    // catalogue. Its order thus differs from the creation order Charlie, Alpha, Bravo.
    std::vector<TBookNode> bucket;
    for (const char* author : {"Bravo", "Charlie"})
        for (int row = 0; row < catalogue.Count(); ++row)
            if (catalogue.NodeAt(row).Author == author)
                bucket.push_back(catalogue.NodeAt(row));
    form->Views->BucketModel()->SetNodes(bucket);
    // Updating the bucket summary is what makes the basket export enabled for the case below.
    form->Bucket()->UpdateBucketSummary();

    const struct {
        const char* name;
        QAction* action;
        QStringList guids; // in the tree's order
    } cases[] = {
        {"catalogue", form->ActionExportXML, {GuidA, GuidB, GuidC}},
        {"bucket", form->ActionExportBasketXML, {GuidB, GuidC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The queue is emptied and the list file removed before each case, so one case's output
        // cannot satisfy the next.
        Database(GetImportFolder() + ImportDatabaseFileName).Execute("DELETE FROM Queue");
        QFile::remove(listFile);
        commands.clear();
        // The fake save dialog answers with listFile.
        tc.fake->fileNames = {listFile};
        ASSERT_TRUE(c.action->isEnabled());
        c.action->trigger();
        // No message is shown; on failure the shown texts are joined into the test output.
        EXPECT_EQ(tc.fake->texts(), QStringList{}) << tc.fake->texts().join(" | ").toStdString();
        EXPECT_EQ(QueuedGuids(), c.guids);
        // The list names the same books, the date as its ISO text.
        const TXMLVelmora_importType list = GetVelmora_import(LoadXmlBookList(tc.context.Texts(), listFile));
        ASSERT_EQ(list.Count(), c.guids.size());
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.Book(i).Guid(), c.guids[i]);
            EXPECT_EQ(list.Book(i).ChildText("adddate"), "2014-03-05T00:00:00");
        }
        // After a successful export exactly one ReloadQueue command goes to the import program.
        EXPECT_EQ(commands, std::vector<ImportCommand>{ImportCommand::ReloadQueue});
        EXPECT_FALSE(form->Busy());
    }
}

TEST_F(ImportActionsTest, CancellingTheDialogQueuesNothingYetTheQueueIsReloaded)
{
    Book(fund, "Alpha", GuidA);
    Start();
    // An empty file name from the dialog counts as a cancel.
    tc.fake->fileNames = {""};
    form->ActionExportXML->trigger();
    EXPECT_EQ(QueuedGuids(), QStringList{});
    EXPECT_FALSE(QFile::exists(listFile));
    // Even a cancelled export sends ReloadQueue, while the queue stays empty and no list file is
    // written.
    EXPECT_EQ(commands, std::vector<ImportCommand>{ImportCommand::ReloadQueue});
}

TEST_F(ImportActionsTest, AFailedExportIsReportedAndTheImportProgramIsNotTold)
{
    Book(fund, "Alpha", GuidA);
    // Bravo's missing playlist makes the export fail after Alpha has been handled.
    Book(fund, "Bravo", GuidB, false); // its playlist is gone
    Start();
    tc.fake->fileNames = {listFile};
    form->ActionExportXML->trigger();
    // Exactly one message is shown, and it names the missing .m3u file.
    ASSERT_EQ(tc.fake->texts().size(), 1);
    EXPECT_TRUE(tc.fake->texts().constFirst().contains(".m3u")) << tc.fake->texts().constFirst().toStdString();
    EXPECT_TRUE(ReadFile(tc.context.Log().FilePath()).contains("ApplicationEventsException: "));
    // Alpha is not queued either and no list file is left. The failure keeps nothing of the
    // export, and not even ReloadQueue is sent.
    EXPECT_EQ(QueuedGuids(), QStringList{});
    EXPECT_FALSE(QFile::exists(listFile));
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(form->Busy());
}

TEST_F(ImportActionsTest, ADuplicateSearchListsItsKindAndLeavesTheBucket)
{
    // The helper returns the new book's ID as text, ready to be prefixed with its storage alias.
    const auto book = [](const QString& folder, const QString& author, const QString& title, const QString& guid,
                         int sizeKB) {
        return QString::number(TestStorages::Book(
            folder,
            {{"Author", author}, {"Title", title}, {"GUID", guid}, {"Total_size_KB", sizeKB}, {"File_num", 2}}));
    };
    const QString twin = "Fund:" + book(fund, "Same", "Twin", GuidA, 100);
    // This second twin differs from the first only in the case of its author, its title and its
    // GUID. The GUID and title searches must still pair the two.
    const QString twinElsewhere = "Other:" + book(other, "same", "TWIN", GuidA.toLower(), 100);
    // sameSize shares only the size of 100 KB with the twins, so it shows up only in the size
    // search.
    const QString sameSize = "Fund:" + book(fund, "Solo", "Alone", GuidB, 100);
    // At 5 KB with a unique GUID and title, this book matches nothing in any search.
    const QString single = "Fund:" + book(fund, "Zed", "Z", GuidC, 5);
    Start();
    ASSERT_EQ(form->Views->CatalogueModel()->Count(), 4);
    // The bucket holds one node, and it must still hold exactly one after every search.
    form->Views->BucketModel()->SetNodes({form->Views->CatalogueModel()->NodeAt(0)});

    const struct {
        QAction* action;
        QStringList keys; // each row once per partner
    } cases[] = {
        {form->actDiplicateGUIDSearch, {twin, twinElsewhere}},
        {form->actDiplicateTitleSearch, {twin, twinElsewhere}},
        {form->actDiplicateSizeSearch, {sameSize, sameSize, twin, twin, twinElsewhere, twinElsewhere}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        QStringList expected = c.keys;
        expected.sort();
        c.action->trigger();
        // A duplicate search replaces the catalogue tree's contents with the rows it found.
        EXPECT_EQ(Keys(*form->Views->CatalogueModel()), expected);
        EXPECT_EQ(form->Views->BucketModel()->Count(), 1);
    }
    EXPECT_FALSE(Keys(*form->Views->CatalogueModel()).contains(single));
    EXPECT_TRUE(tc.fake->texts().isEmpty());
}
