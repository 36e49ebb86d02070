#pragma once
// The windows of the programs, each made by one line of a table with made-up
// data, for the tests that look at them as a screen reader does: the AT-SPI
// program (A11yWindows.cpp) shows them under a real X server, the walk
// (AccessibilityWalk_test.cpp) looks at every one offscreen. A window added
// to the table is in both.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

class ProgramContext;

// A step the screen-reader test can ask of a window ("do STEP ARGS"). The
// step "fill" gives made-up rows to the lists a window starts without; the
// walk runs it before it looks.
using Step = std::function<void(const QStringList& args)>;

struct Window {
    explicit Window(QWidget* window = nullptr) : widget(window) {}

    QPointer<QWidget> widget;
    std::map<QString, Step> steps;
    // When the window fills itself after it is shown (from a server, a
    // thread): true once it shows its full content. None: at once.
    std::function<bool()> ready;
};

using WindowMaker = std::function<Window(ProgramContext&)>;

// The makers by the window's object name.
const std::map<QString, WindowMaker>& WindowTable();

// Puts the default language file of the sources into the settings folder and
// loads it, so the windows read the texts the programs ship with.
void InstallLanguageFile(ProgramContext& context);

// Deletes the window (the splash screen is released as the programs do).
void CloseWindow(Window& window);

// Shows the window, waits until it is active and has filled itself, and runs
// its "fill" step; answers why not when it cannot, else nothing.
QString ShowFilled(Window& window);

// Makes Language ("English", "Русский") the current one of the installed
// language file, loads its texts and makes it the process's language (its
// locale, Qt's own texts), as a librarian's choice does.
void ChooseLanguage(ProgramContext& context, const QString& language);

// A control as a test names it: its object name, or its class and its
// nearest named parent when it has none (the test names the window).
QString ControlName(const QWidget* w);

// Whether W shows in Window (not hidden on a page that is not shown).
bool ShownIn(const QWidget* w, const QWidget* window);

// Shows every other page of every tab control, stacked control and wizard
// of Window in turn, each with the others as they are, and calls Look with
// the page's name; the pages shown before are shown again at the end.
void ForEachOtherPage(QWidget* window, const std::function<void(const QString& where)>& look);
