#include "main/ZLVMainForm.h"

#include "cards/GraphPlayer.h"
#include "main/ImportControl.h"
#include "main/RollOutPanel.h"
#include "main/books/BookActions.h"
#include "main/bucket/MainBucket.h"
#include "main/bucketlists/BucketLists.h"
#include "main/catalogue/CatalogueViews.h"
#include "main/catalogue/TSearchForm.h"
#include "main/help/HelpMenu.h"
#include "main/importing/ImportActions.h"
#include "main/recording/BucketRecording.h"
#include "main/statistics/StatisticsActions.h"
#include "main/wizard/WizardCommand.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/base/WideFileUtils.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/ProgramLanguage.h"
#include "shared/ui/SplashScreen.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <cmath>
#include <functional>

namespace
{

const QString ApplicationTitle = QStringLiteral("Varnholt Zelvor");

// Designed sizes of the panes, kept until the librarian moves a splitter.
constexpr int DesignedCatalogueHeight = 211;
constexpr int DesignedBucketHeight = 193;
constexpr int DesignedAnnotationWidth = 300;
// The roll-outs' places in the vertical splitter.
constexpr int CataloguePane = 1;
constexpr int BucketPane = 2;

// A fraction read from the state file: the size it gives is truncated, but a
// size that was whole when stored comes back whole, though the fraction was
// written with limited digits.
int truncatedSize(int whole, double fraction)
{
    return static_cast<int>(whole * fraction + 1e-6);
}

// Halves go to the even neighbour.
int nearestSize(int whole, double fraction)
{
    return static_cast<int>(std::nearbyint(whole * fraction));
}

QTreeView* makeTree(const char* name, QWidget* parent)
{
    auto* tree = new QTreeView(parent);
    tree->setObjectName(QLatin1String(name));
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSortingEnabled(true);
    tree->setAllColumnsShowFocus(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont font = tree->font();
    font.setPixelSize(13);
    tree->setFont(font);
    return tree;
}

} // namespace

double ReadStoredFraction(const QString& text)
{
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

MainFormServices DefaultMainFormServices()
{
    MainFormServices services;
    services.Recorder = std::make_unique<DBusRecorderConnection>(QDBusConnection::sessionBus());
    services.StartImport = [] {
        StartImportIfNotRunning(QDBusConnection::sessionBus(), ImportProgramPath(), StartProgram);
    };
    services.NowMs = [] {
        static QElapsedTimer clock = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return clock.elapsed();
    };
    services.After = [](int ms, std::function<void()> work) { QTimer::singleShot(ms, qApp, std::move(work)); };
    services.ExitProgram = [](int code) { QCoreApplication::exit(code); };
    services.MakePlayerSink = [] { return MakeMediaPlayerSink(); };
    services.ShowOptions = [](TZLVMainForm& form, ProgramContext& context, OptionsPage page) {
        // A language picked in the window shows there only; the other
        // windows take it with OK (a Cancel leaves them as they were).
        return ShowOptionsForm(context, &form, page, {});
    };
    services.RestartImport = [] { ::RestartImport(QDBusConnection::sessionBus(), ImportProgramPath(), StartProgram); };
    services.CommandImport = [](ImportCommand command) {
        CommandImportProgram(QDBusConnection::sessionBus(), ImportProgramPath(), StartProgram, command);
    };
    return services;
}

TZLVMainForm::TZLVMainForm(ProgramContext& context, MainFormServices services, QWidget* parent)
    : ZlvMainWindow(context, parent), FContext(context), FServices(std::move(services))
{
    FContext.WriteLog(QStringLiteral("TZLVMainForm.Create"));
    setObjectName(QStringLiteral("ZLVMainForm"));
    setWindowTitle(ApplicationTitle);
    setMinimumSize(640, 480);
    resize(817, 668);
    createPanes();
    createViews();
    createActions();
    FBucket = new MainBucket(*this, FContext);
    new BucketLists(*this, FContext);
    createMenus();
    FRecordBucket = new BucketRecording(*this, FContext);
    FBookActions = new BookActions(*this, FContext, FServices);
    new ImportActions(*this, FContext, FServices);
    FRecordBucket->OpenSlotSettings = [this] { FBookActions->ActionOptionsExecute(OptionsPage::Slots); };
    // Every listing asks for the slots when none is assigned: the first one,
    // and those after the settings window and the wizard.
    Views->SetCheckSlotsAssigned([this] {
        if (FContext.HasOptions())
            FRecordBucket->CheckSlotsAssigned();
    });
    new WizardCommand(*this, FContext, FServices);
    FormStorage1->OnStore = [this](TExRegIniFile& store, const QString& section) { FormStorage1Store(store, section); };
    FormStorage1->OnRestore = [this](TExRegIniFile& store, const QString& section) {
        FormStorage1Restore(store, section);
    };
    Statistics = new StatisticsActions(*this, FContext);
    Help = new HelpMenu(*this, FContext);
    FContext.WriteLog(QStringLiteral("TZLVMainForm.Create Finish"));
    FormCreate();
}

TZLVMainForm::~TZLVMainForm()
{
    FContext.WriteLog(QStringLiteral("EXIT"));
    // The bucket watches the drops on its tree; the tree goes with the
    // window's parts below, after this object has stopped being the window
    // the bucket asks about.
    if (FBucket)
        SimpleViewBucketNew->viewport()->removeEventFilter(FBucket);
    // The window closes after the player has gone, and closing moves the
    // focus: a preview playing then must not be stopped through it.
    disconnect(qApp, nullptr, this, nullptr);
    // The views go before the panes they fill (Qt would free them after).
    delete Views;
    if (!FTempDir.isEmpty()) {
        try {
            // The folder is ours alone; a link in it is removed as a link, so
            // nothing outside the settings folder is touched.
            if (FTempDir.startsWith(GetSettingsFolder()) && QFileInfo::exists(FTempDir))
                DelTreeW(FTempDir);
        } catch (const std::exception& e) {
            FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        }
    }
}

void TZLVMainForm::createPanes()
{
    DetailedView = new TAccTntListView(this);
    DetailedView->setObjectName(QStringLiteral("DetailedView"));
    DetailedView->SetColumns({QString(), QString()});
    DetailedView->setHeaderHidden(true);
    DetailedView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DetailedView->setColumnWidth(0, 200);
    // The values take the width the pane has: a fixed width would reach past
    // a narrow pane and put up a scroll bar for the few pixels beyond it.
    DetailedView->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    DetailedView->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont bold = DetailedView->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    DetailedView->setFont(bold);

    AnnotationWindow = new TAccTntMemo(this);
    AnnotationWindow->setObjectName(QStringLiteral("AnnotationWindow"));
    AnnotationWindow->setFont(bold);
    // The annotation is edited in the book card; here it is read, with the
    // caret, so that a screen reader can go through it line by line.
    AnnotationWindow->setReadOnly(true);
    AnnotationWindow->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    AnnotationWindow->setTabChangesFocus(true);

    Splitter3 = new QSplitter(Qt::Horizontal, this);
    Splitter3->setObjectName(QStringLiteral("Splitter3"));
    Splitter3->setChildrenCollapsible(false);
    Splitter3->addWidget(DetailedView);
    Splitter3->addWidget(AnnotationWindow);
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setStretchFactor(1, 0);

    SimpleViewRollOut = new RollOutPanel(this);
    SimpleViewRollOut->setObjectName(QStringLiteral("SimpleViewRollOut"));
    SimpleViewRollOut->setTitle(QStringLiteral("Catalogue"));
    SimpleViewNew = makeTree("SimpleViewNew", SimpleViewRollOut);
    SimpleViewRollOut->SetContent(SimpleViewNew);

    SimpleViewBucketRollOut = new RollOutPanel(this);
    SimpleViewBucketRollOut->setObjectName(QStringLiteral("SimpleViewBucketRollOut"));
    SimpleViewBucketRollOut->setTitle(QStringLiteral("Bucket"));
    SimpleViewBucketNew = makeTree("SimpleViewBucketNew", SimpleViewBucketRollOut);
    SimpleViewBucketRollOut->SetContent(SimpleViewBucketNew);

    for (RollOutPanel* panel : {SimpleViewRollOut, SimpleViewBucketRollOut})
        panel->setStyleSheet(QStringLiteral("RollOutPanel { font-weight: bold; }"));

    PaneSplitter = new QSplitter(Qt::Vertical, this);
    PaneSplitter->setObjectName(QStringLiteral("PaneSplitter"));
    PaneSplitter->setChildrenCollapsible(false);
    PaneSplitter->addWidget(Splitter3);
    PaneSplitter->addWidget(SimpleViewRollOut);
    PaneSplitter->addWidget(SimpleViewBucketRollOut);
    PaneSplitter->setStretchFactor(0, 1);
    PaneSplitter->setStretchFactor(1, 0);
    PaneSplitter->setStretchFactor(2, 0);
    PaneSplitter->handle(1)->setObjectName(QStringLiteral("Splitter1"));
    PaneSplitter->handle(2)->setObjectName(QStringLiteral("Splitter2"));
    setCentralWidget(PaneSplitter);

    connect(Splitter3, &QSplitter::splitterMoved, this, [this] { Splitter3Moved(); });
    connect(PaneSplitter, &QSplitter::splitterMoved, this, [this] {
        Splitter1Moved();
        Splitter2Moved();
    });
    // A folded pane's splitter stays visible but cannot be moved.
    connect(SimpleViewRollOut, &RollOutPanel::CollapsedChanged, this, [this](bool collapsed) {
        PaneSplitter->handle(1)->setEnabled(!collapsed);
        foldPane(CataloguePane);
    });
    connect(SimpleViewBucketRollOut, &RollOutPanel::CollapsedChanged, this, [this](bool collapsed) {
        PaneSplitter->handle(2)->setEnabled(!collapsed);
        foldPane(BucketPane);
    });

    setTabOrder(DetailedView, AnnotationWindow);
    setTabOrder(AnnotationWindow, SimpleViewRollOut);
    setTabOrder(SimpleViewRollOut, SimpleViewNew);
    setTabOrder(SimpleViewNew, SimpleViewBucketRollOut);
    setTabOrder(SimpleViewBucketRollOut, SimpleViewBucketNew);
}

QAction* TZLVMainForm::makeAction(const char* name, const char* category, const QKeySequence& shortcut,
                                  const QString& caption, QStyle::StandardPixmap icon)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setProperty("Category", QLatin1String(category));
    action->setShortcut(shortcut);
    if (icon != QStyle::SP_CustomBase)
        action->setIcon(style()->standardIcon(icon));
    // Disabled until its handler is connected.
    action->setEnabled(false);
    addAction(action);
    return action;
}

void TZLVMainForm::createActions()
{
    using S = QStyle;
    const auto none = S::SP_CustomBase;
    const QKeySequence noKey;
    ActionBucketAdd = makeAction("ActionBucketAdd", "Actions", QKeySequence(QStringLiteral("Ctrl+K")),
                                 QStringLiteral("Add to the bucket"), S::SP_ArrowDown);
    ActionDelItem = makeAction("ActionDelItem", "Actions", QKeySequence(QStringLiteral("Shift+Del")),
                               QStringLiteral("Remove from the bucket"), S::SP_ArrowUp);
    ActionClearCart = makeAction("ActionClearCart", "Actions", QKeySequence(QStringLiteral("Ctrl+C")),
                                 QStringLiteral("Clear the bucket"), S::SP_TrashIcon);
    ActionRecBucket = makeAction("ActionRecBucket", "Actions", QKeySequence(QStringLiteral("Ctrl+R")),
                                 QStringLiteral("Record the bucket"), S::SP_DriveFDIcon);
    ActionEdit = makeAction("ActionEdit", "Actions", QKeySequence(QStringLiteral("Ctrl+E")),
                            QStringLiteral("Edit the book"), S::SP_FileDialogDetailedView);
    ActionDelRecord = makeAction("ActionDelRecord", "Actions", QKeySequence(QStringLiteral("Ctrl+D")),
                                 QStringLiteral("Delete the book"), S::SP_DialogDiscardButton);
    ActionPlay = makeAction("ActionPlay", "Actions", QKeySequence(QStringLiteral("Ctrl+P")), QStringLiteral("Play"),
                            S::SP_MediaPlay);
    ActionOptions = makeAction("ActionOptions", "DataBase", QKeySequence(QStringLiteral("Ctrl+O")),
                               QStringLiteral("Settings"), S::SP_FileDialogInfoView);
    ActionSearch = makeAction("ActionSearch", "DataBase", QKeySequence(QStringLiteral("Ctrl+F")),
                              QStringLiteral("Search"), S::SP_FileDialogContentsView);
    ActionExit = makeAction("ActionExit", "DataBase", noKey, QStringLiteral("Exit"), S::SP_DialogCloseButton);
    ActionImportXML = makeAction("ActionImportXML", "DataBase", noKey, QStringLiteral("Import an XML list"), none);
    ActionImport = makeAction("ActionImport", "DataBase", noKey, QStringLiteral("Import a book folder"), S::SP_DirIcon);
    ActionImportM3U = makeAction("ActionImportM3U", "DataBase", noKey, QStringLiteral("Import a playlist"), none);
    ActionImportFile =
        makeAction("ActionImportFile", "DataBase", noKey, QStringLiteral("Import a list of files"), none);
    ActionImportFTP = makeAction("ActionImportFTP", "DataBase", noKey, QStringLiteral("Import from FTP"), none);
    ActionExportXML =
        makeAction("ActionExportXML", "DataBase", noKey, QStringLiteral("Export found books to XML"), none);
    ActionExportBasketXML =
        makeAction("ActionExportBasketXML", "DataBase", noKey, QStringLiteral("Export the bucket to XML"), none);
    actDiplicateGUIDSearch = makeAction("actDiplicateGUIDSearch", "DataBase", noKey, QStringLiteral("By GUID"), none);
    actDiplicateTitleSearch =
        makeAction("actDiplicateTitleSearch", "DataBase", noKey, QStringLiteral("By author and title"), none);
    actDiplicateSizeSearch =
        makeAction("actDiplicateSizeSearch", "DataBase", noKey, QStringLiteral("By size and number of files"), none);
    ActionCartToZLS = makeAction("ActionCartToZLS", "Actions", QKeySequence(QStringLiteral("Ctrl+S")),
                                 QStringLiteral("Save the bucket"), S::SP_DialogSaveButton);
    ActionZLSToCart = makeAction("ActionZLSToCart", "Actions", QKeySequence(QStringLiteral("Ctrl+L")),
                                 QStringLiteral("Load a bucket"), S::SP_DialogOpenButton);
    ActionCartToXML = makeAction("ActionCartToXML", "Actions", QKeySequence(QStringLiteral("Ctrl+X")),
                                 QStringLiteral("Bucket as an XML package"), none);
    ActionShowStatistic = makeAction("ActionShowStatistic", "Actions", QKeySequence(QStringLiteral("Ctrl+W")),
                                     QStringLiteral("Statistics"), S::SP_FileDialogListView);
    ActionUserStatistics =
        makeAction("ActionUserStatistics", "Actions", noKey, QStringLiteral("Reader statistics"), none);
    ActionNewUser = makeAction("ActionNewUser", "Actions", noKey, QStringLiteral("New reader"), none);
    ActionEditUser = makeAction("ActionEditUser", "Actions", noKey, QStringLiteral("Edit a reader"), none);
    ActionDeleteUser = makeAction("ActionDeleteUser", "Actions", noKey, QStringLiteral("Delete a reader"), none);
    ActionExportToExcel = makeAction("ActionExportToExcel", "Actions", QKeySequence(QStringLiteral("Ctrl+Y")),
                                     QStringLiteral("Export to Excel"), none);
    ActionPrevievFile = makeAction("ActionPrevievFile", "Actions", noKey, QStringLiteral("Preview"), none);
    // The catalogue views made the four focus actions; they join the others.
    const auto move = [this](QAction* action, const QString& caption, void (CatalogueViews::*handler)()) {
        action->setProperty("Category", QStringLiteral("Move"));
        action->setText(caption);
        disconnect(action, &QAction::triggered, Views, nullptr);
        ConnectAction(action, [this, handler] { std::invoke(handler, Views); });
        return action;
    };
    ActionMoveToDetailedView =
        move(Views->ActionMoveToDetailedView, QStringLiteral("Go to the details"), &CatalogueViews::MoveToDetailedView);
    ActionMoveToAnnotation =
        move(Views->ActionMoveToAnnotation, QStringLiteral("Go to the annotation"), &CatalogueViews::MoveToAnnotation);
    ActionMoveToSimpleView =
        move(Views->ActionMoveToSimpleView, QStringLiteral("Go to the catalogue"), &CatalogueViews::MoveToSimpleView);
    ActionMoveToSimpleViewBucket = move(Views->ActionMoveToSimpleViewBucket, QStringLiteral("Go to the bucket"),
                                        &CatalogueViews::MoveToSimpleViewBucket);
    mnuOptionsWizard = makeAction("mnuOptionsWizard", "", noKey, QString::fromUtf8("Мастер настройки"), none);
    GetFirmwareNode = makeAction("GetFirmwareNode", "", noKey, QStringLiteral("Download the firmware"), none);
    HelpNode = makeAction("HelpNode", "", noKey, QStringLiteral("Help"), S::SP_DialogHelpButton);
    VideoHelpNode = makeAction("VideoHelpNode", "", noKey, QStringLiteral("Video help"), none);
    AboutNode = makeAction("AboutNode", "", noKey, QStringLiteral("About"), none);

    // Ctrl+C clears the bucket only where no text can be copied: in the two
    // trees. In the annotation and any other text it copies the selection.
    ActionClearCart->setShortcutContext(Qt::WidgetShortcut);
    SimpleViewNew->addAction(ActionClearCart);
    SimpleViewBucketNew->addAction(ActionClearCart);

    // What a recording or a bucket copy turns off while it runs (a group
    // that is off keeps its actions off whatever their own rules say, and
    // gives each its own state back when it comes on again).
    FChangingActions = new QActionGroup(this);
    FChangingActions->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (QAction* action :
         {ActionBucketAdd, ActionDelItem, ActionClearCart, ActionRecBucket, ActionEdit, ActionDelRecord, ActionOptions,
          mnuOptionsWizard, ActionImportXML, ActionImport, ActionImportM3U, ActionImportFile, ActionImportFTP,
          ActionZLSToCart, ActionCartToXML, ActionNewUser, ActionEditUser, ActionDeleteUser})
        FChangingActions->addAction(action);

    ConnectAction(ActionExit, [this] { close(); });
    ConnectAction(ActionSearch, [this] { Views->SearchNodeClick(); });
    // A double click on a book edits it once the book card is connected.
    Views->SetEditAction(ActionEdit);
}

void TZLVMainForm::createMenus()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu"));
    auto menu = [this](const char* name, const QString& title, QWidget* parent) {
        auto* m = new QMenu(title, parent);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    mnuFile = menu("mnuFile", QString::fromUtf8("Файл"), menuBar());
    // The bucket's XML export has a hidden entry here: it is reached from the
    // bucket menu only (an action is visible or not everywhere at once, so it
    // is left out).
    mnuFile->addActions(
        {ActionImportXML, ActionImport, ActionImportM3U, ActionImportFile, ActionImportFTP, ActionExportXML});
    mnuFile->addSeparator();
    mnuFile->addAction(ActionPlay);
    mnuFile->addSeparator();
    mnuFile->addAction(ActionExit);

    mnuDataBase = menu("mnuDataBase", QString::fromUtf8("База данных"), menuBar());
    mnuDataBase->addActions(
        {ActionSearch, ActionEdit, ActionPrevievFile, ActionDelRecord, ActionShowStatistic, ActionExportToExcel});
    mnuDataBase->addSeparator();
    mnuSearchDouble = menu("mnuSearchDouble", QString::fromUtf8("Поиск дубликатов"), mnuDataBase);
    mnuSearchDouble->addActions({actDiplicateGUIDSearch, actDiplicateTitleSearch, actDiplicateSizeSearch});
    mnuDataBase->addMenu(mnuSearchDouble);
    mnuDataBase->addSeparator();
    mnuDataBase->addActions({ActionOptions, mnuOptionsWizard});

    mnuCart = menu("mnuCart", QString::fromUtf8("Корзина"), menuBar());
    mnuCart->addActions({ActionBucketAdd, ActionDelItem, ActionRecBucket, ActionClearCart});
    mnuCart->addSeparator();
    mnuCart->addActions({ActionCartToZLS, ActionZLSToCart, ActionExportBasketXML});

    mnuUsers = menu("mnuUsers", QString::fromUtf8("Пользователи"), menuBar());
    mnuUsers->addActions({ActionNewUser, ActionEditUser, ActionDeleteUser, ActionUserStatistics});

    mnuHelp = menu("mnuHelp", QString::fromUtf8("Справка"), menuBar());
    mnuHelp->addAction(GetFirmwareNode);
    mnuHelp->addSeparator();
    mnuHelp->addActions({HelpNode, VideoHelpNode});
    mnuHelp->addSeparator();
    mnuHelp->addAction(AboutNode);

    for (QMenu* m : {mnuFile, mnuDataBase, mnuCart, mnuUsers, mnuHelp})
        menuBar()->addMenu(m);
    // F10 opens the menu bar's first menu, as desktops do: a librarian who
    // cannot see the window reaches the menus without knowing their letters.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setObjectName(QStringLiteral("MenuBarKey"));
    connect(menuKey, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(mnuFile->menuAction()); });

    ToolBar = addToolBar(QStringLiteral("ToolBar"));
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(24, 24));
    ToolBar->setMovable(false);
    ToolBar->addSeparator();
    ToolBar->addActions({ActionSearch, ActionEdit, ActionDelRecord});
    ToolBar->addSeparator();
    ToolBar->addActions({ActionBucketAdd, ActionDelItem, ActionClearCart, ActionRecBucket});
    ToolBar->addSeparator();
    // The XML package of the bucket has a hidden button: reached by its
    // shortcut only.
    ToolBar->addActions({ActionCartToZLS, ActionZLSToCart});
    ToolBar->addSeparator();
    ToolBar->addAction(ActionOptions);
    ToolBar->addSeparator();
    ToolBar->addAction(ActionPlay);
    int number = 0;
    for (QAction* action : ToolBar->actions())
        if (QWidget* button = ToolBar->widgetForAction(action); button && !action->isSeparator())
            button->setObjectName(QStringLiteral("ToolButton%1").arg(++number));

    PopupMenu = menu("PopupMenu", QString(), this);
    PopupMenu->addActions({ActionSearch, ActionEdit, ActionPrevievFile, ActionDelRecord});
    PopupMenu->addSeparator();
    PopupMenu->addActions({ActionBucketAdd, ActionDelItem, ActionRecBucket, ActionClearCart});
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionPlay);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(DetailedView), static_cast<QAbstractItemView*>(SimpleViewNew),
          static_cast<QAbstractItemView*>(SimpleViewBucketNew)})
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { PopupMenu->popup(view->viewport()->mapToGlobal(pos)); });
}

void TZLVMainForm::createViews()
{
    CataloguePanes panes;
    panes.SimpleViewNew = SimpleViewNew;
    panes.SimpleViewBucketNew = SimpleViewBucketNew;
    panes.DetailedView = DetailedView;
    panes.AnnotationWindow = AnnotationWindow;
    panes.SimpleViewRollOut = SimpleViewRollOut;
    Views = new CatalogueViews(FContext, panes, this);
    Views->SetStopPreview([this] { ScreenActiveControlChange(); });
    Views->SetOnError([this](const std::exception& e) { ApplicationEvents1Exception(e); });
    OnLoadCatalogue = [this] { Views->LoadCatalogue(); };
}

void TZLVMainForm::FormCreate()
{
    const QPixmap icon = ApplicationIconPixmap();
    SplashSetStatus(FContext.Texts().Text(QStringLiteral("Messages.ApplaySettings")), icon);
    FContext.WriteLog(QStringLiteral("START"));
    FContext.WindowStates().FileName = GetStateFilePath();
    // The decimal "." and the no-break space as thousands separator are the
    // rules of our own formatters (DelphiFormat, FloatToSql): nothing to set.
    SplashSetStatus(FContext.Texts().Text(QStringLiteral("Messages.CreateGraphPlayer")), ImageOf(ActionPlay));
    FPlayer = std::make_unique<TGraphPlayer>(FServices.MakePlayerSink());
    // Moving the focus to another control ends a preview.
    connect(qApp, &QApplication::focusChanged, this, [this] { ScreenActiveControlChange(); });
    FTempDir = GetSettingsFolder() + QStringLiteral("Temp/");
    if (TSplashScreen* splash = SplashScreen())
        splash->update();
}

void TZLVMainForm::ScreenActiveControlChange()
{
    if (FPlayer && !FPlayer->CurrentFile().isEmpty())
        RunAction([this] { FPlayer->Stop(); });
}

void TZLVMainForm::ConnectAction(QAction* action, std::function<void()> handler)
{
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] { RunAction(handler); });
    action->setProperty("Connected", true);
    action->setEnabled(true);
}

void TZLVMainForm::RunAction(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        ApplicationEvents1Exception(e);
    }
}

void TZLVMainForm::ApplicationEvents1Exception(const std::exception& e)
{
    FContext.WriteLog(QStringLiteral("ApplicationEventsException: ") + ExceptionLogText(e));
    ShowError(FContext.Prompts(), FContext.UserText(e));
}

QPixmap TZLVMainForm::ImageOf(const QAction* action)
{
    return action->icon().pixmap(16, 16);
}

void TZLVMainForm::ShowSplashStatus(const QString& text)
{
    if (!text.isEmpty())
        SplashSetStatus(text, ImageOf(ActionImport));
}

void TZLVMainForm::ShowBaseColumn(bool show)
{
    Views->ShowBaseColumn(show);
}

void TZLVMainForm::AddLocalizedWindow(QWidget* window)
{
    FLocalizedWindows.append(window);
}

void TZLVMainForm::LocalizeForms(const QString& language)
{
    // The panes' names with their counts and the search pane change after
    // the translation too.
    AccessibleRelabel relabel(this);
    RunAction([&] { ApplyProgramLanguage(language.isEmpty() ? FContext.Language() : language); });
    RunAction([&] {
        Localize(language);
        // A screen reader names a tool bar by the title it had when first
        // asked, so the bar gets its spoken name as its title and is asked
        // anew.
        if (!ToolBar->accessibleName().isEmpty() && ToolBar->windowTitle() != ToolBar->accessibleName()) {
            ToolBar->setWindowTitle(ToolBar->accessibleName());
            if (QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(ToolBar))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(bar));
        }
    });
    for (const QPointer<QWidget>& window : std::as_const(FLocalizedWindows))
        if (window)
            RunAction([&] { ApplyLanguage(language, QString(), GetLanguageFilePath(), window); });
    RunAction([&] {
        TiniQuenbyLanguage languageFile(GetLanguageFilePath());
        Views->SearchForm()->Localize(languageFile);
        ActionExportXML->setText(languageFile.ReadText(QStringLiteral("ExportbnExportCaption"), QStringLiteral(" ")));
        ActionExportBasketXML->setText(
            languageFile.ReadText(QStringLiteral("ExportbnExportBasketCaption"), QStringLiteral(" ")));
    });
    // The panes' captions carry the counts: the window's translation put
    // the bare captions there.
    RunAction([&] { Bucket()->UpdateBucketSummary(); });
}

bool TZLVMainForm::connectRecorder()
{
    switch (FServices.Recorder->Connect()) {
    case RecorderState::Ready:
        return true;
    case RecorderState::NoRecorderServer2:
        ShowMessage(FContext.Prompts(),
                    QStringLiteral("Current ZlvRecorder.exe does not support IRecorderServer2 interface"));
        if (TSplashScreen* splash = SplashScreen())
            splash->hide();
        FServices.ExitProgram(0);
        return false;
    case RecorderState::ClassNotRegistered:
        break;
    }
    ShowMessage(FContext.Prompts(), QStringLiteral("ZlvRecorder.exe class is not registered"));
    FServices.ExitProgram(1);
    return false;
}

void TZLVMainForm::FormShow()
{
    const LocalizedTexts& texts = FContext.Texts();
    SplashSetStatus(texts.Text(QStringLiteral("Messages.CreateRecorderServer")), ImageOf(ActionRecBucket));
    if (!connectRecorder())
        return;

    SplashSetStatus(texts.Text(QStringLiteral("Messages.RunImport")), ImageOf(ActionImport));
    FServices.StartImport();

    SplashSetStatus(texts.Text(QStringLiteral("Messages.Localize")), ApplicationIconPixmap());
    const qint64 t0 = FServices.NowMs();
    const QString language = FContext.Language();
    LocalizeForms(language);
    // The search window's columns come from the default storage's catalogue.
    if (FContext.HasOptions()) {
        RunAction([this] {
            Views->SearchForm()->InitFieldCombos();
            Views->SearchForm()->ResetConditions();
        });
    }
    ShowBaseColumn(FContext.HasOptions() && FContext.Settings().Storages().size() > 1);

    SplashSetStatus(texts.Text(QStringLiteral("Messages.SelectBooks")), ImageOf(ActionSearch));
    if (OnLoadCatalogue)
        RunAction(OnLoadCatalogue);
    releaseSplashWhenShownLongEnough(t0);
}

void TZLVMainForm::releaseSplashWhenShownLongEnough(qint64 t0)
{
    if (!SplashScreen())
        return;
    const qint64 left = MinimumSplashMs - (FServices.NowMs() - t0);
    if (left > 0)
        FServices.After(static_cast<int>(left), [] { ReleaseSplashScreen(); });
    else
        ReleaseSplashScreen();
}

void TZLVMainForm::showEvent(QShowEvent* event)
{
    ZlvMainWindow::showEvent(event);
    if (FShown || event->spontaneous())
        return;
    FShown = true;
    // The window comes up in the language chosen, also one chosen on the
    // wizard after the window was made: the start-up's steps below wait for
    // the recorder before they localize every window, and the window would
    // show its built-in texts meanwhile.
    LocalizeForms(FContext.Language());
    // The librarian starts in the catalogue, where the listing puts the
    // focus: as the window becomes active (also again after the question
    // about the slots) the catalogue is heard once, not first the pane that
    // leads the tab order and then the catalogue.
    Views->FocusCatalogueFirst();
    // The panes get their designed or stored sizes once the window has its
    // size; the start-up's work runs from the event loop, after the window
    // appeared.
    layout()->activate();
    setAnnotationWidth(FAnnotationRatio > 0 ? truncatedSize(width(), FAnnotationRatio) : DesignedAnnotationWidth);
    setPaneHeight(CataloguePane,
                  FCatalogueRatio > 0 ? truncatedSize(height(), FCatalogueRatio) : DesignedCatalogueHeight);
    setPaneHeight(BucketPane, FBucketRatio > 0 ? truncatedSize(height(), FBucketRatio) : DesignedBucketHeight);
    QTimer::singleShot(0, this, [this] { RunAction([this] { FormShow(); }); });
}

void TZLVMainForm::SetCopyRunning(bool running)
{
    FBusy = running;
    FChangingActions->setEnabled(!running);
}

bool TZLVMainForm::CopyRunning() const
{
    return !FChangingActions->isEnabled();
}

void TZLVMainForm::closeEvent(QCloseEvent* event)
{
    // While a recording or a copy runs the request is ignored silently.
    if (FBusy) {
        event->ignore();
        return;
    }
    ZlvMainWindow::closeEvent(event);
}

void TZLVMainForm::resizeEvent(QResizeEvent* event)
{
    ZlvMainWindow::resizeEvent(event);
    FormResize();
}

void TZLVMainForm::FormResize()
{
    if (FAnnotationRatio != 0)
        setAnnotationWidth(nearestSize(width(), FAnnotationRatio));
    if (FCatalogueRatio != 0 && !SimpleViewRollOut->Collapsed())
        setPaneHeight(CataloguePane, nearestSize(height(), FCatalogueRatio));
    if (FBucketRatio != 0 && !SimpleViewBucketRollOut->Collapsed())
        setPaneHeight(BucketPane, nearestSize(height(), FBucketRatio));
}

void TZLVMainForm::foldPane(int pane)
{
    // Called as the pane folds or unfolds, before the splitter lays it out
    // again: its slot still has the height it had.
    QList<int> sizes = PaneSplitter->sizes();
    if (sizes.size() != 3)
        return;
    const int other = pane == CataloguePane ? BucketPane : CataloguePane;
    auto* panel = static_cast<RollOutPanel*>(PaneSplitter->widget(pane));
    auto* otherPanel = static_cast<RollOutPanel*>(PaneSplitter->widget(other));
    const int total = sizes[0] + sizes[1] + sizes[2];
    const int height = panel->Collapsed() ? panel->CollapsedHeight() : panel->HeightBeforeCollapse();
    if (height <= 0)
        return;
    // The room a folded pane leaves goes to the other list while that one is
    // open, else to the details; unfolding takes it back from the same place,
    // so that no grey area is left below a folded pane.
    if (!otherPanel->Collapsed()) {
        const int least = otherPanel->minimumSizeHint().height();
        sizes[other] = qMax(least, sizes[other] + sizes[pane] - height);
    }
    sizes[pane] = height;
    sizes[0] = qMax(0, total - sizes[1] - sizes[2]);
    PaneSplitter->setSizes(sizes);
}

void TZLVMainForm::setPaneHeight(int pane, int height)
{
    // The detail list and the annotation above take what the roll-outs leave.
    QList<int> sizes = PaneSplitter->sizes();
    if (sizes.size() != 3)
        return;
    const int total = sizes[0] + sizes[1] + sizes[2];
    sizes[pane] = height;
    sizes[0] = qMax(0, total - sizes[1] - sizes[2]);
    PaneSplitter->setSizes(sizes);
}

void TZLVMainForm::setAnnotationWidth(int width)
{
    QList<int> sizes = Splitter3->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    Splitter3->setSizes({qMax(0, total - width), width});
}

void TZLVMainForm::Splitter1Moved()
{
    FCatalogueRatio = double(SimpleViewRollOut->height()) / height();
}

void TZLVMainForm::Splitter2Moved()
{
    FBucketRatio = double(SimpleViewBucketRollOut->height()) / height();
}

void TZLVMainForm::Splitter3Moved()
{
    FAnnotationRatio = double(AnnotationWindow->width()) / width();
}

void TZLVMainForm::FormStorage1Store(TExRegIniFile& store, const QString& section)
{
    // A folded pane stores the height it has when open: the window is
    // closing, so the panes are opened first, and a pane that took the room
    // of a folded one gives it back.
    SimpleViewRollOut->Expand();
    SimpleViewBucketRollOut->Expand();
    store.WriteFloat(section, QStringLiteral("Splitter1Pos"), double(SimpleViewRollOut->ExpandedHeight()) / height());
    store.WriteFloat(section, QStringLiteral("Splitter2Pos"),
                     double(SimpleViewBucketRollOut->ExpandedHeight()) / height());
    store.WriteFloat(section, QStringLiteral("Splitter3Pos"), double(AnnotationWindow->width()) / width());
    SaveTreeColumnWidths(store, section, SimpleViewNew);
    SaveTreeColumnWidths(store, section, SimpleViewBucketNew);
}

void TZLVMainForm::FormStorage1Restore(TExRegIniFile& store, const QString& section)
{
    // The placement is restored after this handler, and the first showing
    // sizes the panes from these fractions; a missing, zero, negative or
    // broken value leaves the designed size.
    const auto fraction = [&](const char* key) {
        return qMax(0.0, ReadStoredFraction(store.ReadString(section, QLatin1String(key), QString())));
    };
    FCatalogueRatio = fraction("Splitter1Pos");
    FBucketRatio = fraction("Splitter2Pos");
    FAnnotationRatio = fraction("Splitter3Pos");
    RestoreTreeColumnWidths(store, section, SimpleViewNew);
    RestoreTreeColumnWidths(store, section, SimpleViewBucketNew);
}
