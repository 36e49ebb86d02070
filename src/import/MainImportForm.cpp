/*
 * Builds and runs the import program's main window: a task tree over ImportTaskTree, a column of
 * buttons, context menus and a tray icon, wired to the hooks in OnHooks and to the engine made by
 * FMakeEngine. CreateEngine opens the queue database twice, FQueueOps for changes and FQueue for
 * the tree's reads, and connects the engine's signals so each started, progressing or finished
 * task updates the tree. FinishActivation then reads the whole queue, shows or hides the window
 * and may start a run; it uses FQueueOps unchecked, so CreateEngine has to have run first. Each
 * change to the queue is followed by a reload of the groups it touches and a move of the focus to
 * the row the librarian should hear next. The Start and Stop buttons' enabled states also record
 * whether a run is going.
 */
#include "MainImportForm.h"

#include "QueueDatabase.h"
#include "schedule/ScheduleSettings.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/ExportQueue.h"
#include "shared/db/Database.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/AboutForm.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/ControlSizes.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/ProgramLanguage.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaEnum>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// How long deleting the running task or ending the program waits for the
// engine's thread to let go of the task.
constexpr int EngineStopTimeoutMs = 60000;

// The progress cell: a green bar over the cell inset by 2 pixels, the
// percent text centred over it.
class PercentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cell's background and selection are painted without the text, so the text is drawn
        // only once, on top of the bar.
        QStyleOptionViewItem background(option);
        initStyleOption(&background, index);
        background.text.clear();
        QStyledItemDelegate::paint(painter, background, index);
        const int percent = index.data(ImportTaskTree::PercentRole).toInt();
        const QRect inset = option.rect.adjusted(2, 2, -2, -2);
        // The bar's width is that share of the inset width. A 100-pixel cell is 96 pixels inset,
        // so 50% fills 48 pixels; 0% draws no bar.
        if (percent > 0)
            painter->fillRect(QRect(inset.left(), inset.top(), inset.width() * percent / 100, inset.height()),
                              QColor(0x00, 0x80, 0x00));
        // The model's display text, such as 50%, is centred over the whole cell rather than the
        // inset.
        painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, index.data().toString());
    }
};

} // namespace

ImportTaskView::ImportTaskView(QWidget* parent) : QTreeView(parent), FSpeech(new AccListSpeech(this))
{
    // The list keeps this name; its current task follows the list when the
    // focus comes to it, once, as in every list of the programs.
    FSpeech->SetAccessibleName(QStringLiteral("Очередь заданий"));
}

QString ImportTaskView::AccessibleName() const
{
    return FSpeech->AccessibleName();
}

void ImportTaskView::SetAccessibleName(const QString& name)
{
    FSpeech->SetAccessibleName(name);
}

void ImportTaskView::setModel(QAbstractItemModel* model)
{
    QTreeView::setModel(model);
    FSpeech->Attach();
}

QModelIndex ImportTaskView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex from = currentIndex();
    // The base class moves first. The result is then pushed past group and server rows, which are
    // not selectable.
    QModelIndex to = QTreeView::moveCursor(action, modifiers);
    const auto isTask = [this](const QModelIndex& index) {
        return index.isValid() && model()->flags(index).testFlag(Qt::ItemIsSelectable);
    };
    // Home searches downward from the top row and End upward from the bottom one, just as Down and
    // Up do.
    bool down = true;
    switch (action) {
    case MoveUp:
    case MovePrevious:
    case MovePageUp:
    case MoveEnd:
        down = false;
        break;
    case MoveDown:
    case MoveNext:
    case MovePageDown:
    case MoveHome:
        break;
    default:
        // Left and Right would go to the group itself.
        return isTask(to) ? to : from;
    }
    // Non-task rows are skipped in the chosen direction. When no task is found, as with Up from a
    // first task that has only its group above, the cursor stays where it was.
    while (to.isValid() && !isTask(to))
        to = down ? indexBelow(to) : indexAbove(to);
    return to.isValid() ? to : from;
}

TMainImportForm::TMainImportForm(ProgramContext& context, EngineFactory makeEngine, QWidget* parent)
    : ZlvMainWindow(context, parent), FContext(context), FMakeEngine(std::move(makeEngine))
{
    FContext.WriteLog(QStringLiteral("START"));
    setObjectName(QStringLiteral("MainImportForm"));
    setWindowTitle(QStringLiteral("Zelvor Import "));
    setMinimumSize(300, 450);
    // The alias is asked only when a cell is drawn. Without loaded options the folder is shown as
    // it is.
    FTree = new ImportTaskTree(
        FContext.Texts(),
        [this](const QString& folder) {
            return FContext.HasOptions() ? GetStorageAlias(FContext.Settings().Storages(), folder) : folder;
        },
        this);
    // OnHooks is read at each call, so a download hook set after construction still applies.
    FTree->SetFtpDownloading(
        [this](const QString& guid) { return OnHooks.FtpDownloading && OnHooks.FtpDownloading(guid); });
    createControls();
    createTray();
    // The tree's column widths are saved and restored together with the window's stored state.
    FormStorage1->OnStore = [this](TExRegIniFile& store, const QString& section) {
        SaveTreeColumnWidths(store, section, FTreeView);
    };
    FormStorage1->OnRestore = [this](TExRegIniFile& store, const QString& section) {
        RestoreTreeColumnWidths(store, section, FTreeView);
    };
    applyLanguage();
    // A language chosen meanwhile in the main program: the window and the
    // dialogs it opens from now on speak it.
    connect(new LanguageWatch(this), &LanguageWatch::Changed, this, &TMainImportForm::followLanguage);
    resizeToShowAllColumns();
    // Ticks every 5 seconds from creation. bnStartClick tells a start from this timer by its
    // sender.
    FScheduleTimer = new QTimer(this);
    FScheduleTimer->setObjectName(QStringLiteral("ScheduleTimer"));
    FScheduleTimer->setInterval(5000);
    FScheduleTimer->start();
}

TMainImportForm::~TMainImportForm()
{
    // The engine's thread ends before the queue it works on is closed.
    if (FEngine)
        FEngine->StopAndWait(EngineStopTimeoutMs);
    FEngine.reset();
    FQueue.reset();
    FQueueOps.reset();
    FContext.WriteLog(QStringLiteral("EXIT"));
    // The temporary import folder is removed last, once the engine can no longer write into it.
    deleteTempImport();
}

QPushButton* TMainImportForm::addButton(const char* name, const QString& caption, QWidget* panel)
{
    // The panel must already have its layout; the button goes into that layout, with the panel as
    // its parent.
    auto* button = new TAccTntBitBtn(panel);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    panel->layout()->addWidget(button);
    return button;
}

void TMainImportForm::createControls()
{
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    FTreeView = new ImportTaskView(central);
    FTreeView->setObjectName(QStringLiteral("Tree"));
    FTreeView->setModel(FTree);
    FTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    FTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTreeView->setItemDelegateForColumn(ImportTaskTree::ColPercent, new PercentDelegate(FTreeView));
    FTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    FTreeView->header()->setSectionsMovable(true);
    // One starting width per column, in the order of ImportTaskTree's Column enum.
    const int widths[] = {200, 200, 100, 100, 100, 150};
    for (int c = 0; c < ImportTaskTree::ColumnCount; ++c)
        FTreeView->setColumnWidth(c, widths[c]);
    // The filter takes PageUp and PageDown away from the view so they jump between groups.
    FTreeView->installEventFilter(this);
    connect(FTreeView, &QWidget::customContextMenuRequested, this, &TMainImportForm::showTreeMenu);
    layout->addWidget(FTreeView, 1);

    auto* panel = new QWidget(central);
    panel->setObjectName(QStringLiteral("Panel1"));
    new QVBoxLayout(panel);
    FbnStart = addButton("bnStart", QStringLiteral("Старт"), panel);
    QPushButton* bnImportXML = addButton("bnImportXML", QStringLiteral("Импорт из XML файла"), panel);
    QPushButton* bnImportFolder = addButton("bnImportFolder", QStringLiteral("Импорт книги из папки"), panel);
    QPushButton* bnImportM3U = addButton("bnImportM3U", QStringLiteral("Импорт из файла плейлиста"), panel);
    QPushButton* bnImportFileList =
        addButton("bnImportFileList", QStringLiteral("Импорт списка файлов как книги"), panel);
    FbnStop = addButton("bnStop", QStringLiteral("Стоп"), panel);
    // Stop is enabled only between bnStartClick and bnStopClick or onRunFinished.
    FbnStop->setEnabled(false);
    QPushButton* bnSchedule = addButton("bnSchedule", QStringLiteral("Расписание"), panel);
    QPushButton* bnClose = addButton("bnClose", QStringLiteral("Завершить программу"), panel);
    QPushButton* bnDeleteAllDone =
        addButton("bnDeleteAllDone", QStringLiteral("Удалить все завершенные закачки"), panel);
    QPushButton* bnImportFTP = addButton("bnImportFTP", QStringLiteral("Импорт с FTP"), panel);
    QPushButton* bnFtpOptions = addButton("bnFtpOptions", QStringLiteral("Настройки FTP"), panel);
    QPushButton* btnXMLExport = addButton("btnXMLExport", QStringLiteral("Экспорт в XML"), panel);
    // Created and connected, but not shown.
    btnXMLExport->setVisible(false);
    QPushButton* btnHide = addButton("btnHide", QStringLiteral("Свернуть"), panel);
    static_cast<QVBoxLayout*>(panel->layout())->addStretch(1);
    layout->addWidget(panel);
    setCentralWidget(central);
    FStatus = new AccStatusLabel(this);
    FStatus->setObjectName(QStringLiteral("lblStatus"));
    FStatus->setWordWrap(true);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(FStatus, 1);
    // Hidden while there is no status text; ShowStatus shows it again.
    statusBar()->hide();

    auto* actAdd = new QAction(QStringLiteral("Добавить"), this);
    actAdd->setObjectName(QStringLiteral("actAdd"));
    FActClose = new QAction(QStringLiteral("Завершить программу"), this);
    FActClose->setObjectName(QStringLiteral("actClose"));
    FActHide = new QAction(QStringLiteral("Свернуть"), this);
    FActHide->setObjectName(QStringLiteral("actHide"));
    FActTaskUp = new QAction(QStringLiteral("Подвинуть выше"), this);
    FActTaskUp->setObjectName(QStringLiteral("actTaskUp"));
    FActTaskDown = new QAction(QStringLiteral("Подвинуть ниже"), this);
    FActTaskDown->setObjectName(QStringLiteral("actTaskDown"));
    connect(FActTaskUp, &QAction::triggered, this, [this] { MoveTask(true); });
    connect(FActTaskDown, &QAction::triggered, this, [this] { MoveTask(false); });
    addActions({actAdd, FActClose, FActHide, FActTaskUp, FActTaskDown});
    connect(FActClose, &QAction::triggered, this, &TMainImportForm::actCloseExecute);
    connect(FActHide, &QAction::triggered, this, &TMainImportForm::HideToTray);

    connect(FbnStart, &QPushButton::clicked, this, [this] { bnStartClick(FbnStart); });
    connect(FbnStop, &QPushButton::clicked, this, &TMainImportForm::bnStopClick);
    connect(bnImportXML, &QPushButton::clicked, this, [this] { importThenQueue(OnHooks.ImportXml); });
    connect(bnImportFolder, &QPushButton::clicked, this, [this] { importThenQueue(OnHooks.ImportFolder); });
    connect(bnImportM3U, &QPushButton::clicked, this, [this] { importThenQueue(OnHooks.ImportPlaylist); });
    connect(bnImportFileList, &QPushButton::clicked, this, [this] { importThenQueue(OnHooks.ImportFileList); });
    connect(btnXMLExport, &QPushButton::clicked, this, [this] { importThenQueue(OnHooks.ExportSearchToXml); });
    connect(bnImportFTP, &QPushButton::clicked, this, &TMainImportForm::importFtp);
    connect(bnFtpOptions, &QPushButton::clicked, this, [this] { runHook(OnHooks.FtpOptions); });
    connect(bnSchedule, &QPushButton::clicked, this, [this] { runHook(OnHooks.Schedule); });
    // Close and Hide trigger the actions, so each button shares one handler with its action.
    connect(bnClose, &QPushButton::clicked, FActClose, &QAction::trigger);
    connect(bnDeleteAllDone, &QPushButton::clicked, this, &TMainImportForm::bnDeleteAllDoneClick);
    connect(btnHide, &QPushButton::clicked, FActHide, &QAction::trigger);

    FTasksPopupMenu = new QMenu(this);
    FTasksPopupMenu->setObjectName(QStringLiteral("TasksPopupMenu"));
    QAction* pmDeleteTask = FTasksPopupMenu->addAction(QStringLiteral("Удалить закачку"));
    pmDeleteTask->setObjectName(QStringLiteral("pmDeleteTask"));
    connect(pmDeleteTask, &QAction::triggered, this, &TMainImportForm::pmDeleteTaskClick);
    // Move up and Move down are placed before Delete in the tasks menu.
    FTasksPopupMenu->insertActions(pmDeleteTask, {FActTaskUp, FActTaskDown});
    // Enabled by the focused task, as the menu opens.
    connect(FTasksPopupMenu, &QMenu::aboutToShow, this, [this] {
        FActTaskUp->setEnabled(CanMoveTask(true));
        FActTaskDown->setEnabled(CanMoveTask(false));
    });
    FDonePopupMenu = new QMenu(this);
    FDonePopupMenu->setObjectName(QStringLiteral("DonePopupMenu"));
    QAction* pmDeleteDone = FDonePopupMenu->addAction(QStringLiteral("Удалить завершенную закачку"));
    pmDeleteDone->setObjectName(QStringLiteral("pmDeleteDone"));
    connect(pmDeleteDone, &QAction::triggered, this, &TMainImportForm::pmDeleteDoneClick);
    FDoneErrorPopupMenu = new QMenu(this);
    FDoneErrorPopupMenu->setObjectName(QStringLiteral("DoneErrorPopupMenu"));
    QAction* pmShowError = FDoneErrorPopupMenu->addAction(QStringLiteral("Показать информацию об ошибке"));
    pmShowError->setObjectName(QStringLiteral("pmShowError"));
    // Shows the stored error text of the focused row; this action is only in the failed-task menu.
    connect(pmShowError, &QAction::triggered, this, [this] {
        if (const TaskNode* node = FTree->Node(focusedTask()))
            ShowMessage(FContext.Prompts(), node->Error);
    });
    QAction* pmResumeErrorTask = FDoneErrorPopupMenu->addAction(QStringLiteral("Возобновить закачку"));
    pmResumeErrorTask->setObjectName(QStringLiteral("pmResumeErrorTask"));
    connect(pmResumeErrorTask, &QAction::triggered, this, &TMainImportForm::pmResumeErrorTaskClick);
    QAction* pmDeleteErrorTask = FDoneErrorPopupMenu->addAction(QStringLiteral("Удалить закачку"));
    pmDeleteErrorTask->setObjectName(QStringLiteral("pmDeleteErrorTask"));
    // Deleting a failed task uses the same handler as deleting a finished entry, which tells the
    // two apart by DoneID.
    connect(pmDeleteErrorTask, &QAction::triggered, this, &TMainImportForm::pmDeleteDoneClick);
}

void TMainImportForm::createTray()
{
    FPopupMenu = new QMenu(this);
    FPopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QAction* open = FPopupMenu->addAction(QStringLiteral(" Открыть ZlvImport"));
    open->setObjectName(QStringLiteral("ZlvImport1"));
    FPopupMenu->setDefaultAction(open);
    connect(open, &QAction::triggered, this, &TMainImportForm::RestoreFromTray);
    FPopupMenu->addSeparator();
    QAction* about = FPopupMenu->addAction(QStringLiteral("О программе..."));
    about->setObjectName(QStringLiteral("N3"));
    FAboutForm = new TAboutForm(FContext, this);
    connect(about, &QAction::triggered, this, &TMainImportForm::N3Click);
    FPopupMenu->addSeparator();
    FPopupMenu->addAction(FActClose);
    // The menu and its actions exist even without a tray, but no icon is made, and HideToTray then
    // minimizes instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    FTrayIcon = new QSystemTrayIcon(windowIcon(), this);
    FTrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    FTrayIcon->setToolTip(QStringLiteral("Zelvor Import"));
    FTrayIcon->setContextMenu(FPopupMenu);
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a click or a double click toggles the window; other activations are ignored.
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
            return;
        // The settings window of the main program may have changed the
        // language meanwhile.
        if (FContext.Language() != FLanguage)
            followLanguage();
        // A visible, unminimized window is put away; otherwise it is brought back.
        isVisible() && !isMinimized() ? HideToTray() : RestoreFromTray();
    });
    FTrayIcon->show();
}

void TMainImportForm::CreateEngine()
{
    // The queue database is created if needed, and its tables are upgraded before any connection
    // opens it.
    const QString path = CreateQueueDatabase(GetImportFolder());
    UpgradeQueueTables(path);
    QueueHooks hooks;
    hooks.Log = [this](const QString& line) { FContext.WriteLog(line); };
    // QueueDatabase calls this before it removes a task, so the engine and the FTP download let go
    // of the task first (see stopTask).
    hooks.StopTask = [this](const QString& guid) { stopTask(guid); };
    hooks.PendingSizesChanged = [this] { runHook(OnHooks.PendingSizesChanged); };
    FQueueOps = std::make_unique<QueueDatabase>(path, std::move(hooks));
    // Two connections to the same file: FQueueOps changes the queue, and FQueue only reads it, for
    // the tree and the close prompt.
    FQueue = std::make_unique<Database>(path);
    FEngine = FMakeEngine(FContext);
    connect(FEngine.get(), &ImportRunner::TaskStarted, this, [this](const QString& guid) {
        // The running row is marked first, so the reload puts it at the head of the local group.
        FTree->SetRunningGUID(guid);
        ReloadLocal();
    });
    // Progress goes straight to the tree, without a reload.
    connect(FEngine.get(), &ImportRunner::TaskProgress, FTree, &ImportTaskTree::UpdateProgress);
    connect(FEngine.get(), &ImportRunner::TaskFinished, this, [this] {
        // The running mark is cleared before the reload, so the finished task no longer shows as
        // running.
        FTree->SetRunningGUID(QString());
        ReloadAll();
    });
    connect(FEngine.get(), &ImportRunner::RunFinished, this, &TMainImportForm::onRunFinished);
}

void TMainImportForm::FinishActivation(bool startHidden)
{
    // The whole queue is read before the window is shown or hidden and before a run may start.
    ReloadAll();
    // CleanTaskFolders gets the settings' storages and runs only when options are loaded.
    runHook([this] {
        if (FContext.HasOptions())
            FQueueOps->CleanTaskFolders(FContext.Settings().Storages());
    });
    if (startHidden) {
        // Started by the main program: out of the way, and without taking
        // the keyboard from the window the librarian works in (minimized
        // where no tray takes it).
        setAttribute(Qt::WA_ShowWithoutActivating);
        HideToTray();
        // The attribute is cleared again, so later shows activate the window.
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    } else {
        show();
    }
    // May start a run, unless a stop is stored.
    AutoStartCheck();
    // The focus starts on the first task of the first group that has one.
    focusTask(FTree->FirstTaskOfAll());
}

void TMainImportForm::ExecuteCommand(ImportCommands::Command command)
{
    using Command = ImportCommands::Command;
    // Each command is logged by its enum key, even one that is then ignored.
    FContext.WriteLog(QStringLiteral("Command ") +
                      QString::fromLatin1(QMetaEnum::fromType<Command>().valueToKey(int(command))));
    // Without an engine, or after shutdown, every command is ignored, Quit included.
    if (!FEngine || FShutDown)
        return;
    // Quit is handled before the window is restored, so quitting never shows the window.
    if (command == Command::Quit) {
        Shutdown();
        return;
    }
    RestoreFromTray();
    // One dialog at a time: while one is open (a source's, the FTP import's,
    // or any other of the window), a command brings it forward instead of
    // stacking another over it. A reload opens none and still runs.
    if (FDialogCommand.IsOpen() || QApplication::activeModalWidget()) {
        bringDialogForward();
        if (command != Command::ReloadQueue)
            return;
    }
    switch (command) {
    case Command::ImportXmlList:
        importThenQueue(OnHooks.ImportXml);
        break;
    case Command::ImportFolder:
        importThenQueue(OnHooks.ImportFolder);
        break;
    case Command::ImportPlaylist:
        importThenQueue(OnHooks.ImportPlaylist);
        break;
    case Command::ImportFileList:
        importThenQueue(OnHooks.ImportFileList);
        break;
    case Command::ImportFtp:
        importFtp();
        break;
    case Command::ReloadQueue: {
        // The GUIDs queued before the reload let focusNewTask find the task that arrived with it.
        const QSet<QString> queued = queuedTasks();
        ReloadLocal();
        focusNewTask(queued);
        AutoStartCheck();
        break;
    }
    case Command::Quit:
        break;
    }
}

void TMainImportForm::Shutdown()
{
    if (FShutDown)
        return;
    // FExiting lets closeEvent really close, and FAutoStartBusy keeps AutoStartCheck from starting
    // a run while the program ends.
    FShutDown = true;
    FExiting = true;
    FAutoStartBusy = true;
    FContext.WriteLog(QStringLiteral("Finishing program"));
    // The timer stops before the engine is waited for, so no scheduled start comes in meanwhile.
    FScheduleTimer->stop();
    // A timeout is only logged, and the shutdown goes on.
    if (FEngine && !FEngine->StopAndWait(EngineStopTimeoutMs))
        FContext.WriteLog(QStringLiteral("The import did not stop in time"));
    runHook(OnHooks.FreeMonitors);
    if (FTrayIcon)
        FTrayIcon->hide();
    runHook(OnHooks.StopFtpDownloads);
    // Called after FExiting is set, so closeEvent closes instead of hiding.
    close();
    Q_EMIT Finished();
    QCoreApplication::quit();
}

void TMainImportForm::RestoreFromTray()
{
    // Shown from the tray or by the main program: in the language chosen
    // meanwhile in the main program's settings.
    if (FContext.Language() != FLanguage)
        followLanguage();
    // A minimized window needs showNormal; show alone would leave it minimized.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TMainImportForm::HideToTray()
{
    // Without a tray the window would be lost: it goes to the task bar.
    if (FTrayIcon)
        hide();
    else
        ShowMinimizedWindow(*this);
}

void TMainImportForm::closeEvent(QCloseEvent* event)
{
    if (FExiting) {
        ZlvMainWindow::closeEvent(event);
        return;
    }
    // The close box only puts the program away: it keeps importing.
    event->ignore();
    HideToTray();
}

void TMainImportForm::runHook(const std::function<void()>& hook)
{
    // An empty hook does nothing.
    if (!hook)
        return;
    try {
        hook();
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        ShowError(FContext.Prompts(), FContext.UserText(e));
    }
}

void TMainImportForm::N3Click()
{
    runHook([this] {
        // Shown in the language the window shows now.
        FAboutForm->Localize(FLanguage);
        FAboutForm->exec();
    });
}

bool TMainImportForm::runDialogCommand(const std::function<void()>& command)
{
    // When Run does not run the command, the open dialog is brought forward and the caller learns
    // that nothing ran.
    if (FDialogCommand.Run(command))
        return true;
    bringDialogForward();
    return false;
}

void TMainImportForm::bringDialogForward()
{
    // The active modal widget is brought forward; with none, nothing happens.
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog)
        return;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TMainImportForm::importThenQueue(const std::function<void()>& source)
{
    // The GUIDs queued before the dialog, so that a task added by it can be found afterwards.
    const QSet<QString> queued = queuedTasks();
    // If the command did not run, nothing is reloaded and no run is started.
    if (!runDialogCommand([&] { runHook(source); }))
        return;
    ReloadLocal();
    focusNewTask(queued);
    AutoStartCheck();
}

void TMainImportForm::importFtp()
{
    const QSet<QString> queued = queuedTasks();
    // Here the FTP reload and the focus move happen inside the dialog command, and no auto start
    // check follows.
    runDialogCommand([&] {
        runHook(OnHooks.ImportFtp);
        ReloadFtp();
        focusNewTask(queued);
    });
}

QSet<QString> TMainImportForm::queuedTasks() const
{
    QSet<QString> guids;
    for (const QModelIndex& task : FTree->QueuedTasks())
        guids.insert(FTree->Node(task)->GUID);
    return guids;
}

void TMainImportForm::focusNewTask(const QSet<QString>& queuedBefore)
{
    // A book just queued is what the librarian wants to hear of next, as the
    // first task of an empty queue is: the focus leaves the row it was on
    // (a finished book's, heard already) for the first new task.
    for (const QModelIndex& task : FTree->QueuedTasks()) {
        // The first task in tree order, local before FTP, that was not queued before. If none is
        // new, the focus stays where it is.
        if (!queuedBefore.contains(FTree->Node(task)->GUID)) {
            focusTask(task);
            return;
        }
    }
}

bool TMainImportForm::Processing() const
{
    // The Start button is disabled from bnStartClick until onRunFinished.
    return !FbnStart->isEnabled();
}

void TMainImportForm::ShowStatus(const QString& text)
{
    // On screen before it speaks: a hidden line says nothing.
    statusBar()->setVisible(!text.isEmpty());
    FStatus->setText(text);
    // The spoken text is set along with the shown one.
    FStatus->SetSpokenText(text);
}

bool TMainImportForm::readStopped() const
{
    try {
        // A failed read counts as not stopped, so AutoStartCheck may still start a run.
        return ReadStopped(GetSettingsFilePath());
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        return false;
    }
}

int TMainImportForm::readSetting(const QString& key) const
{
    try {
        // A missing key or a failed read gives 0.
        return TIniFileW(GetSettingsFilePath()).ReadInteger(ImportSection, key, 0);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        return 0;
    }
}

void TMainImportForm::writeStopped(bool stopped)
{
    try {
        // A failed write is only logged.
        WriteStopped(GetSettingsFilePath(), stopped);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
}

void TMainImportForm::AutoStartCheck()
{
    // Guards against nested calls, and blocks auto start while the program ends or the close
    // question is open.
    if (FAutoStartBusy)
        return;
    FAutoStartBusy = true;
    // A run starts only when no stop is stored and Start is enabled, that is, when no run is
    // going.
    if (!readStopped() && FbnStart->isEnabled())
        bnStartClick(nullptr);
    FAutoStartBusy = false;
}

void TMainImportForm::bnStartClick(QObject* sender)
{
    // Ignored while a run is going, while exiting, without an engine, or while the engine is still
    // busy.
    if (!FEngine || FExiting || FEngine->Busy() || !FbnStart->isEnabled())
        return;
    // The schedule timer goes on ticking: its stop ends the run.
    if (sender == FScheduleTimer)
        FContext.WriteLog(QStringLiteral("Schedule Timer Start(%1:%2) Import")
                              .arg(readSetting(QStringLiteral("ScheduleStartHour")))
                              .arg(readSetting(QStringLiteral("ScheduleStartMin"))));
    else if (sender)
        FContext.WriteLog(QStringLiteral("User Start Import"));
    else
        FContext.WriteLog(QStringLiteral("AutoStart Import"));
    ShowStatus(QString());
    FbnStart->setEnabled(false);
    FbnStop->setEnabled(true);
    // The stored stop is cleared, so later AutoStartChecks may start runs again.
    writeStopped(false);
    // FTP downloads start along with the run.
    runHook(OnHooks.StartFtpDownloads);
    FEngine->StartRun();
}

void TMainImportForm::onRunFinished()
{
    // Once the run has ended, the buttons return to their idle state and every group is read
    // again.
    FTree->SetRunningGUID(QString());
    FbnStart->setEnabled(true);
    FbnStop->setEnabled(false);
    ReloadAll();
}

void TMainImportForm::bnStopClick()
{
    FContext.WriteLog(QStringLiteral("User Stop Import"));
    // Stored so that AutoStartCheck starts no new run until Start is pressed.
    writeStopped(true);
    if (FEngine)
        FEngine->Stop();
    // Start stays disabled until the engine reports RunFinished.
    FbnStop->setEnabled(false);
}

void TMainImportForm::stopTask(const QString& guid)
{
    // The engine's thread must have let go of the task's rows and files
    // before they are deleted under it.
    if (OnHooks.StopFtpTask && !guid.isEmpty())
        OnHooks.StopFtpTask(guid);
    // Only the engine's running task has to be waited for; any other task, or an empty GUID,
    // returns at once.
    if (!FEngine || guid.isEmpty() || guid != FEngine->RunningGUID())
        return;
    // The error leaves through the hook, so the caller does not go on to delete rows the engine
    // still holds.
    if (!FEngine->StopAndWait(EngineStopTimeoutMs))
        throw LocalizedError(QStringLiteral("StopTask"), QStringLiteral("The import did not stop in time"),
                             QStringLiteral("MainImportForm.Messages.ImportNotStopped"),
                             QStringLiteral("Импорт книги не остановился вовремя"));
}

void TMainImportForm::pmDeleteTaskClick()
{
    const TaskNode* node = FTree->Node(focusedTask());
    if (!node || !FQueueOps)
        return;
    // Copied out of the tree row before the queue changes and the reloads rebuild the rows.
    const QString guid = node->GUID;
    const QString place = node->Place;
    runHook([&] { FQueueOps->DeleteTask(guid, place); });
    // Both queued groups are reloaded because the task may have been local or FTP, and the FTP
    // downloads restart on the new queue.
    ReloadLocal();
    ReloadFtp();
    runHook(OnHooks.StartFtpDownloads);
}

void TMainImportForm::pmDeleteDoneClick()
{
    const TaskNode* node = FTree->Node(focusedTask());
    if (!node || !FQueueOps)
        return;
    // By the entry's own row: the same book may be queued or running again
    // under its GUID, and that task keeps its rows and its folder.
    const qint64 doneID = node->DoneID;
    const QString guid = node->GUID;
    // A DoneID above 0 means a Done entry. 0 means a queue row kept with its ErrorString, whether
    // it failed or finished.
    runHook([&] { doneID > 0 ? FQueueOps->DeleteDoneEntry(doneID) : FQueueOps->DeleteFailedTask(guid); });
    ReloadFinished();
}

void TMainImportForm::pmResumeErrorTaskClick()
{
    const TaskNode* node = FTree->Node(focusedTask());
    if (!node || !FQueueOps)
        return;
    const QString guid = node->GUID;
    // The task goes back to the queue. All groups reload because it leaves the finished group, and
    // a run may then start.
    runHook([&] { FQueueOps->ResumeTask(guid); });
    ReloadAll();
    AutoStartCheck();
}

QModelIndex TMainImportForm::neighbour(const QModelIndex& task, bool up) const
{
    // The row above or below under the same parent, in column 0. Past either end, the index is
    // invalid.
    return task.sibling(task.row() + (up ? -1 : 1), 0);
}

bool TMainImportForm::CanMoveTask(bool up) const
{
    const QModelIndex task = focusedTask();
    const TaskNode* node = FTree->Node(task);
    const TaskNode* other = FTree->Node(neighbour(task, up));
    // No focused task, or no neighbour because the task is first or last: no move.
    if (!node || !other)
        return false;
    // FTP tasks can move freely among their server's tasks.
    if (node->Kind == TaskNodeKind::FtpTask)
        return true;
    const QString running = FEngine ? FEngine->RunningGUID() : QString();
    // A local task moves only if neither it nor its neighbour is running, since the running task
    // heads the group. Finished and failed rows never move.
    return node->Kind == TaskNodeKind::LocalTask && node->GUID != running && other->GUID != running;
}

void TMainImportForm::MoveTask(bool up)
{
    if (!CanMoveTask(up))
        return;
    const QModelIndex task = focusedTask();
    const TaskNode* node = FTree->Node(task);
    const QString guid = node->GUID;
    // Both GUIDs are copied before the swap, because the reload replaces the rows.
    const QString other = FTree->Node(neighbour(task, up))->GUID;
    const bool local = node->Kind == TaskNodeKind::LocalTask;
    runHook([&] { FQueueOps->SwapPriority(guid, other); });
    if (local) {
        ReloadLocal();
        // The moved task is found again by GUID and focused at its new row.
        focusTask(FTree->FindTask(guid));
    } else {
        // The server's download follows the new order.
        ReloadFtp();
        focusTask(FTree->FindTask(guid));
        runHook(OnHooks.StartFtpDownloads);
    }
}

void TMainImportForm::bnDeleteAllDoneClick()
{
    // Without FQueueOps nothing is deleted, but the finished group is still reloaded.
    if (FQueueOps)
        runHook([this] { FQueueOps->DeleteAllDone(); });
    ReloadFinished();
}

void TMainImportForm::actCloseExecute()
{
    // Keeps auto start from starting a run while the question is open.
    FAutoStartBusy = true;
    try {
        if (FQueue) {
            // Only the first unfailed queue row is looked at. RecordDirection 1 names the
            // operation an export.
            Statement first(*FQueue, QStringLiteral("SELECT RecordDirection FROM Queue WHERE ErrorString IS NULL "
                                                    "ORDER BY Priority LIMIT 1"));
            if (first.Step()) {
                const QString name = FContext.Texts().Text(first.GetInt(0) == 1 ? QStringLiteral("ExportStrExport")
                                                                                : QStringLiteral("ImportStrImport"));
                const QString question = MessageText(
                    FContext.Texts(), QStringLiteral("MainImportForm.Messages.IncompleteOperations"),
                    QStringLiteral("%s IS NOT FINISHED!%sExit without waiting for the operation \"%s\" to finish?"),
                    {name.toUpper(), QStringLiteral("\n"), name});
                // Cancel keeps the program running and allows auto start again.
                if (!ConfirmOkCancel(FContext.Prompts(), question)) {
                    FAutoStartBusy = false;
                    return;
                }
            }
        }
    } catch (const std::exception& e) {
        // A failed query is logged, and the program then ends without asking.
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
    Shutdown();
}

void TMainImportForm::ReloadLocal()
{
    if (!FQueue)
        return;
    // The running GUID is taken from the engine at reload time, so the running task heads its
    // group.
    runHook([this] { FTree->ReloadLocal(*FQueue, FEngine ? FEngine->RunningGUID() : QString()); });
    // If the focused task left the group, the focus falls back to the first task of any group.
    if (!focusedTask().isValid())
        focusTask(FTree->FirstTaskOfAll());
}

void TMainImportForm::ReloadFtp()
{
    if (FQueue)
        runHook([this] { FTree->ReloadFtp(*FQueue); });
}

void TMainImportForm::ReloadFinished()
{
    if (FQueue)
        runHook([this] { FTree->ReloadFinished(*FQueue); });
}

void TMainImportForm::ReloadAll()
{
    // A task that ends under the focus takes the focus along to its new
    // finished (or failed) row: the screen reader hears its end once, and the
    // focus does not first fall on the neighbour left behind. The finished
    // group is read first, so that the row is there before the task leaves
    // its own group.
    const TaskNode* focused = FTree->Node(focusedTask());
    // Only a queued task can end under the focus. For any other row the GUID stays empty, and
    // FinishedRows then gives nothing.
    const QString guid = focused && (focused->Kind == TaskNodeKind::LocalTask || focused->Kind == TaskNodeKind::FtpTask)
                             ? focused->GUID
                             : QString();
    // Persistent indexes survive mergeChildren, so the rows seen before can be told apart from the
    // one that appears after the reload.
    QList<QPersistentModelIndex> finishedBefore;
    for (const QModelIndex& row : FTree->FinishedRows(guid))
        finishedBefore << row;
    ReloadFinished();
    const QModelIndexList finishedAfter = FTree->FinishedRows(guid);
    const auto ended = std::find_if(finishedAfter.begin(), finishedAfter.end(), [&](const QModelIndex& row) {
        return !finishedBefore.contains(QPersistentModelIndex(row));
    });
    if (ended != finishedAfter.end())
        focusTask(*ended);
    ReloadLocal();
    ReloadFtp();
    // Expanded after each reload, so new servers and their tasks are visible.
    FTreeView->expandAll();
    if (!focusedTask().isValid())
        focusTask(FTree->FirstTaskOfAll());
}

QModelIndex TMainImportForm::focusedTask() const
{
    // The current index may be in any column; column 0 is the one that takes the focus.
    const QModelIndex current = FTreeView->currentIndex().siblingAtColumn(0);
    const TaskNode* node = FTree->Node(current);
    // Group and server rows count as no focused task.
    return node && node->IsTask() ? current : QModelIndex();
}

void TMainImportForm::focusTask(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    FTreeView->setCurrentIndex(index);
    // Any other selection is cleared and the whole row is selected.
    FTreeView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TMainImportForm::moveBetweenGroups(bool down)
{
    const TaskNode* node = FTree->Node(focusedTask());
    if (!node)
        return;
    // PageDown from a local task goes to the first FTP task, or the first finished one when there
    // is no FTP task; from an FTP task it goes to the first finished one. PageUp from a finished
    // or failed row goes to FTP, else local; from FTP it goes to local. An invalid target leaves
    // the focus where it is.
    const QModelIndex local = FTree->FirstTask(TaskNodeKind::LocalGroup);
    const QModelIndex ftp = FTree->FirstTask(TaskNodeKind::FtpGroup);
    const QModelIndex finished = FTree->FirstTask(TaskNodeKind::FinishedGroup);
    QModelIndex target;
    switch (node->Kind) {
    case TaskNodeKind::LocalTask:
        if (down)
            target = ftp.isValid() ? ftp : finished;
        break;
    case TaskNodeKind::FtpTask:
        target = down ? finished : local;
        break;
    case TaskNodeKind::FinishedTask:
    case TaskNodeKind::FailedTask:
        if (!down)
            target = ftp.isValid() ? ftp : local;
        break;
    default:
        break;
    }
    focusTask(target);
}

bool TMainImportForm::eventFilter(QObject* watched, QEvent* event)
{
    // PageUp and PageDown are consumed here, so the view never pages with them.
    if (watched == FTreeView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
            moveBetweenGroups(key == Qt::Key_PageDown);
            return true;
        }
    }
    return ZlvMainWindow::eventFilter(watched, event);
}

void TMainImportForm::showTreeMenu(const QPoint& at)
{
    const QModelIndex index = FTreeView->indexAt(at);
    const TaskNode* node = FTree->Node(index.siblingAtColumn(0));
    // Only task rows have a menu; a click on a group, on a server or beside the rows does nothing.
    if (!node || !node->IsTask())
        return;
    focusTask(index.siblingAtColumn(0));
    // The menu follows the row's kind: failed, finished, or still queued.
    QMenu* menu = node->Kind == TaskNodeKind::FailedTask     ? FDoneErrorPopupMenu
                  : node->Kind == TaskNodeKind::FinishedTask ? FDonePopupMenu
                                                             : FTasksPopupMenu;
    menu->popup(FTreeView->viewport()->mapToGlobal(at));
}

// The window opens wide enough for every column of the task list beside the
// buttons in the language shown, and tall enough for the buttons; a placement
// the librarian saved replaces it when the window is first shown.
void TMainImportForm::resizeToShowAllColumns()
{
    const QSize central = centralWidget()->layout()->sizeHint();
    // The layout's width, with the tree's own hint swapped for the width that all its columns
    // need.
    const int width = central.width() - FTreeView->sizeHint().width() + WidthToShowAllColumns(FTreeView);
    resize(qMax(width, minimumWidth()), qMax(central.height(), minimumHeight()));
}

void TMainImportForm::followLanguage()
{
    // The texts of the messages and of the task list come along.
    FContext.Texts().Load();
    applyLanguage();
}

void TMainImportForm::applyLanguage()
{
    // The task groups are renamed after the translation.
    AccessibleRelabel relabel(this);
    // FLanguage records the language shown; RestoreFromTray and a tray click compare it with the
    // program's language.
    FLanguage = FContext.Language();
    ApplyProgramLanguage(FLanguage);
    Localize(FLanguage);
    FTree->RetranslateGroups();
}

void TMainImportForm::deleteTempImport()
{
    // Removes the TempImport folder under the settings folder with all its contents.
    QDir(GetSettingsFolder() + QStringLiteral("TempImport")).removeRecursively();
}
