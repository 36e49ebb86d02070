#pragma once
// Bases of the programs' windows: each keeps its placement in the
// window-state file through its FormStorage1 (section = the window's object
// name, which the subclass sets in its constructor) and translates itself
// with Localize. Windows add their own keys through FormStorage1->OnStore and
// OnRestore.

#include "shared/ui/FormStorage.h"

#include <QDialog>
#include <QMainWindow>

class QTabWidget;

class ZlvDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZlvDialog(const ProgramContext& context, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    TFormStorage* FormStorage1;

    // ApplyLanguage on this window with the language file of the settings
    // folder in the given language.
    void Localize(const QString& language, const QString& prefix = QString());
};

class ZlvMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ZlvMainWindow(const ProgramContext& context, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    TFormStorage* FormStorage1;

    void Localize(const QString& language, const QString& prefix = QString());
};

// Puts Window minimized on the task bar (where no tray takes it). Qt on X11
// maps a window that was minimized before it was ever shown as a normal one,
// in front of the others: it is shown and minimized in one go, before the
// window manager puts it on screen.
void ShowMinimizedWindow(QWidget& window);

// The page Ctrl+Tab (step 1) or Ctrl+Shift+Tab (step -1) turns to: the next
// page in sight and enabled, around the end; -1 when there is none. The keys
// themselves are the dialogs' (DialogKeys.h).
int NextShownPage(const QTabWidget& pages, int step);
