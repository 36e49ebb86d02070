// The main window's frame: its first showing (recorder, import program,
// splash), the closing guard, the pane sizes in the window-state file, the
// Ctrl+C of the bucket, the error handler of its actions and the removal of
// its Temp folder.

#include "cards/GraphPlayer.h"
#include "common/ListItems.h"
#include "common/LocaleGuard.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WaitUntil.h"
#include "common/WhenModal.h"
#include "main/RollOutPanel.h"
#include "main/ZLVMainForm.h"
#include "main/help/HelpMenu.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/ini/RegIniUtils.h"
#include "shared/ui/AboutForm.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/options/OptionsForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{

// Drives TZLVMainForm with its MainFormServices replaced by fakes. The recorder has a state and a
// connect hook set per test, the import start and program exit only count or record, and the clock
// is a field that each catalogue listing advances. The deferral records each delay and keeps the
// work for the test to run. MainFormTest empties the settings folder before each test and releases
// the splash after it, so a window-state file exists only once a test writes one or a window
// closes. Show waits until the window is active and its first showing has reached either the
// listing or an exit.
class FakeRecorderConnection : public RecorderConnection
{
public:
    RecorderState State = RecorderState::Ready;
    std::function<void()> OnConnect;
    RecorderState Connect() override
    {
        // Runs before the state is returned, so a test can look at the window while the start
        // waits for the recorder.
        if (OnConnect)
            OnConnect();
        return State;
    }
};

class SilentSink : public PlayerSink
{
public:
    explicit SilentSink(int& stops) : FStops(stops) {}
    void Clear() override {}
    void Render(const QString&) override {}
    void Run() override {}
    // Only Stop is counted; the other calls do nothing, so a preview plays no sound.
    void Stop() override { ++FStops; }

private:
    // The counter belongs to the fixture, which outlives every form and sink made in a test.
    int& FStops;
};

// Gives the window-state key NormPos(1920x1080), the key the pane tests write.
const QSize Screen(1920, 1080);

class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is removed and made again, so no state or language file is left from an
        // earlier test.
        QDir(GetSettingsFolder()).removeRecursively();
        QDir().mkpath(GetSettingsFolder());
        tc.context.WindowStates().ScreenSize = Screen;
    }
    // The splash is a global, so it is released after each test to keep it from carrying over.
    void TearDown() override { ReleaseSplashScreen(); }

    std::unique_ptr<TZLVMainForm> MakeForm()
    {
        MainFormServices services;
        auto recorder = std::make_unique<FakeRecorderConnection>();
        // recorderState is read only here, so a test sets it before MakeForm.
        recorder->State = recorderState;
        // The hook calls the fixture member when it runs, so onRecorderConnect may still be set
        // after the form is made.
        recorder->OnConnect = [this] {
            if (onRecorderConnect)
                onRecorderConnect();
        };
        services.Recorder = std::move(recorder);
        services.StartImport = [this] { ++importStarts; };
        services.NowMs = [this] { return now; };
        // Nothing waits: the delay is recorded and the work is kept for the test to run, or to
        // leave unrun.
        services.After = [this](int ms, std::function<void()> work) {
            delays << ms;
            deferred.push_back(std::move(work));
        };
        services.ExitProgram = [this](int code) { exits << code; };
        services.MakePlayerSink = [this] { return std::make_unique<SilentSink>(playerStops); };
        auto form = std::make_unique<TZLVMainForm>(tc.context, std::move(services));
        // Each listing moves the fake clock by listingMs, which stands for the time the catalogue
        // takes to list.
        form->OnLoadCatalogue = [this] {
            ++listings;
            now += listingMs;
        };
        return form;
    }

    // Shows the window as the program does and lets its first showing run.
    void Show(TZLVMainForm& form)
    {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // Waits up to 5000 ms for either a listing or an exit, since a refused recorder ends the
        // start before any listing.
        ASSERT_TRUE(WaitUntil([&] { return listings > 0 || !exits.isEmpty(); }, 5000));
    }

    QString Log() const
    {
        QFile file(tc.context.Log().FilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TestContext tc;
    RecorderState recorderState = RecorderState::Ready;
    std::function<void()> onRecorderConnect;
    int importStarts = 0;
    int listings = 0;
    int playerStops = 0;
    // Only differences of this clock are looked at, so its starting value does not matter.
    qint64 now = 100000;
    qint64 listingMs = 0;
    QList<int> delays;
    std::vector<std::function<void()>> deferred;
    QList<int> exits;
};

void WriteState(const QMap<QString, QString>& values)
{
    TExRegIniFile store(GetStateFilePath());
    for (auto it = values.begin(); it != values.end(); ++it)
        store.WriteString(QStringLiteral("ZLVMainForm"), it.key(), it.value());
    // Nothing reaches the file until UpdateFile is called.
    store.UpdateFile();
}

struct PaneSizes {
    int catalogue, bucket, annotation;
    // The default comparison is used by EXPECT_EQ, and operator<< below prints the three sizes
    // when a check fails.
    bool operator==(const PaneSizes&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PaneSizes& s)
{
    return out << "catalogue " << s.catalogue << ", bucket " << s.bucket << ", annotation " << s.annotation;
}

PaneSizes SizesOf(const TZLVMainForm& form)
{
    // The two panes are measured by height, the annotation by width.
    return {form.SimpleViewRollOut->height(), form.SimpleViewBucketRollOut->height(), form.AnnotationWindow->width()};
}

} // namespace

TEST_F(MainFormTest, KeepsTheSplashUpTwoSecondsFromTheLocalization)
{
    const struct {
        qint64 listingMs;
        QList<int> delays;
    } cases[] = {{500, {1500}}, {1999, {1}}, {2000, {}}, {3000, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listingMs);
        delays.clear();
        deferred.clear();
        listingMs = c.listingMs;
        CreateSplashScreen();
        auto form = MakeForm();
        form->FormShow();
        EXPECT_EQ(Items(delays), Items(c.delays));
        // The splash is still there only when a delay was requested.
        EXPECT_EQ(SplashScreen() != nullptr, !c.delays.isEmpty());
        // Running the deferred work must close the splash in every case.
        for (auto& work : deferred)
            work();
        EXPECT_EQ(SplashScreen(), nullptr);
    }
}

TEST_F(MainFormTest, FirstShowingEndsTheProgramWithoutAUsableRecorder)
{
    // A usable recorder shows no message and does not exit. An unregistered recorder exits with
    // code 1, and one without RecorderServer2 exits with code 0.
    const struct {
        RecorderState state;
        QString message;
        QList<int> exits;
    } cases[] = {
        {RecorderState::Ready, {}, {}},
        {RecorderState::ClassNotRegistered, "ZlvRecorder.exe class is not registered", {1}},
        {RecorderState::NoRecorderServer2, "Current ZlvRecorder.exe does not support IRecorderServer2 interface", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The fixture is shared by all cases, so the counters are reset each time.
        tc.fake->shown.clear();
        exits.clear();
        importStarts = listings = 0;
        recorderState = c.state;
        CreateSplashScreen();
        auto form = MakeForm();
        form->FormShow();
        const bool ready = c.state == RecorderState::Ready;
        EXPECT_EQ(Items(exits), Items(c.exits));
        EXPECT_EQ(tc.fake->texts(), ready ? QStringList() : QStringList{c.message});
        // Nothing of the start-up goes on after a refused recorder.
        EXPECT_EQ(importStarts, ready ? 1 : 0);
        EXPECT_EQ(listings, ready ? 1 : 0);
        if (c.state == RecorderState::NoRecorderServer2) {
            // The splash may be gone or hidden, but it must not be visible once the message has
            // been shown.
            EXPECT_FALSE(SplashScreen() && SplashScreen()->isVisible());
        }
        ReleaseSplashScreen();
    }
}

TEST_F(MainFormTest, IgnoresCloseWhileBusy)
{
    auto form = MakeForm();
    Show(*form);
    form->SetBusy(true);
    // While busy, close is refused and the window stays visible.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    // A refused close stores nothing.
    EXPECT_FALSE(QFile::exists(GetStateFilePath()));
    form->SetBusy(false);
    EXPECT_TRUE(form->close());
    // An accepted close writes the state file.
    EXPECT_TRUE(QFile::exists(GetStateFilePath()));
}

TEST_F(MainFormTest, RestoresPaneFractionsWrittenWithEitherSeparatorUnderEitherLocale)
{
    // The sizes the window has when no usable fraction is stored.
    const PaneSizes designed{211, 193, 300};
    const PaneSizes stored{210, 175, 360}; // 0.3 and 0.25 of 700, 0.4 of 900
    const struct {
        const char* locale;
        QString catalogue, bucket, annotation;
        PaneSizes expected;
    } cases[] = {
        {"C", "0.3", "0.25", "0.4", stored},
        {"C", "0,3", "0,25", "0,4", stored},
        {"C", "", "", "", designed},
        {"C", "abc", "0", "-0.4", designed},
        // A system whose decimal separator is ",".
        {"ru_RU.UTF-8", "0.3", "0.25", "0.4", stored},
        {"ru_RU.UTF-8", "0,3", "0,25", "0,4", stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.catalogue.toStdString());
        LocaleGuard locale(c.locale);
        // A locale that cannot be set cannot be tested, so the rest of the test is skipped.
        if (!locale.Ok())
            GTEST_SKIP() << c.locale << " is not generated on this machine";
        QFile::remove(GetStateFilePath());
        // The stored frame 10,20 to 910,720 gives the 900 by 700 window that the fractions are
        // applied to.
        WriteState({{"NormPos(1920x1080)", "10,20,910,720"},
                    {"Splitter1Pos", c.catalogue},
                    {"Splitter2Pos", c.bucket},
                    {"Splitter3Pos", c.annotation}});
        listings = 0;
        auto form = MakeForm();
        Show(*form);
        ASSERT_EQ(form->size(), QSize(900, 700));
        EXPECT_EQ(SizesOf(*form), c.expected);
    }
}

TEST_F(MainFormTest, AWindowMadeAgainHasThePanesItWasClosedWith)
{
    PaneSizes before{};
    {
        auto form = MakeForm();
        Show(*form);
        form->resize(900, 700);
        // The catalogue is the second section, 237 pixels. setSizes does not emit splitterMoved,
        // so the signal is emitted by hand to make the form record the sizes.
        form->PaneSplitter->setSizes({200, 237, 151});
        Q_EMIT form->PaneSplitter->splitterMoved(0, 1);
        form->Splitter3->setSizes({520, 373});
        Q_EMIT form->Splitter3->splitterMoved(0, 1);
        before = SizesOf(*form);
        ASSERT_EQ(before.catalogue, 237);
        // A folded pane still stores the height it has when open.
        form->SimpleViewRollOut->Collapse();
        ASSERT_TRUE(form->close());
    }
    listings = 0;
    auto again = MakeForm();
    Show(*again);
    // The window size also comes back from the state file.
    EXPECT_EQ(again->size(), QSize(900, 700));
    EXPECT_EQ(SizesOf(*again), before);
}

TEST_F(MainFormTest, AFoldedPaneKeepsItsHeightWhenTheWindowGrowsAndTheAnnotationFollows)
{
    auto form = MakeForm();
    Show(*form);
    form->resize(800, 600);
    // These are the designed sizes at 800 by 600, the base for the scaling below.
    ASSERT_EQ(SizesOf(*form), (PaneSizes{211, 193, 300}));
    form->Splitter3->setSizes({500, 293});
    Q_EMIT form->Splitter3->splitterMoved(0, 1);
    // Emitted with no change so that the current pane heights are recorded before the bucket
    // folds.
    Q_EMIT form->PaneSplitter->splitterMoved(0, 1);
    form->SimpleViewBucketRollOut->Collapse();
    const int folded = form->SimpleViewBucketRollOut->height();
    // A folded pane is shorter than its open height of 193.
    ASSERT_LT(folded, 193);

    form->resize(1000, 900);
    EXPECT_EQ(form->SimpleViewBucketRollOut->height(), folded);
    // 211 of 600 is 316.5 of 900: halves go to the even neighbour.
    EXPECT_EQ(form->SimpleViewRollOut->height(), 316);
    EXPECT_EQ(form->AnnotationWindow->width(), 366); // 293 of 800 is 366.25 of 1000

    // Opened again, it takes the height it had.
    form->SimpleViewBucketRollOut->Expand();
    // The open height, 193, comes back unscaled even though the window has grown.
    EXPECT_EQ(form->SimpleViewBucketRollOut->height(), 193);
}

TEST_F(MainFormTest, CtrlCCopiesTextAndClearsTheBucketOnlyFromTheTrees)
{
    auto form = MakeForm();
    int clears = 0;
    // The clear action is given a counter, so any clearing of the bucket shows up as a count.
    form->ConnectAction(form->ActionClearCart, [&] { ++clears; });
    Show(*form);
    // The clipboard is emptied first, so the text found later can only come from this Ctrl+C.
    QApplication::clipboard()->clear();

    form->AnnotationWindow->setPlainText(QStringLiteral("A tale of two rivers"));
    form->AnnotationWindow->setFocus();
    form->AnnotationWindow->selectAll();
    QTest::keyClick(form->AnnotationWindow, Qt::Key_C, Qt::ControlModifier);
    // In the annotation, Ctrl+C copies the selection and does not clear the bucket.
    EXPECT_EQ(clears, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("A tale of two rivers"));

    for (QTreeView* tree : {form->SimpleViewNew, form->SimpleViewBucketNew}) {
        tree->setFocus();
        const int before = clears;
        QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
        // In each tree, one Ctrl+C runs the clear action exactly once.
        EXPECT_EQ(clears, before + 1) << tree->objectName().toStdString();
    }
}

TEST_F(MainFormTest, TheWindowComesUpWithTheFocusInTheCatalogue)
{
    // The first showing lists the catalogue and keeps the focus there; the
    // window is active with it from the start (a screen reader hears the
    // catalogue once, not first the pane that leads the tab order).
    auto form = MakeForm();
    Show(*form);
    EXPECT_EQ(QApplication::focusWidget(), form->SimpleViewNew)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
}

TEST_F(MainFormTest, MovingTheFocusEndsAPreview)
{
    auto form = MakeForm();
    Show(*form);
    form->SimpleViewNew->setFocus();
    QTemporaryDir folder;
    QFile book(folder.filePath("0001.mp3"));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    // The file only needs to exist with some content: the sink renders nothing.
    book.write("ID3");
    book.close();
    form->Player()->Play(book.fileName());
    ASSERT_FALSE(form->Player()->CurrentFile().isEmpty());

    form->AnnotationWindow->setFocus();
    // Moving the focus to another control stops the preview once and forgets its file.
    EXPECT_EQ(playerStops, 1);
    EXPECT_TRUE(form->Player()->CurrentFile().isEmpty());
    // Nothing plays: the next move stops nothing.
    form->SimpleViewBucketNew->setFocus();
    EXPECT_EQ(playerStops, 1);
}

TEST_F(MainFormTest, AnActionsErrorIsLoggedAndShownAndTheProgramGoesOn)
{
    auto form = MakeForm();
    // The handler always throws, so each trigger goes through the form's error handling.
    form->ConnectAction(form->ActionEdit, [] { throw ZelvorError(QStringLiteral("Storage D is unreachable")); });
    form->ActionEdit->trigger();
    EXPECT_EQ(tc.fake->texts(), QStringList{"Storage D is unreachable"});
    ASSERT_EQ(tc.fake->shown.size(), 1u);
    // The message text is shown as an error dialog, and the log line carries the
    // ApplicationEventsException prefix.
    EXPECT_EQ(tc.fake->shown[0].type, TMsgDlgType::mtError);
    EXPECT_TRUE(Log().contains("ApplicationEventsException: Storage D is unreachable")) << Log().toStdString();
    // The action can run again.
    form->ActionEdit->trigger();
    EXPECT_EQ(tc.fake->shown.size(), 2u);
}

TEST_F(MainFormTest, TheTempFolderGoesWithTheWindowAndNothingOutsideIt)
{
    QTemporaryDir outside;
    QFile keep(outside.filePath("keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // Temp lies directly under the settings folder, which SetUp emptied.
    const QString temp = GetSettingsFolder() + "Temp";
    for (const bool tempIsALink : {false, true}) {
        SCOPED_TRACE(tempIsALink ? "Temp is a link" : "Temp is a folder");
        if (tempIsALink) {
            // In this case Temp itself is a symbolic link to a folder outside the settings folder.
            ASSERT_TRUE(QFile::link(outside.path(), temp));
        } else {
            ASSERT_TRUE(QDir().mkpath(temp + "/part"));
            QFile file(temp + "/part/book.mp3");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // In this case the real Temp holds a link that points outside the settings folder.
            ASSERT_TRUE(QFile::link(outside.path(), temp + "/part/link"));
        }
        // Made and destroyed at once, without being shown: destroying the form is what removes
        // Temp.
        MakeForm().reset();
        // QFileInfo::exists is false for a dangling link, so isSymLink is checked as well to catch
        // a link left behind.
        EXPECT_FALSE(QFileInfo(temp).exists() || QFileInfo(temp).isSymLink());
        // The outside file survives, which shows the links were removed and not followed.
        EXPECT_TRUE(QFile::exists(outside.filePath("keep.txt")));
        EXPECT_TRUE(Log().contains("EXIT"));
    }
}

TEST_F(MainFormTest, ControlsAreNamedAndReachedByTab)
{
    auto form = MakeForm();
    Show(*form);
    form->DetailedView->setFocus();
    QSet<QString> reached;
    // Twelve Tab presses, starting from the detailed view, and each control that gets the focus
    // must have an object name.
    for (int i = 0; i < 12; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_FALSE(focus->objectName().isEmpty()) << focus->metaObject()->className();
        reached.insert(focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    for (const char* name : {"DetailedView", "AnnotationWindow", "SimpleViewRollOut", "SimpleViewNew",
                             "SimpleViewBucketRollOut", "SimpleViewBucketNew"})
        EXPECT_TRUE(reached.contains(name)) << name;
}

TEST_F(MainFormTest, NoTwoActionsShareAShortcut)
{
    auto form = MakeForm();
    QMap<QString, QString> owners;
    // Shortcuts are compared by their text, so two actions with the same key sequence collide.
    for (QAction* action : form->findChildren<QAction*>()) {
        if (action->shortcut().isEmpty())
            continue;
        const QString key = action->shortcut().toString();
        EXPECT_FALSE(owners.contains(key)) << key.toStdString() << ": " << owners.value(key).toStdString() << " and "
                                           << action->objectName().toStdString();
        owners.insert(key, action->objectName());
    }
}

// The window made before the wizard, with its built-in texts, comes up in
// the language chosen there: its menus and panes already speak it while the
// start waits for the recorder.
TEST_F(MainFormTest, TheWindowShowsTheChosenLanguageWhileTheStartWaitsForTheRecorder)
{
    WriteLanguageFile("ZLVMainForm.mnuFile.Caption=File\nZLVMainForm.mnuDataBase.Caption=Database\n"
                      "ZLVMainForm.SimpleViewRollOut.Caption=Catalogue\n");
    auto form = MakeForm();
    QStringList menusWhileWaiting;
    // Set after MakeForm, which the indirection in MakeForm allows; the menu captions are read
    // while the form waits for the recorder.
    onRecorderConnect = [&] {
        for (QAction* menu : form->menuBar()->actions())
            menusWhileWaiting << menu->text();
    };
    Show(*form);
    ASSERT_GE(menusWhileWaiting.size(), 2);
    EXPECT_EQ(menusWhileWaiting.mid(0, 2), QStringList({"File", "Database"}));
}

// A language switch reaches the help menu, the about window and the export
// commands (named by their own keys after the window's).
TEST_F(MainFormTest, LocalizeFormsRelabelsEveryWindowAndReloadsTheTexts)
{
    // The export commands have both a window key and their own key with different captions.
    WriteLanguageFile("ZLVMainForm.AboutNode.Caption=About Zelvor\n"
                      "ZLVMainForm.ActionExportXML.Caption=Overridden\nAboutForm.bnOK.Caption=Close\n"
                      "ExportbnExportCaption=Export found\nExportbnExportBasketCaption=Export bucket\n");
    auto form = MakeForm();
    form->LocalizeForms(QStringLiteral("English"));
    EXPECT_EQ(form->AboutNode->text(), "About Zelvor");
    EXPECT_EQ(form->Help->AboutForm()->bnOK->text(), "Close");
    // The export command's own key wins over the window's caption for ActionExportXML, which was
    // "Overridden".
    EXPECT_EQ(form->ActionExportXML->text(), "Export found");
    EXPECT_EQ(form->ActionExportBasketXML->text(), "Export bucket");
}

// A language only tried in the settings window shows there alone: the main
// window keeps its language while the window is open and after its Cancel.
TEST_F(MainFormTest, ALanguageTriedInTheSettingsWindowStaysInIt)
{
    // The lines before the [Deutsch] section are the English texts.
    WriteLanguageFile("ZLVMainForm.ActionPlay.Caption=Play it\n"
                      "[Deutsch]\nZLVMainForm.ActionPlay.Caption=Spielen\nOptionsForm.bnCancel.Caption=Abbrechen\n");
    ASSERT_TRUE(tc.context.CreateOptionsAtStart());
    auto form = MakeForm();
    form->LocalizeForms(QStringLiteral("English"));
    ASSERT_EQ(form->ActionPlay->text(), "Play it");
    QString settingsCancel;
    QString mainWhileTried;
    WhenModal([&](QWidget* modal) {
        auto* options = qobject_cast<TOptionsForm*>(modal);
        ASSERT_TRUE(options);
        const int deutsch = options->cbLanguages->findText(QStringLiteral("Deutsch"));
        ASSERT_GE(deutsch, 0);
        options->cbLanguages->setCurrentIndex(deutsch);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user's
        // pick would emit it.
        Q_EMIT options->cbLanguages->activated(deutsch);
        settingsCancel = options->bnCancel->text();
        mainWhileTried = form->ActionPlay->text();
        // Rejecting the window stands for pressing Cancel.
        options->reject();
    });
    // ShowOptions returns false when the settings window is cancelled.
    EXPECT_FALSE(DefaultMainFormServices().ShowOptions(*form, tc.context, OptionsPage::First));
    EXPECT_EQ(settingsCancel, "Abbrechen");
    EXPECT_EQ(mainWhileTried, "Play it");
    EXPECT_EQ(form->ActionPlay->text(), "Play it");
}

// The panes' captions keep their counts through a language switch (the
// window's translation puts the bare captions there first).
TEST_F(MainFormTest, LocalizeFormsKeepsTheCountsInThePanesCaptions)
{
    WriteLanguageFile("ZLVMainForm.SimpleViewRollOut.Caption=Catalogue\n"
                      "ZLVMainForm.SimpleViewBucketRollOut.Caption=Bucket\n"
                      "RollOut1Text=Catalogue (books: %d)\nRollOut2Text=Bucket (books: %d, %s MB, %s)\n");
    // The texts are loaded so that the RollOut caption formats can be read from the language file.
    tc.context.Texts().Load();
    auto form = MakeForm();
    form->LocalizeForms(QStringLiteral("English"));
    EXPECT_EQ(form->SimpleViewRollOut->title(), "Catalogue (books: 0)");
    // The empty bucket fills the format with 0 books, 0.00 MB and the time 0:00:00.
    EXPECT_EQ(form->SimpleViewBucketRollOut->title(), "Bucket (books: 0, 0.00 MB, 0:00:00)");
}
