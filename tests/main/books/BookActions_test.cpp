// The main window's book actions, driven as the librarian drives them: the
// focus in a tree, a book selected, the action triggered; real storages, a
// scripted prompt service, a silent player and a fake settings window.

#include "cards/GraphPlayer.h"
#include "cards/Mp3Fixture.h"
#include "common/CatalogueTestUtils.h"
#include "common/MainFormTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WaitUntil.h"
#include "main/ZLVMainForm.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "main/recording/BucketRecording.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FieldsSetup.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/options/OptionsForm.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace
{

// What reached the sound output, in order.
class RecordingSink : public PlayerSink
{
public:
    // Keeps a reference to a list owned by the caller (the fixture's sound list), so every call
    // lands there and the list must outlive the sink.
    explicit RecordingSink(QStringList& calls) : FCalls(calls) {}
    // Clear writes nothing, so the list holds only render, run and stop entries.
    void Clear() override {}
    // Only the name of the folder holding the file is logged, which for a preview is the book's ID
    // folder: a preview at the Main storage path followed by "7/book.preview" is logged as "render
    // 7".
    void Render(const QString& fileName) override { FCalls << "render " + QFileInfo(fileName).dir().dirName(); }
    void Run() override { FCalls << "run"; }
    void Stop() override { FCalls << "stop"; }

private:
    QStringList& FCalls;
};

class BookActionsTest : public ::testing::Test
{
protected:
    // Each test starts from an empty settings folder, so no settings file, language file or log
    // from an earlier test is read.
    void SetUp() override
    {
        QDir(GetSettingsFolder()).removeRecursively();
        QDir().mkpath(GetSettingsFolder());
        // A mount table with a single ext4 root entry, and the context's system root is pointed at
        // it, so the window sees only that mount.
        mounts.Write(QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"));
        tc.context.Environment().SystemRoot = mounts.Root();
        // The default caption and a German one for the Play action; the options test tells a kept
        // language from a taken-back one by comparing "Spielen" with "Play it".
        WriteLanguageFile("ZLVMainForm.ActionPlay.Caption=Play it\n"
                          "[Deutsch]\nZLVMainForm.ActionPlay.Caption=Spielen\n");
        main = storages.Add("Main");
        second = storages.Add("Second");
        // The IDs returned for the new rows are kept as ints; the folders, previews and tree nodes
        // below are all built from them.
        alpha = int(TestStorages::Book(main, {{"Title", "Alpha"}, {"Author", "A"}}));
        beta = int(TestStorages::Book(main, {{"Title", "Beta"}, {"Author", "B"}}));
        // Another storage's book under Alpha's ID.
        TestStorages::Book(second, {{"ID", alpha}, {"Title", "Namesake"}, {"Author", "N"}});
        // A book's folder is its storage path followed directly by its ID, the same form PreviewOf
        // and the playlist file use.
        for (const QString& folder :
             {main + QString::number(alpha), main + QString::number(beta), second + QString::number(alpha)})
            QDir().mkpath(folder);
        // Only Beta starts with a preview, so in the catalogue row 0 (Alpha) has Play off and row
        // 1 (Beta) has it on.
        WriteFile(main + QString::number(beta) + "/book.preview", "beta preview");
        // Both storages are listed with their aliases in the same order, each list ending in a
        // semicolon; Main is the default storage.
        WriteFile(GetSettingsFilePath(), ("[Common]\nLibPath=" + main + ";" + second + ";\nAliases=Main;Second;\n" +
                                          "DefaultLibPath=" + main + "\n" +
                                          // One card: no slot assignment is asked at the listing.
                                          "UseMultiUsb=0\n")
                                             .toUtf8());
        // The options must load from the file just written before the prompt texts are scripted.
        ASSERT_TRUE(tc.context.CreateOptionsAtStart());
        // The prompt texts the scripted prompt service shows and records; the tests compare its
        // recorded texts against these, and "%s" takes the error text, e.g. "Cannot restart: no
        // bus".
        tc.texts().Set({{"DeleteConfirmationText", "Delete?"},
                        {"RecordDeletedText", "Deleted"},
                        {"PreeViewAlreadyExists", "Replace?"},
                        {"RestartImportWillBeDoneText", "Restarting"},
                        {"RestartImportFailedText", "Cannot restart: %s"}});
    }
    void TearDown() override
    {
        // The window's player stops on its way out: the fakes must be there.
        form.reset();
        ReleaseSplashScreen();
    }

    // All hooks go into the services before the window is built; the fixture fields they read
    // (realSound, ShowOptions, EditBook, restartFails) must be set before this call or be changed
    // only through the captured fixture.
    void MakeForm()
    {
        MainFormServices services = QuietMainFormServices();
        // The recorder gets the fixture's counter, which the options tests compare before and
        // after an action rather than resetting it.
        services.Recorder = std::make_unique<CountingRecorder>(recorderConnects);
        // Only the test that sets realSound before MakeForm hears the media system; all others log
        // to the sound list.
        if (realSound)
            services.MakePlayerSink = [] { return MakeMediaPlayerSink(); };
        else
            services.MakePlayerSink = [this] { return std::make_unique<RecordingSink>(sound); };
        // The page asked for is kept; a false from the test's ShowOptions stands for Cancel (no
        // changes), a true for OK with okChanges.
        services.ShowOptions = [this](TZLVMainForm&, ProgramContext&,
                                      OptionsPage page) -> std::optional<OptionsChanges> {
            shownPage = page;
            if (!ShowOptions())
                return std::nullopt;
            return okChanges;
        };
        // Every call is counted, failing ones too; the thrown text "no bus" is what the failure
        // prompt and the log are expected to show.
        services.RestartImport = [this] {
            ++restarts;
            if (restartFails)
                throw ZelvorError("no bus");
        };
        services.EditBook = [this](BookEditRecord& record) { return EditBook(record); };
        form = std::make_unique<TZLVMainForm>(tc.context, std::move(services));
        // Set after construction, so it counts only listings the window starts after it exists.
        form->OnLoadCatalogue = [this] { ++listings; };
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Waits up to 5000 ms for the window's own first listing, then zeroes the count so tests
        // see only listings they cause.
        ASSERT_TRUE(WaitUntil([&] { return listings > 0; }, 5000));
        listings = 0;
        // Fixed rows the tests refer to by number: catalogue row 0 is Alpha, row 1 Beta; bucket
        // row 0 is Second's Namesake with Alpha's ID, row 1 is Main's Alpha.
        form->Views->CatalogueModel()->SetNodes({Node(main, "Main", alpha, "Alpha"), Node(main, "Main", beta, "Beta")});
        form->Views->BucketModel()->SetNodes(
            {Node(second, "Second", alpha, "Namesake"), Node(main, "Main", alpha, "Alpha")});
    }

    // Fills only ID, storage path, alias and title; all other node fields keep their defaults.
    static TBookNode Node(const QString& folder, const QString& alias, int id, const QString& title)
    {
        TBookNode node;
        node.ID = id;
        node.BasePath = folder;
        node.Base = alias;
        node.Title = title;
        return node;
    }

    // Focus on a tree (null: the detail list) and its row selected (-1: none).
    void Choose(QTreeView* tree, int row)
    {
        // A null tree stands for the detail list, which takes the focus but has no row to select.
        QWidget* target = tree ? static_cast<QWidget*>(tree) : form->DetailedView;
        target->setFocus();
        // Waits up to 2000 ms, since the actions' enabled states follow the focused widget.
        ASSERT_TRUE(WaitUntil([&] { return form->focusWidget() == target; }, 2000));
        if (!tree)
            return;
        // Row -1 clears the selection; any other row becomes the current index in column 0.
        if (row < 0)
            tree->selectionModel()->clear();
        else
            tree->setCurrentIndex(tree->model()->index(row, 0));
    }

    // Reads the whole log; an unreadable or deleted log gives an empty string.
    QString Log() const
    {
        QFile file(tc.context.Log().FilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // E.g. the Main storage path and ID 3 give that path followed by "3/book.preview".
    QString PreviewOf(const QString& folder, int id) const { return folder + QString::number(id) + "/book.preview"; }

    TestContext tc;
    MountTableRoot mounts;
    TestStorages storages;
    QString main, second;
    int alpha = 0, beta = 0;
    std::unique_ptr<TZLVMainForm> form;
    int recorderConnects = 0;
    QStringList sound;
    bool realSound = false; // the media system itself instead of the recording sink
    int restarts = 0;
    bool restartFails = false;
    int listings = 0;
    // Default: the settings window is cancelled.
    std::function<bool()> ShowOptions = [] { return false; };
    OptionsChanges okChanges; // what an OK of the settings window changed
    std::optional<OptionsPage> shownPage;
    // Default: the book card is closed with Cancel.
    std::function<int(BookEditRecord&)> EditBook = [](BookEditRecord&) { return int(QDialog::Rejected); };
};

} // namespace

// Each case sets the delete switch, picks a tree and row, then checks the three actions; the
// expected values encode that Delete needs a catalogue book and the switch off, and Play needs a
// book with a preview.
TEST_F(BookActionsTest, EnabledStatesFollowFocusSelectionPreviewAndTheDeleteSetting)
{
    MakeForm();
    enum Tree { Catalogue, Bucket, Details };
    const struct {
        const char* name;
        Tree tree;
        int row;
        bool disableDelete;
        bool del, preview, play;
    } cases[] = {
        {"catalogue book without preview", Catalogue, 0, false, true, true, false},
        {"catalogue book with preview", Catalogue, 1, false, true, true, true},
        {"delete switched off", Catalogue, 1, true, false, true, true},
        {"nothing selected", Catalogue, -1, false, false, false, false},
        {"bucket book: no delete", Bucket, 1, false, false, true, false},
        {"the detail list has the focus", Details, 0, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings are changed by copying the values, editing the copy and writing it back.
        CommonSettings values = tc.context.Settings().Values();
        values.DisableDelete = c.disableDelete;
        tc.context.Settings().SetValues(values);
        // The focus goes to the detail list first, so each case moves the focus into its tree
        // afresh instead of inheriting the previous case's.
        Choose(nullptr, -1);
        Choose(c.tree == Catalogue ? form->SimpleViewNew
               : c.tree == Bucket  ? form->SimpleViewBucketNew
                                   : nullptr,
               c.row);
        EXPECT_EQ(form->ActionDelRecord->isEnabled(), c.del);
        EXPECT_EQ(form->ActionPrevievFile->isEnabled(), c.preview);
        EXPECT_EQ(form->ActionPlay->isEnabled(), c.play);
    }
    // With delete switched off, Ctrl+D leaves the book alone.
    CommonSettings values = tc.context.Settings().Values();
    values.DisableDelete = true;
    tc.context.Settings().SetValues(values);
    Choose(nullptr, -1);
    Choose(form->SimpleViewNew, 1);
    // The shortcut is tried as well as the enabled state, since a disabled action must not run
    // from the keyboard either.
    QTest::keyClick(form->SimpleViewNew, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(form->Views->CatalogueModel()->Count(), 2);
    // No prompt was shown, not even the delete question.
    EXPECT_TRUE(tc.fake->texts().isEmpty());
}

TEST_F(BookActionsTest, DeleteAsksThenRemovesRowFilesAndNode)
{
    MakeForm();
    const QString folder = main + QString::number(alpha);
    // A playlist beside the book's folder, named by storage path and ID with ".m3u", which delete
    // must remove too.
    WriteFile(main + QString::number(alpha) + ".m3u", "#list");
    Choose(form->SimpleViewNew, 0);

    // The one scripted answer cancels the question: the row, folder and node must all stay.
    tc.fake->answers = {TModalResult::mrCancel};
    form->ActionDelRecord->trigger();
    EXPECT_EQ(tc.fake->texts(), QStringList{"Delete?"});
    EXPECT_EQ(SelectBookByID(alpha, main, "Main").RecordCount(), 1);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(form->Views->CatalogueModel()->Count(), 2);

    // Only the recorded prompts are cleared; the second attempt, by Ctrl+D, is expected to ask and
    // then report the deletion.
    tc.fake->shown.clear();
    QTest::keyClick(form->SimpleViewNew, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(tc.fake->texts(), (QStringList{"Delete?", "Deleted"}));
    EXPECT_EQ(SelectBookByID(alpha, main, "Main").RecordCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(main + QString::number(alpha) + ".m3u"));
    ASSERT_EQ(form->Views->CatalogueModel()->Count(), 1);
    EXPECT_EQ(form->Views->CatalogueModel()->NodeAt(0).ID, beta);
    // The bucket lets the book go too; the other storage's book of the same
    // number is another book.
    ASSERT_EQ(form->Views->BucketModel()->Count(), 1);
    // What remains in the bucket is Second's Namesake, whose ID equals Alpha's.
    EXPECT_EQ(form->Views->BucketModel()->NodeAt(0).BasePath, second);
    EXPECT_EQ(SelectBookByID(alpha, second, "Second").RecordCount(), 1);
    EXPECT_TRUE(QFileInfo(second + QString::number(alpha)).isDir());
}

// Play toggles: the first trigger plays Alpha, the second stops it, the third plays it again.
TEST_F(BookActionsTest, PlayStartsStopsAndSwitchesThePreview)
{
    WriteFile(PreviewOf(main, alpha), "alpha preview");
    MakeForm();
    TGraphPlayer* player = form->Player();
    Choose(form->SimpleViewNew, 0);
    form->ActionPlay->trigger();
    EXPECT_EQ(player->CurrentFile(), PreviewOf(main, alpha));
    form->ActionPlay->trigger();
    EXPECT_EQ(player->CurrentFile(), QString());
    form->ActionPlay->trigger();
    // Choosing another book ends the preview; Play then plays the new one.
    Choose(form->SimpleViewNew, 1);
    EXPECT_EQ(player->CurrentFile(), QString());
    form->ActionPlay->trigger();
    EXPECT_EQ(player->CurrentFile(), PreviewOf(main, beta));
    const QString a = QString::number(alpha), b = QString::number(beta);
    // Alpha was rendered twice (first and third trigger) and Beta once; stopping renders nothing.
    EXPECT_EQ(sound.filter("render"), (QStringList{"render " + a, "render " + a, "render " + b}));
    // The last thing the sink saw was Beta being started.
    EXPECT_EQ(sound.last(), "run");
}

TEST_F(BookActionsTest, APreviewTheMediaSystemCannotPlayIsShownAsAnErrorAndNothingPlays)
{
    // Through the real media system: a preview of garbage bytes is judged
    // only after it was handed over, and must come back as an error box, not
    // as a preview that plays; a real MP3 preview plays.
    realSound = true;
    QByteArray garbage;
    // 8000 bytes from a fixed formula, the same on every run.
    for (int i = 0; i < 8000; ++i)
        garbage.append(char((i * 7919 + 13) % 251));
    WriteFile(PreviewOf(main, alpha), garbage);
    WriteFile(PreviewOf(main, beta), RecordingFormatMp3(0.5));
    MakeForm();
    TGraphPlayer* player = form->Player();

    // The playable book first: it must play and show no prompt, and on failure the prompt texts
    // are printed.
    Choose(form->SimpleViewNew, 1);
    form->ActionPlay->trigger();
    EXPECT_EQ(player->CurrentFile(), PreviewOf(main, beta));
    EXPECT_TRUE(tc.fake->shown.empty()) << tc.fake->texts().join('\n').toStdString();

    // Then the garbage preview: nothing is left playing and one error box with some text is shown.
    Choose(form->SimpleViewNew, 0);
    form->ActionPlay->trigger();
    EXPECT_EQ(player->CurrentFile(), QString());
    ASSERT_EQ(tc.fake->shown.size(), 1u);
    EXPECT_EQ(tc.fake->shown[0].type, TMsgDlgType::mtError);
    EXPECT_FALSE(tc.fake->shown[0].text.isEmpty());
}

TEST_F(BookActionsTest, APreviewGoesToTheChosenBookAndShowsInBothTreesForItOnly)
{
    MakeForm();
    QTemporaryDir sources;
    const QString chosen = sources.filePath("chosen.mp3");
    WriteFile(chosen, "chosen sound");
    Choose(form->SimpleViewNew, 0);
    // Alpha has no preview yet, so Play starts off.
    ASSERT_FALSE(form->ActionPlay->isEnabled());

    // The scripted file dialog returns the chosen file.
    tc.fake->fileNames = {chosen};
    form->ActionPrevievFile->trigger();
    EXPECT_EQ(ReadFile(PreviewOf(main, alpha)), "chosen sound");
    EXPECT_TRUE(form->ActionPlay->isEnabled());
    // The namesake in the other storage gets no preview, since previews are kept per storage path
    // and ID.
    EXPECT_FALSE(QFileInfo::exists(PreviewOf(second, alpha)));

    Choose(form->SimpleViewBucketNew, 1); // the same book in the bucket
    EXPECT_TRUE(form->ActionPlay->isEnabled());
    Choose(form->SimpleViewBucketNew, 0); // the other storage's book of that ID
    EXPECT_FALSE(form->ActionPlay->isEnabled());

    // Cancel to the replace question: no file dialog, the preview stays.
    Choose(form->SimpleViewNew, 0);
    tc.fake->shown.clear();
    // Alpha now has a preview, so the action first asks whether to replace it; Cancel is scripted.
    tc.fake->answers = {TModalResult::mrCancel};
    tc.fake->fileNames = {chosen};
    form->ActionPrevievFile->trigger();
    EXPECT_EQ(tc.fake->texts(), QStringList{"Replace?"});
    // The scripted file name is still unused, so no file dialog was opened.
    EXPECT_EQ(tc.fake->fileNames.size(), 1u);
    EXPECT_EQ(ReadFile(PreviewOf(main, alpha)), "chosen sound");
}

TEST_F(BookActionsTest, OptionsBringTheWindowInLineWithWhatChanged)
{
    // The last log line each completed options run ends with.
    const QString finish = "TZLVMainForm.ActionOptionsExecute Finish";
    const struct {
        const char* name;
        bool ok, restartImport, reconnectRecorder, restartFails;
        int listings, connects;
        QStringList shown;
        QStringList logEnd;
    } cases[] = {
        {"cancelled", false, true, true, false, 0, 0, {}, {"mrCancel"}},
        {"nothing the programs read", true, false, false, false, 0, 0, {}, {"mrOK", finish}},
        {"storages changed", true, true, false, false, 1, 0, {"Restarting"}, {"mrOK", finish}},
        {"the restart fails",
         true,
         true,
         false,
         true,
         1,
         0,
         {"Restarting", "Cannot restart: no bus"},
         {"mrOK", "Exception in RestartZlvImport: no bus", finish}},
        {"only the preview setting", true, false, true, false, 0, 1, {}, {"mrOK", finish}},
    };
    MakeForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters reset per case; recorder connects are compared against a before value instead.
        restarts = listings = 0;
        restartFails = c.restartFails;
        tc.fake->shown.clear();
        const int connectsBefore = recorderConnects;
        ShowOptions = [&] {
            tc.context.Settings().RestartImportNeeded = c.restartImport;
            tc.context.Settings().ReconnectRecorderNeeded = c.reconnectRecorder;
            form->LocalizeForms("Deutsch"); // tried out in the window
            return c.ok;
        };
        // The log is removed so it holds only this run's lines.
        QFile::remove(tc.context.Log().FilePath());
        form->ActionOptions->trigger();
        // A restart happens only after OK with a restart needed: the cancelled case asks for one
        // yet expects none.
        EXPECT_EQ(restarts, c.ok && c.restartImport ? 1 : 0);
        // A restart, failed or not, is followed by one new listing.
        EXPECT_EQ(listings, c.listings);
        EXPECT_EQ(recorderConnects - connectsBefore, c.connects);
        EXPECT_EQ(tc.fake->texts(), c.shown);
        const QStringList log = Log().split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(log.isEmpty());
        // Every run logs the action's entry line first, then the dialog's result.
        EXPECT_EQ(log.first(), "TZLVMainForm.ActionOptionsExecute");
        EXPECT_EQ(log.mid(1), c.logEnd);
        // A language tried out and cancelled is taken back.
        EXPECT_EQ(form->ActionPlay->text(), c.ok ? "Spielen" : "Play it");
    }
}

TEST_F(BookActionsTest, SettingsOpenOnTheAskedPageAndANewColumnChoiceKeepsTheCatalogue)
{
    MakeForm();
    // OK with only the column choice changed.
    ShowOptions = [] { return true; };
    okChanges.Columns = true;
    form->ActionOptions->trigger();
    // Plain Options opens the first page.
    EXPECT_EQ(shownPage, OptionsPage::First);
    // The column choices change the details, not the catalogue's columns:
    // no new listing, which would empty the bucket.
    EXPECT_EQ(listings, 0);
    EXPECT_EQ(restarts, 0);

    // Recording with unassigned slots offers the settings on their page.
    ASSERT_TRUE(form->RecordBucket()->OpenSlotSettings);
    form->RecordBucket()->OpenSlotSettings();
    EXPECT_EQ(shownPage, OptionsPage::Slots);
}

namespace
{

// The rows of the detail list: "caption: value".
QStringList DetailRows(const TAccTntListView* details)
{
    // Column 0 holds the caption and column 1 the value.
    QStringList rows;
    for (int r = 0; r < details->Items()->rowCount(); ++r)
        rows << details->Items()->item(r, 0)->text() + ": " + details->Items()->item(r, 1)->text();
    return rows;
}

void Tick(const TOptionsForm& options, const char* page, const QString& line, bool ticked)
{
    // The page is found by object name, then its fields setup's check list.
    TAccTntCheckListBox* list = options.findChild<QWidget*>(page)->findChild<TFieldsSetup*>()->clbFields;
    // Ticks the first line matching exactly and stops; no match fails the test.
    for (int row = 0; row < list->Count(); ++row)
        if (list->Item(row) == line) {
            list->SetChecked(row, ticked);
            return;
        }
    ADD_FAILURE() << page << " has no line " << line.toStdString();
}

} // namespace

// Ticks on the settings window's page "Book columns" choose the rows of the
// chosen book's details, at once after OK; the page names the size and the
// playing time as the details show them. Ticks on "Storage fields" change no
// row. The catalogue and the bucket stay as they are.
TEST_F(BookActionsTest, TheBookColumnsPageChoosesTheDetailsAndTheCatalogueAndBucketStay)
{
    // The project's language file gives real English captions such as "Narrator".
    ASSERT_TRUE(QFile::remove(GetLanguageFilePath()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZLV_SOURCE_DIR "/data/locals.ini"), GetLanguageFilePath()));
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage("English");
    ASSERT_TRUE(tc.context.Settings().LoadSettings());
    // Worked numbers: 1536 KB shows as 1.5 (1536 / 1024), and 3725 seconds as 1:02:05 (3600 + 120
    // + 5).
    const int gamma = int(TestStorages::Book(main, {{"Title", "Gamma"},
                                                    {"Author", "G"},
                                                    {"Announcer", "Ivanova"},
                                                    {"Total_size_KB", 1536},
                                                    {"Total_length_SEC", 3725}}));
    MakeForm();
    // Gamma is catalogue row 0, the row chosen next.
    form->Views->CatalogueModel()->SetNodes({Node(main, "Main", gamma, "Gamma"), Node(main, "Main", alpha, "Alpha")});
    Choose(form->SimpleViewNew, 0);
    // The size and duration captions are taken from the model's headers instead of being written
    // out.
    const QString size = form->Views->CatalogueModel()->headerData(ColSize, Qt::Horizontal).toString();
    const QString duration = form->Views->CatalogueModel()->headerData(ColDuration, Qt::Horizontal).toString();
    EXPECT_EQ(DetailRows(form->DetailedView),
              QStringList({"Title: Gamma", "Author: G", "Narrator: Ivanova", size + ": 1.5", duration + ": 1:02:05"}));

    // A real settings window is built, shown, ticked and confirmed; its changes become what the
    // hook returns.
    ShowOptions = [&] {
        TOptionsForm options(tc.context, form.get());
        options.FormShow();
        Tick(options, "tsBookColumns", "Author", false);
        Tick(options, "tsBookColumns", "Size (MB)", false);
        Tick(options, "tsLibFields", "Title", false);
        Tick(options, "tsLibFields", "Files", true);
        options.bnOKClick();
        okChanges = options.Changes();
        return true;
    };
    form->ActionOptions->trigger();
    // Author and size are gone from the details at once; the Storage fields ticks changed no row.
    EXPECT_EQ(DetailRows(form->DetailedView),
              QStringList({"Title: Gamma", "Narrator: Ivanova", duration + ": 1:02:05"}));
    EXPECT_EQ(listings, 0);
    EXPECT_EQ(form->Views->CatalogueModel()->Count(), 2);
    EXPECT_EQ(form->Views->BucketModel()->Count(), 2);
    const TIniFileW ini(GetSettingsFilePath());
    // A default opposite to the expected value proves each key was written: BookColumns Author
    // off, LibColumns Author still on, Title off.
    EXPECT_FALSE(ini.ReadBool("BookColumns", "Author", true));
    EXPECT_TRUE(ini.ReadBool("LibColumns", "Author", false));
    EXPECT_FALSE(ini.ReadBool("LibColumns", "Title", true));
}

TEST_F(BookActionsTest, EditWritesOnlyWhatTheLibrarianChangedAndHoldsNoLockMeanwhile)
{
    MakeForm();
    const struct {
        const char* name;
        int result;
        QString title;
    } cases[] = {
        {"cancelled", QDialog::Rejected, "Alpha"},
        {"OK", QDialog::Accepted, "Alpha, revised"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bucket row 1 is Main's Alpha, the same book as catalogue row 0.
        Choose(form->SimpleViewBucketNew, 1); // Alpha, also in the catalogue
        // The card changes the title while another connection writes Author and size on the same
        // row.
        EditBook = [&](BookEditRecord& record) {
            record.SetValue("Title", "Alpha, revised");
            // Another workstation writes the same row while the card is
            // open: no transaction of ours may be in its way, and our OK
            // must not write its column back.
            Database(main + BooksDatabaseFileName)
                .Execute("UPDATE BOOKS SET Author = ?, Total_size_KB = 77 WHERE ID = ?",
                         {QString("Elsewhere ") + c.name, alpha});
            return c.result;
        };
        form->ActionEdit->trigger();
        const BookRecordset row = SelectBookByID(alpha, main, "Main");
        ASSERT_EQ(row.RecordCount(), 1);
        EXPECT_EQ(row.GetText(0, "Title"), c.title);
        // In both cases Author is the other writer's value: neither Cancel nor OK writes it back.
        EXPECT_EQ(row.GetText(0, "Author"), QString("Elsewhere ") + c.name);
        // The edited tree's node shows the card as the editor left it; the
        // catalogue's node of the same book keeps what it showed.
        EXPECT_EQ(form->Views->BucketModel()->NodeAt(1).Title, c.title);
        // Catalogue row 0 is the same Alpha and still shows its old title.
        EXPECT_EQ(form->Views->CatalogueModel()->NodeAt(0).Title, "Alpha");
    }
    // A double click on a book opens its card too.
    QStringList opened;
    EditBook = [&](BookEditRecord& record) {
        opened << record.Value("Title").toString();
        return int(QDialog::Rejected);
    };
    QTreeView* tree = form->SimpleViewNew;
    // The centre of Beta's row in the catalogue.
    const QPoint at = tree->visualRect(tree->model()->index(1, 0)).center();
    // A single click first selects the row, then the double click opens its card.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    // Only Beta's card opened, once.
    EXPECT_EQ(opened, QStringList{"Beta"});
}
