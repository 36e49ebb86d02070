#pragma once
// The start of every program: the display check, the QApplication, the
// program's context, the single instance and the settings load, with the
// exit codes they end with. Each program's main names what is its own.

#include "shared/app/ProgramContext.h"

#include <QStringList>

#include <functional>

class QApplication;

// The exit code of a program started where it cannot show a window.
constexpr int NoDisplayExitCode = 2;
// The exit code of a program the bus started whose bus has gone by the time
// it comes up: no caller is left to serve, and nothing would ever end it.
constexpr int StarterBusGoneExitCode = 3;
// The exit code of a start-up step that failed with an exception no handler
// took (the run time ended the program the same way).
constexpr int UnhandledExceptionExitCode = 217;

struct ProgramStart {
    ProgramIdentity Identity;
    // The main program keeps the AT-SPI bridge always on: librarians who are
    // blind use it with a screen reader.
    bool AlwaysAccessible = false;
    // Runs after the context is made and before the single instance is
    // taken (the main program's splash and language).
    std::function<void(ProgramContext&)> BeforeInstance;
    // Load the settings (exit code 5 when they cannot be) before Run; a
    // program that loads them later in its own sequence, or has none, says no.
    bool LoadsSettings = true;
    // Set by a program the bus starts on a call: it takes its bus name (its
    // single-instance place) only once it can serve that call, after the
    // settings are loaded and this has put its bus objects on the bus. A
    // start that fails then never owns the name, and the caller gets an
    // error at once instead of waiting for an answer.
    std::function<void(ProgramContext&)> RegisterBusObjects;
    // The program's own part once it holds its single-instance place;
    // returns the exit code.
    std::function<int(ProgramContext&, QApplication&)> Run;
};

// Why a program cannot show windows with this environment and command line:
// no X11 display, no Wayland display, and no platform named that needs
// none (offscreen, minimal, vnc, ...). Empty when it can. The text says what
// is missing and how to run the program.
QString MissingDisplayText(const QString& programName, const QStringList& arguments, const QString& display,
                           const QString& waylandDisplay, const QString& platform);

// The whole start: a missing display ends with its text on stderr and
// NoDisplayExitCode before any Qt window code runs; a program the bus
// started that cannot reach that bus ends with StarterBusGoneExitCode; a
// second copy asks the first to show itself and ends with 0; settings that
// cannot be loaded end with SettingsNotLoadedExitCode; an exception that
// leaves Run is logged ("Exception: " and its text), shown, and ends with
// UnhandledExceptionExitCode.
int RunProgram(int argc, char* argv[], const ProgramStart& start);

// The stand-in main window of a program whose windows are not built yet:
// "MainForm", titled after the program, brought to the front when a second
// copy starts. Returns when the event loop ends.
int RunStandInMainWindow(ProgramContext& context, QApplication& app);
