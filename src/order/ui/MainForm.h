#pragma once
// The order tool's hidden main window: it owns the tray icon with its menu,
// the actions, the wait window and the about box, and runs the ordering
// passes. The tool has no window of its own to show: where the desktop has no
// notification area, this window stands in for the tray, minimized, with the
// menu's commands as buttons.

#include "order/CardOrderPass.h"

#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>

class GlobalHotKey;
class ProgramContext;
class PromptService;
class QAction;
class QMenu;
namespace order
{
class TAboutForm;
}
class TWaitDialogForm;

class TMainForm : public QWidget
{
    Q_OBJECT
public:
    TMainForm(ProgramContext& context, CardOrderRoutine routine, QWidget* parent = nullptr);
    ~TMainForm() override;

    QSystemTrayIcon* TrayIcon;
    QMenu* PopupMenu;
    QAction* pmOrder;
    QAction* pmAutorun;
    QAction* pmAbout;
    QAction* pmClose;
    QAction* actStartOrder;
    QAction* actClose;
    TWaitDialogForm* WaitDialogForm;
    order::TAboutForm* AboutForm;

    // Shows the tray icon, or this window minimized where there is no tray.
    void Start();

    // Takes the hot key (null: none on this platform). A key that another
    // program holds is logged and said once; the menu and "--order" still work.
    void InstallHotKey(std::unique_ptr<GlobalHotKey> hotKey);
    GlobalHotKey* HotKey() const { return FHotKey.get(); }

    // One guarded pass: ignored while one runs.
    void actStartOrderExecute();
    // A press of the hot key at the X server's time: ignored during a pass
    // and when it came with the press that started the last one.
    void HotKeyPressed(quint32 serverTime);
    void pmAutorunClick();
    void pmAboutClick();
    void pmCloseClick();
    void TrayIconClick(QSystemTrayIcon::ActivationReason reason);
    // A second start of the tool.
    void ActivateFromSecondStart();

    bool PassRunning() const { return FPassRunning; }
    // The session is ending: closing is allowed.
    bool Exiting() const { return FExiting; }

    // Presses that follow the press of a pass within this time after the
    // pass ended belong to it: a double press. (A key held down is one
    // press already for the hot key itself.)
    static constexpr int HotKeyRepeatMs = 400;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void localize();
    // Sets the autorun check mark from the session's autostart entries.
    void ShowAutorunState();
    void passProgress();

    ProgramContext& FContext;
    CardOrderRoutine FRoutine;
    // The program's prompts for the pass, with the wait window out of the
    // way while a box is up.
    std::unique_ptr<PromptService> FPassPrompts;
    std::unique_ptr<GlobalHotKey> FHotKey;
    bool FExiting = false;
    bool FPassRunning = false;
    // The server time until which hot-key presses belong to the last pass.
    bool FHotKeyPassSeen = false;
    quint32 FHotKeyPassEnd = 0;
};
