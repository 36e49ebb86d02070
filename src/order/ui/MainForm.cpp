#include "order/ui/MainForm.h"

#include "order/GlobalHotKey.h"
#include "order/OrderSettings.h"
#include "order/XdgAutostart.h"
#include "order/ui/OrderWindows.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/base/SilentAbort.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/ProgramLanguage.h"
#include "shared/ui/SplashScreen.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QSessionManager>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// The order tool's keys in the shared language file start with this.
const QString LanguagePrefix = QStringLiteral("ZlvOrder");
const QString AutostartEntryName = QStringLiteral("ZlvOrder.desktop");
const QString ToolName = QStringLiteral("Zelvor Order");

QAction* makeAction(QObject* parent, const char* name, const QString& text)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(QLatin1String(name));
    return action;
}

// A menu item that stands for an action: same command, same enabled state.
void follow(QAction* item, QAction* action)
{
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, item, [item, action] { item->setEnabled(action->isEnabled()); });
}

QToolButton* buttonFor(QWidget* parent, const char* name, QAction* action)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// The wait window stays on top of every window, message boxes included: it
// goes down while a box of the pass asks or reports, and comes back after.
class WaitWindowPrompts : public PromptService
{
    template <class Ask> auto aside(Ask ask)
    {
        const bool shown = FWait.isVisible();
        if (shown)
            FWait.hide();
        auto restore = qScopeGuard([&] {
            if (shown)
                FWait.ShowAndPaint();
        });
        return ask();
    }

public:
    WaitWindowPrompts(PromptService& prompts, TWaitDialogForm& wait) : FPrompts(prompts), FWait(wait) {}

    TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TMsgDlgBtn defaultButton) override
    {
        return aside([&] { return FPrompts.MessageDlg(text, type, buttons, defaultButton); });
    }
    bool OpenFileName(const QString& title, const QString& filter, QString& fileName) override
    {
        return aside([&] { return FPrompts.OpenFileName(title, filter, fileName); });
    }
    bool OpenFileNames(const QString& title, const QString& filter, QStringList& fileNames) override
    {
        return aside([&] { return FPrompts.OpenFileNames(title, filter, fileNames); });
    }
    bool SaveFileName(const QString& title, const QString& filter, QString& fileName) override
    {
        return aside([&] { return FPrompts.SaveFileName(title, filter, fileName); });
    }
    bool SelectFolder(const QString& title, QString& folder) override
    {
        return aside([&] { return FPrompts.SelectFolder(title, folder); });
    }

private:
    PromptService& FPrompts;
    TWaitDialogForm& FWait;
};

} // namespace

TMainForm::TMainForm(ProgramContext& context, CardOrderRoutine routine, QWidget* parent)
    : QWidget(parent), FContext(context), FRoutine(std::move(routine))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(ToolName);
    resize(364, 126);

    actStartOrder = makeAction(this, "actStartOrder", QString::fromUtf8("Упорядочить"));
    actClose = makeAction(this, "actClose", QString::fromUtf8("Закрыть"));
    connect(actStartOrder, &QAction::triggered, this, &TMainForm::actStartOrderExecute);
    connect(actClose, &QAction::triggered, this, &TMainForm::pmCloseClick);

    PopupMenu = new QMenu(this);
    HighlightFirstCommandOnOpen(PopupMenu);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    pmOrder = makeAction(this, "pmOrder", QString::fromUtf8("Упорядочить содержимое флэш-карты (Alt-Shift-F9)"));
    follow(pmOrder, actStartOrder);
    // The tool starts with the librarian's desktop session, not with a
    // system, on this platform: the caption says so.
    pmAutorun = makeAction(this, "pmAutorun", QString::fromUtf8("Запускать при входе в систему"));
    pmAutorun->setCheckable(true);
    connect(pmAutorun, &QAction::triggered, this, &TMainForm::pmAutorunClick);
    pmAbout = makeAction(this, "pmAbout", QString::fromUtf8("О программе..."));
    connect(pmAbout, &QAction::triggered, this, &TMainForm::pmAboutClick);
    pmClose = makeAction(this, "pmClose", QString::fromUtf8("Завершить программу"));
    follow(pmClose, actClose);
    PopupMenu->addAction(pmOrder);
    PopupMenu->addAction(pmAutorun);
    PopupMenu->addSeparator();
    PopupMenu->addAction(pmAbout);
    PopupMenu->addSeparator();
    PopupMenu->addAction(pmClose);

    TrayIcon = new QSystemTrayIcon(QIcon(ApplicationIconPixmap()), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(ToolName);
    TrayIcon->setContextMenu(PopupMenu);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &TMainForm::TrayIconClick);

    // The stand-in for the tray: the menu's commands in its order.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buttonFor(this, "bnOrder", pmOrder));
    layout->addWidget(buttonFor(this, "bnAutorun", pmAutorun));
    layout->addWidget(buttonFor(this, "bnAbout", pmAbout));
    layout->addWidget(buttonFor(this, "bnClose", pmClose));

    WaitDialogForm = new TWaitDialogForm(this);
    AboutForm = new order::TAboutForm(this);
    FPassPrompts = std::make_unique<WaitWindowPrompts>(FContext.Prompts(), *WaitDialogForm);

    // The session's end ends the tool without asking.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { FExiting = true; });

    ShowAutorunState();
    localize();
    // A language chosen meanwhile in the main program: the windows of the
    // next pass speak it.
    connect(new LanguageWatch(this), &LanguageWatch::Changed, this, [this] {
        FContext.Texts().Load();
        localize();
    });
}

TMainForm::~TMainForm() = default;

void TMainForm::localize()
{
    const QString language = FContext.Language();
    ApplyProgramLanguage(language);
    for (QWidget* form :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(WaitDialogForm), static_cast<QWidget*>(AboutForm)}) {
        try {
            ApplyLanguage(language, LanguagePrefix, GetLanguageFilePath(), form);
        } catch (const std::exception& e) {
            FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        }
    }
    // Wide enough for its commands in this language before it is shown: a
    // window that the layout widens once it is on the desktop asks the window
    // manager anew, which brings a minimized window back on screen.
    resize(size().expandedTo(sizeHint()));
}

void TMainForm::Start()
{
    // Started with the session, the tool may come before the panel that
    // holds the tray: the icon docks when the tray appears.
    TrayIcon->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        showMinimized();
}

void TMainForm::InstallHotKey(std::unique_ptr<GlobalHotKey> hotKey)
{
    if (FHotKey)
        qApp->removeNativeEventFilter(FHotKey.get());
    FHotKey = std::move(hotKey);
    if (!FHotKey) {
        FContext.WriteLog(QStringLiteral("HotKey: no X11 display, Alt+Shift+F9 is not grabbed"));
        return;
    }
    const GlobalHotKey::GrabResult result = FHotKey->Grab();
    if (result == GlobalHotKey::GrabResult::Grabbed) {
        qApp->installNativeEventFilter(FHotKey.get());
        // Queued: the pass turns the event loop and shows boxes, which must
        // not happen inside the X11 event handling that saw the press.
        connect(FHotKey.get(), &GlobalHotKey::Activated, this, &TMainForm::HotKeyPressed, Qt::QueuedConnection);
        FContext.WriteLog(QStringLiteral("HotKey: Alt+Shift+F9"));
        return;
    }
    if (result == GlobalHotKey::GrabResult::Failed) {
        FContext.WriteLog(QStringLiteral("HotKey: Alt+Shift+F9 could not be grabbed"));
        return;
    }
    FContext.WriteLog(QStringLiteral("HotKey: Alt+Shift+F9 is taken by another program"));
    const QString text = TiniQuenbyLanguage(GetLanguageFilePath())
                             .ReadText(QStringLiteral("ZlvOrder.Messages.HotKeyTaken"),
                                       QString::fromUtf8("Сочетание клавиш Alt+Shift+F9 занято другой программой. "
                                                         "Упорядочить карту можно из меню значка программы."));
    ShowWarning(FContext.Prompts(), text);
}

void TMainForm::passProgress()
{
    WaitDialogForm->ShowAndPaint();
    QCoreApplication::processEvents();
}

void TMainForm::actStartOrderExecute()
{
    // The pass turns the event loop: the menu, the hot key and the bus can
    // ask again meanwhile.
    if (FPassRunning)
        return;
    FPassRunning = true;
    FContext.WriteLog(QStringLiteral("StartOrder"));
    actStartOrder->setEnabled(false);
    actClose->setEnabled(false);
    WaitDialogForm->ShowAndPaint();
    try {
        FRoutine(*FPassPrompts, [this] { passProgress(); });
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        WaitDialogForm->hide();
        ShowError(FContext.Prompts(), FContext.UserText(e));
    }
    WaitDialogForm->hide();
    actStartOrder->setEnabled(true);
    actClose->setEnabled(true);
    FPassRunning = false;
}

void TMainForm::HotKeyPressed(quint32 serverTime)
{
    if (FPassRunning)
        return;
    // X times are milliseconds that wrap: compare by difference.
    if (FHotKeyPassSeen && qint32(serverTime - FHotKeyPassEnd) < HotKeyRepeatMs)
        return;
    QElapsedTimer pass;
    pass.start();
    actStartOrderExecute();
    // Presses are read from the server only when the loop turns again, so
    // the server's clock of this press plus the pass's length tells which
    // presses came during the pass.
    FHotKeyPassSeen = true;
    FHotKeyPassEnd = serverTime + quint32(pass.elapsed());
}

void TMainForm::ShowAutorunState()
{
    // The check mark is what the next log-in does, read from the session's
    // autostart entries; an entry removed or added by hand, or a fresh home
    // without one, shows as it is. A settings file that says otherwise is
    // brought in line, so that the key and the entry agree; no settings file
    // is created for it.
    const bool starts = XdgAutostart::ForSession(AutostartEntryName).StartsAtLogin();
    pmAutorun->setChecked(starts);
    const QString settings = GetSettingsFilePath();
    try {
        if (QFileInfo::exists(settings) && ReadAutorunOrderApp(settings) != starts)
            WriteAutorunOrderApp(settings, starts);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
}

void TMainForm::pmAutorunClick()
{
    // QAction has toggled the check mark already: it is the librarian's wish.
    const bool wanted = pmAutorun->isChecked();
    const XdgAutostart autostart = XdgAutostart::ForSession(AutostartEntryName);
    try {
        if (wanted)
            autostart.Enable(ToolName, QCoreApplication::applicationFilePath());
        else
            autostart.Disable(ToolName);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        ShowError(FContext.Prompts(), FContext.UserText(e));
    }
    // The menu and the setting show what the next log-in does, also when the
    // desktop refused the change.
    const bool starts = autostart.StartsAtLogin();
    pmAutorun->setChecked(starts);
    try {
        WriteAutorunOrderApp(GetSettingsFilePath(), starts);
    } catch (const std::exception& e) {
        ShowError(FContext.Prompts(), FContext.UserText(e));
    }
}

void TMainForm::pmAboutClick()
{
    AboutForm->exec();
}

void TMainForm::pmCloseClick()
{
    FExiting = true;
    QCoreApplication::quit();
}

void TMainForm::TrayIconClick(QSystemTrayIcon::ActivationReason reason)
{
    // A click takes up a language chosen meanwhile in the language file.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    try {
        FContext.Texts().Load();
    } catch (const std::exception& e) {
        ShowError(FContext.Prompts(), FContext.UserText(e));
    }
    localize();
}

void TMainForm::ActivateFromSecondStart()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return;
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (FExiting) {
        event->accept();
        return;
    }
    event->ignore();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}
