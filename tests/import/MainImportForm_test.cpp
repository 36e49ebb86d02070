// The import window against a real queue database and a scripted engine:
// the order of the local group, moving between the groups with Page Up and
// Page Down, closing that only hides, the question before ending, and
// deleting the task the engine is working on.

#include "MainImportForm.h"
#include "QueueDatabase.h"
#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "common/WhenModal.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/ui/AboutForm.h"
#include "shared/ui/AccessibleControls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

// An engine whose run works on one task in a thread of its own until it is
// told to stop; at its end it looks whether the task's row is still there.
class ScriptedEngine : public ImportRunner
{
public:
    ~ScriptedEngine() override { StopAndWait(5000); }

    void StartRun() override { ++Runs; }
    void Stop() override
    {
        ++Stops;
        std::lock_guard lock(FMutex);
        FStop = true;
        FWake.notify_all();
    }
    bool StopAndWait(int) override
    {
        Stop();
        if (FWorker.joinable())
            FWorker.join();
        return true;
    }
    bool Busy() const override { return FWorker.joinable(); }
    QString RunningGUID() const override { return Running; }

    // Works on Guid in the queue at QueuePath until stopped.
    void Work(const QString& guid, const QString& queuePath)
    {
        Running = guid;
        FWorker = std::thread([this, guid, queuePath] {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStop; });
            // The last write of a stopping task: its progress.
            Database queue(queuePath);
            Statement update(queue, "UPDATE Queue SET Progress = 1 WHERE GUID = ?");
            update.Bind(1, guid).Execute();
            Statement count(queue, "SELECT COUNT(*) FROM Queue WHERE GUID = ?");
            count.Bind(1, guid).Step();
            RowPresentAtEnd = count.GetInt(0) == 1;
            Ended = true;
        });
    }

    QString Running;
    int Runs = 0;
    std::atomic<int> Stops = 0;
    std::atomic<bool> Ended = false;
    std::atomic<bool> RowPresentAtEnd = false;

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FWorker;
};

struct Row {
    const char* Guid;
    int Priority;
    const char* Kind; // "local", "ftp", "failed", "done"
    int Direction = 0;
};

class MainImportFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(GetImportFolder()).removeRecursively();
        QDir().mkpath(GetImportFolder());
        CreateDatabaseFromTemplate(ImportDatabaseFileName, queuePath());
        t.texts().Set({{"ImportStrImport", "Import"},
                       {"ImportStrQueued", "Queued"},
                       {"ExportStrExport", "Export"},
                       {"ImportStrTasks", "Tasks"},
                       {"MainImportForm.Messages.IncompleteOperations", "%s IS NOT FINISHED!%sExit during \"%s\"?"}});
    }

    static QString queuePath() { return GetImportFolder() + ImportDatabaseFileName; }

    void AddRows(std::initializer_list<Row> rows)
    {
        Database queue(queuePath());
        Statement(queue, "INSERT INTO FtpServers (ID, Name) VALUES (7, 'Server')").Execute();
        for (const Row& r : rows) {
            const QString kind = r.Kind;
            if (kind == "done") {
                Statement(queue, "INSERT INTO Done (GUID, Title, PercentDone) VALUES (?, ?, 100)")
                    .Bind(1, r.Guid)
                    .Bind(2, r.Guid)
                    .Execute();
                continue;
            }
            Statement insert(queue, "INSERT INTO Queue (GUID, Title, Priority, BookSize, RecordDirection, "
                                    "ErrorString, FtpBookID, FtpServerID) VALUES (?, ?, ?, 1000, ?, ?, ?, ?)");
            insert.Bind(1, r.Guid).Bind(2, r.Guid).Bind(3, r.Priority).Bind(4, r.Direction);
            insert.Bind(5, kind == "failed" ? QString("broken") : QString());
            if (kind == "ftp")
                insert.Bind(6, 1).Bind(7, 7);
            else
                insert.BindNull(6).BindNull(7);
            insert.Execute();
        }
    }

    // The form with its engine created, as after the first activation.
    void Open()
    {
        form = std::make_unique<TMainImportForm>(t.context, [this](ProgramContext&) {
            auto made = std::make_unique<ScriptedEngine>();
            engine = made.get();
            return made;
        });
        form->CreateEngine();
        form->ReloadAll();
    }

    QString GuidAt(const QModelIndex& index) const
    {
        const TaskNode* node = form->TaskTree().Node(index);
        return node ? node->GUID : QString();
    }
    QString Focused() const { return GuidAt(form->Tree()->currentIndex().siblingAtColumn(0)); }
    QString LogText() const
    {
        QFile f(t.context.Log().FilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    TestContext t;
    std::unique_ptr<TMainImportForm> form;
    ScriptedEngine* engine = nullptr;
};

TEST_F(MainImportFormTest, TheRunningTaskHeadsTheLocalGroupAndReadsAsImporting)
{
    AddRows({{"{A}", 1, "local"}, {"{B}", 2, "local"}, {"{C}", 3, "local", 1}});
    Open();
    ImportTaskTree& tree = form->TaskTree();
    const QModelIndex local = tree.GroupIndex(TaskNodeKind::LocalGroup);
    ASSERT_EQ(tree.rowCount(local), 3);
    EXPECT_EQ(GuidAt(tree.index(0, 0, local)), "{A}");

    // The last by priority is running: it moves to the top, the others keep
    // their order. An export running reads as exporting.
    engine->Running = "{C}";
    form->ReloadLocal();
    EXPECT_EQ(GuidAt(tree.index(0, 0, local)), "{C}");
    EXPECT_EQ(GuidAt(tree.index(1, 0, local)), "{A}");
    EXPECT_EQ(GuidAt(tree.index(2, 0, local)), "{B}");
    EXPECT_EQ(tree.index(0, ImportTaskTree::ColState, local).data().toString(), "Export");
    EXPECT_EQ(tree.index(1, ImportTaskTree::ColState, local).data().toString(), "Queued");

    engine->Running = "{B}";
    form->ReloadLocal();
    EXPECT_EQ(GuidAt(tree.index(0, 0, local)), "{B}");
    EXPECT_EQ(tree.index(0, ImportTaskTree::ColState, local).data().toString(), "Import");

    // Progress reports of the running task: size and percent, cut off.
    Q_EMIT engine->TaskProgress("{B}", 3000, 1999);
    EXPECT_EQ(tree.index(0, ImportTaskTree::ColPercent, local).data(ImportTaskTree::PercentRole).toInt(), 66);
    EXPECT_EQ(tree.Node(tree.index(0, 0, local))->Size, 3000);
}

TEST_F(MainImportFormTest, PageUpAndDownMoveBetweenTheGroups)
{
    struct Case {
        bool withFtp;
        const char* from;
        Qt::Key key;
        const char* to;
    };
    const Case cases[] = {
        {true, "{L1}", Qt::Key_PageDown, "{F1}"}, {false, "{L1}", Qt::Key_PageDown, "{X1}"},
        {true, "{L2}", Qt::Key_PageUp, "{L2}"},   {true, "{F2}", Qt::Key_PageDown, "{X1}"},
        {true, "{F2}", Qt::Key_PageUp, "{L1}"},   {true, "{X2}", Qt::Key_PageUp, "{F1}"},
        {false, "{X2}", Qt::Key_PageUp, "{L1}"},  {true, "{X2}", Qt::Key_PageDown, "{X2}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.key == Qt::Key_PageDown ? " down" : " up") +
                     (c.withFtp ? " with FTP" : ""));
        SetUp();
        if (c.withFtp)
            AddRows({{"{L1}", 1, "local"},
                     {"{L2}", 2, "local"},
                     {"{F1}", 3, "ftp"},
                     {"{F2}", 4, "ftp"},
                     {"{X1}", 5, "failed"},
                     {"{X2}", 6, "done"}});
        else
            AddRows({{"{L1}", 1, "local"}, {"{L2}", 2, "local"}, {"{X1}", 5, "failed"}, {"{X2}", 6, "done"}});
        Open();
        QModelIndex from;
        for (TaskNodeKind group : {TaskNodeKind::LocalGroup, TaskNodeKind::FtpGroup, TaskNodeKind::FinishedGroup}) {
            const QModelIndex g = form->TaskTree().GroupIndex(group);
            for (int r = 0; r < form->TaskTree().rowCount(g); ++r) {
                const QModelIndex child = form->TaskTree().index(r, 0, g);
                if (GuidAt(child) == c.from)
                    from = child;
                for (int s = 0; s < form->TaskTree().rowCount(child); ++s)
                    if (GuidAt(form->TaskTree().index(s, 0, child)) == c.from)
                        from = form->TaskTree().index(s, 0, child);
            }
        }
        ASSERT_TRUE(from.isValid());
        form->Tree()->setCurrentIndex(from);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(form->Tree(), &press);
        // The key is consumed even where there is nowhere to go.
        EXPECT_TRUE(press.isAccepted());
        EXPECT_EQ(Focused(), c.to);
        EXPECT_TRUE(form->Tree()->selectionModel()->isSelected(form->Tree()->currentIndex()));
        form.reset();
    }
}

TEST_F(MainImportFormTest, ClosingTheWindowOnlyPutsItAway)
{
    Open();
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(!form->isVisible() || form->isMinimized());
    EXPECT_FALSE(form->Exiting());
    EXPECT_EQ(engine->Stops, 0);
    EXPECT_FALSE(LogText().contains("Finishing program"));
}

TEST_F(MainImportFormTest, EndingAsksWhileATaskIsQueuedButQuitDoesNot)
{
    AddRows({{"{A}", 1, "local"}});
    Open();

    // Cancel keeps the program running.
    t.fake->answers = {TModalResult::mrCancel};
    form->actClose()->trigger();
    ASSERT_EQ(t.fake->shown.size(), 1u);
    EXPECT_EQ(t.fake->shown[0].text, "IMPORT IS NOT FINISHED!\nExit during \"Import\"?");
    EXPECT_EQ(t.fake->shown[0].buttons, TMsgDlgButtons(mbOK | mbCancel));
    EXPECT_FALSE(form->Exiting());
    EXPECT_EQ(engine->Stops, 0);

    // OK ends it: the engine is stopped and the window really closes.
    t.fake->answers = {TModalResult::mrOk};
    form->actClose()->trigger();
    EXPECT_EQ(t.fake->shown.size(), 2u);
    EXPECT_TRUE(form->Exiting());
    EXPECT_GE(engine->Stops, 1);
    EXPECT_TRUE(LogText().contains("Finishing program"));

    // The bus's Quit asks nothing, with the same task queued.
    form.reset();
    t.fake->shown.clear();
    Open();
    form->ExecuteCommand(ImportCommands::Command::Quit);
    EXPECT_TRUE(t.fake->shown.empty());
    EXPECT_TRUE(form->Exiting());
    EXPECT_GE(engine->Stops, 1);
}

TEST_F(MainImportFormTest, EndingWithNothingQueuedAsksNothing)
{
    AddRows({{"{A}", 1, "failed"}, {"{B}", 2, "done"}});
    Open();
    form->actClose()->trigger();
    EXPECT_TRUE(t.fake->shown.empty());
    EXPECT_TRUE(form->Exiting());
}

TEST_F(MainImportFormTest, DeletingTheRunningTaskWaitsUntilTheEngineHasLetGo)
{
    AddRows({{"{A}", 1, "local"}, {"{B}", 2, "local"}});
    Open();
    engine->Work("{A}", queuePath());
    form->ReloadLocal();
    form->Tree()->setCurrentIndex(form->TaskTree().FindTask("{A}"));

    form->findChild<QAction*>("pmDeleteTask")->trigger();

    // The engine's last write came before the row was deleted, and the row
    // is gone afterwards.
    EXPECT_TRUE(engine->Ended);
    EXPECT_TRUE(engine->RowPresentAtEnd);
    Database queue(queuePath());
    Statement count(queue, "SELECT COUNT(*) FROM Queue WHERE GUID = '{A}'");
    count.Step();
    EXPECT_EQ(count.GetInt(0), 0);
    EXPECT_FALSE(form->TaskTree().FindTask("{A}").isValid());
    EXPECT_TRUE(form->TaskTree().FindTask("{B}").isValid());
}

TEST_F(MainImportFormTest, DeletingAFinishedOrFailedEntryLeavesTheSameBooksOtherRowsAndItsTaskAlone)
{
    // {A} was imported before and runs again now; {B} was imported before
    // and failed on its second run.
    QTemporaryDir dir;
    const QString storage = dir.path() + "/Library/";
    for (const char* guid : {"{A}", "{B}"}) {
        QDir().mkpath(GetStorageImportFolder(storage) + guid);
        QFile file(GetStorageImportFolder(storage) + guid + "/0001.mp3");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    {
        Database queue(queuePath());
        for (const char* guid : {"{A}", "{B}"})
            queue.Execute(
                "INSERT INTO Done (GUID, Title, BasePath, PercentDone, FileList) VALUES (?, 'Old', ?, 100, '')",
                {QString(guid), storage});
        queue.Execute("INSERT INTO Queue (GUID, Title, Priority, BasePath) VALUES ('{A}', 'Again', 1, ?)", {storage});
        queue.Execute("INSERT INTO Queue (GUID, Title, Priority, BasePath, ErrorString) "
                      "VALUES ('{B}', 'Again', 2, ?, 'broken')",
                      {storage});
        for (const char* guid : {"{A}", "{B}"})
            queue.Execute("INSERT INTO Done (GUID, Title, BasePath, FileList) VALUES (?, 'Again', ?, '0001.mp3')",
                          {QString(guid), storage});
    }
    Open();
    engine->Running = "{A}";
    form->ReloadAll();
    const auto count = [&](const QString& sql) { return Database(queuePath()).QueryValue(sql).toInt(); };
    const auto entry = [&](const char* guid, TaskNodeKind kind) {
        const QModelIndex finished = form->TaskTree().GroupIndex(TaskNodeKind::FinishedGroup);
        for (int r = 0; r < form->TaskTree().rowCount(finished); ++r) {
            const QModelIndex child = form->TaskTree().index(r, 0, finished);
            if (GuidAt(child) == guid && form->TaskTree().Node(child)->Kind == kind)
                return child;
        }
        return QModelIndex();
    };

    // The finished entry of the running book: its row alone goes.
    ASSERT_TRUE(entry("{A}", TaskNodeKind::FinishedTask).isValid());
    form->Tree()->setCurrentIndex(entry("{A}", TaskNodeKind::FinishedTask));
    form->findChild<QAction*>("pmDeleteDone")->trigger();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Done WHERE GUID = '{A}' AND PercentDone = 100"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Queue WHERE GUID = '{A}'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Done WHERE GUID = '{A}' AND PercentDone IS NULL"), 1);
    EXPECT_TRUE(QFileInfo::exists(GetStorageImportFolder(storage) + "{A}/0001.mp3"));
    EXPECT_EQ(engine->Stops, 0);
    EXPECT_FALSE(entry("{A}", TaskNodeKind::FinishedTask).isValid());
    EXPECT_TRUE(form->TaskTree().FindTask("{A}").isValid());

    // The failed run of the other book goes with its folder; its earlier
    // finished entry stays in the list.
    ASSERT_TRUE(entry("{B}", TaskNodeKind::FailedTask).isValid());
    form->Tree()->setCurrentIndex(entry("{B}", TaskNodeKind::FailedTask));
    form->findChild<QAction*>("pmDeleteErrorTask")->trigger();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Queue WHERE GUID = '{B}'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Done WHERE GUID = '{B}' AND PercentDone IS NULL"), 0);
    EXPECT_FALSE(QFileInfo::exists(GetStorageImportFolder(storage) + "{B}"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Done WHERE GUID = '{B}' AND PercentDone = 100"), 1);
    EXPECT_TRUE(entry("{B}", TaskNodeKind::FinishedTask).isValid());

    // With no task of its book left, a finished entry takes what is left
    // under its GUID with it.
    form->Tree()->setCurrentIndex(entry("{B}", TaskNodeKind::FinishedTask));
    QDir().mkpath(GetStorageImportFolder(storage) + "{B}");
    form->findChild<QAction*>("pmDeleteDone")->trigger();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Done WHERE GUID = '{B}'"), 0);
    EXPECT_FALSE(QFileInfo::exists(GetStorageImportFolder(storage) + "{B}"));
}

TEST_F(MainImportFormTest, TasksMoveByPriorityButNeverPastTheRunningOne)
{
    AddRows({{"{A}", 1, "local"}, {"{B}", 2, "local"}, {"{C}", 3, "local"}});
    Open();
    const auto order = [&] {
        QStringList guids;
        const QModelIndex local = form->TaskTree().GroupIndex(TaskNodeKind::LocalGroup);
        for (int r = 0; r < form->TaskTree().rowCount(local); ++r)
            guids << GuidAt(form->TaskTree().index(r, 0, local));
        return guids.join(' ');
    };
    form->Tree()->setCurrentIndex(form->TaskTree().FindTask("{C}"));
    form->findChild<QAction*>("actTaskUp")->trigger();
    EXPECT_EQ(order(), "{A} {C} {B}");
    EXPECT_EQ(Focused(), "{C}"); // the moved task keeps the focus

    // {A} runs: it cannot move, and nothing moves past it.
    engine->Running = "{A}";
    form->ReloadLocal();
    form->Tree()->setCurrentIndex(form->TaskTree().FindTask("{A}"));
    EXPECT_FALSE(form->CanMoveTask(false));
    form->Tree()->setCurrentIndex(form->TaskTree().FindTask("{C}"));
    EXPECT_FALSE(form->CanMoveTask(true));
    EXPECT_TRUE(form->CanMoveTask(false));
    form->Tree()->setCurrentIndex(form->TaskTree().FindTask("{B}"));
    EXPECT_FALSE(form->CanMoveTask(false)); // the last has no neighbour below
}

TEST_F(MainImportFormTest, ReloadsLeaveTheFocusOnItsTaskAndTheTasksEndTakesItAlongOnce)
{
    AddRows({{"{A}", 1, "local"}, {"{B}", 2, "local"}, {"{F}", 3, "failed"}});
    Open();
    form->Tree()->setCurrentIndex(form->TaskTree().FindTask("{B}"));
    QSignalSpy moves(form->Tree()->selectionModel(), &QItemSelectionModel::currentChanged);
    // {B} starts and heads its group; the queue is read again after each step.
    engine->Running = "{B}";
    form->ReloadLocal();
    form->ReloadAll();
    EXPECT_EQ(moves.count(), 0);
    EXPECT_EQ(Focused(), "{B}");
    EXPECT_EQ(form->TaskTree().FindTask("{B}").row(), 0);
    // It ends: its finished row takes the focus, in one move.
    {
        Database queue(queuePath());
        Statement(queue, "INSERT INTO Done (GUID, Title, PercentDone) VALUES ('{B}', '{B}', 100)").Execute();
        Statement(queue, "DELETE FROM Queue WHERE GUID = '{B}'").Execute();
    }
    engine->Running.clear();
    form->ReloadAll();
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(Focused(), "{B}");
    EXPECT_EQ(form->TaskTree().Node(form->Tree()->currentIndex().siblingAtColumn(0))->Kind, TaskNodeKind::FinishedTask);
}

TEST_F(MainImportFormTest, TheArrowsGoFromTaskToTaskPastTheGroupsAndServers)
{
    AddRows({{"{A}", 1, "local"}, {"{S}", 2, "ftp"}, {"{F}", 3, "failed"}});
    Open();
    form->Tree()->setCurrentIndex(form->TaskTree().FindTask("{A}"));
    QTest::keyClick(form->Tree(), Qt::Key_Down);
    EXPECT_EQ(Focused(), "{S}");
    QTest::keyClick(form->Tree(), Qt::Key_Down);
    EXPECT_EQ(Focused(), "{F}");
    QTest::keyClick(form->Tree(), Qt::Key_Down); // the last task stays
    EXPECT_EQ(Focused(), "{F}");
    QTest::keyClick(form->Tree(), Qt::Key_Up);
    EXPECT_EQ(Focused(), "{S}");
    QTest::keyClick(form->Tree(), Qt::Key_Home);
    EXPECT_EQ(Focused(), "{A}");
    QTest::keyClick(form->Tree(), Qt::Key_Up); // not onto its group
    EXPECT_EQ(Focused(), "{A}");
    QTest::keyClick(form->Tree(), Qt::Key_Left);
    EXPECT_EQ(Focused(), "{A}");
}

TEST_F(MainImportFormTest, TheTreeSpeaksTheFocusedTaskWithItsGroupAndPlace)
{
    t.texts().Set({{"ImportListAcc", "Group"},
                   {"ImportFromStrAcc", "of"},
                   {"ImportProgressAcc", "Progress"},
                   {"ImportStrTasks", "Tasks"},
                   {"ImportStrQueued", "Queued"}});
    AddRows({{"{A}", 1, "local"}, {"{B}", 2, "local"}});
    Open();
    const QModelIndex second = form->TaskTree().FindTask("{B}");
    // Each part once, parted by single commas; the size has no comma of the
    // language's own inside (English shows "1,000"), and a column without a
    // value is not said.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    EXPECT_EQ(form->TaskTree().SpokenText(second),
              QString("Group Tasks,2 of 2,Название,{B},Размер,1") + QChar(0x00A0) +
                  "000,Progress,0%,Статус,Queued,");
    EXPECT_EQ(form->TaskTree().SpokenText({}), QString("Не выделено,"));
}

} // namespace

TEST_F(MainImportFormTest, TheWindowSpeaksTheLanguageChosenInTheLanguageFile)
{
    QDir().mkpath(GetSettingsFolder());
    QFile::remove(GetLanguageFilePath());
    ASSERT_TRUE(QFile::copy(ZLV_SOURCE_DIR "/data/locals.ini", GetLanguageFilePath()));
    TIniFileW(GetLanguageFilePath()).WriteString("Common", "Default", "English");
    Open();
    EXPECT_EQ(form->windowTitle(), "Zelvor Import ");
    EXPECT_EQ(form->findChild<QPushButton*>("bnStart")->text(), "Start");
    EXPECT_EQ(form->findChild<QPushButton*>("bnDeleteAllDone")->text(), "Delete all finished downloads");
    EXPECT_EQ(form->findChild<QAction*>("pmResumeErrorTask")->text(), "Resume download");
    EXPECT_EQ(form->findChild<QAction*>("ZlvImport1")->text(), " Open ZlvImport");

    // Chosen in the main program's settings while the window is up: it
    // follows, and so do the texts of what it opens next.
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QString::fromUtf8("Русский"));
    EXPECT_TRUE(WaitUntil(
        [&] { return form->findChild<QPushButton*>("bnStart")->text() == QString::fromUtf8("Старт"); }, 5000));
    EXPECT_EQ(t.context.Texts().Text("SelectFolderText"), QString::fromUtf8("Выберите папку"));
    QFile::remove(GetLanguageFilePath());
}

TEST_F(MainImportFormTest, WorkStartsByItselfUnlessTheLibrarianStoppedIt)
{
    QDir().mkpath(GetSettingsFolder());
    QFile::remove(GetSettingsFilePath());
    AddRows({{"{A}", 1, "local"}});

    // Started with "-m" (where the window goes then, the tray or the task
    // bar, the offscreen platform cannot show): the queued task starts.
    Open();
    form->FinishActivation(true);
    EXPECT_EQ(engine->Runs, 1);
    EXPECT_TRUE(LogText().contains("AutoStart Import\n"));
    EXPECT_EQ(Focused(), "{A}");

    // Stop is remembered in the settings: the next start waits for the
    // librarian, and a reload from another program starts nothing either.
    form->findChild<QPushButton*>("bnStop")->setEnabled(true);
    form->bnStopClick();
    EXPECT_TRUE(TIniFileW(GetSettingsFilePath()).ReadBool("Import", "Stopped", false));
    EXPECT_TRUE(LogText().contains("User Stop Import\n"));
    form.reset();
    Open();
    form->FinishActivation(false);
    EXPECT_TRUE(form->isVisible());
    form->ExecuteCommand(ImportCommands::Command::ReloadQueue);
    EXPECT_EQ(engine->Runs, 0);

    // Start clears it again.
    form->findChild<QPushButton*>("bnStart")->click();
    EXPECT_EQ(engine->Runs, 1);
    EXPECT_FALSE(TIniFileW(GetSettingsFilePath()).ReadBool("Import", "Stopped", true));
    QFile::remove(GetSettingsFilePath());
}

TEST_F(MainImportFormTest, TheTrayMenusAboutShowsTheSharedAboutBoxInTheWindowsLanguage)
{
    QDir().mkpath(GetSettingsFolder());
    QFile::remove(GetLanguageFilePath());
    ASSERT_TRUE(QFile::copy(ZLV_SOURCE_DIR "/data/locals.ini", GetLanguageFilePath()));
    TIniFileW(GetLanguageFilePath()).WriteString("Common", "Default", "English");
    Open();
    QString memoryCaption;
    WhenModal(
        [&](QWidget* window) {
            auto* about = static_cast<TAboutForm*>(window);
            memoryCaption = about->Label5->text();
            about->bnOK->click();
        },
        [](QWidget* window) { return window->objectName() == "AboutForm"; });
    form->findChild<QAction*>("N3")->trigger();
    EXPECT_EQ(memoryCaption, "Memory available:");
    EXPECT_EQ(form->AboutForm()->result(), QDialog::Accepted);
    QFile::remove(GetLanguageFilePath());
}
