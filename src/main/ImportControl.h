#pragma once
// The main program's side of the import program. The import program runs
// exactly when its bus name has an owner (it owns the name as its
// single-instance place); nothing of it is kept between calls, each command
// looks for it anew. It is started as a process beside this one with "-m"
// (into the notification area), commanded through its object /Import, and
// restarted when settings that it reads only at its start have changed.
//
// The waits below turn the event loop so that the windows repaint, but
// take no user input: the caller's action is not finished yet.

#include "shared/ipc/BusNames.h"
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <functional>

class ProgramContext;

// Starts a program detached (path, arguments); false when it cannot.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

// The import program beside the running program.
QString ImportProgramPath();

// Starts a program with QProcess::startDetached: it goes on running when
// this program ends. False when the process could not be created.
bool StartProgram(const QString& program, const QStringList& arguments);

// Starts ProgramPath with "-m" when Bus shows no owner of the import
// program's name and the file exists, without waiting for it. Without a bus
// the program cannot tell, and starts it (its own single-instance check
// keeps it from running twice).
void StartImportIfNotRunning(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start);

// How long a command waits for an import program it started to take its
// name (it opens its queue and checks the storages first).
inline constexpr int ImportStartTimeoutMs = 30000;

// When Bus shows no owner of the import program's name and ProgramPath
// exists, starts it with "-m" and waits until it owns its name (at most
// TimeoutMs), so that a command sent next reaches it. Returns whether the
// import program runs now.
bool EnsureImportRunning(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start,
                         int timeoutMs = ImportStartTimeoutMs);

// The commands of the import program's bus interface that the main window
// sends. None sends nothing.
enum class ImportCommand { None, ImportXmlList, ImportFolder, ImportPlaylist, ImportFileList, ImportFtp, ReloadQueue };

// Sends Command without waiting for an answer; the import program carries it
// out later and brings its window to the front. A program that does not run
// gets nothing, and nothing is reported (as no window would have got it).
void SendImportCommand(const QDBusConnection& bus, ImportCommand command);

// What each import command of the main window does: EnsureImportRunning,
// then SendImportCommand.
void CommandImportProgram(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start,
                          ImportCommand command, int timeoutMs = ImportStartTimeoutMs);

// How long a restart waits for the running import program to end. The
// import program gives a running task up to a minute to stop before it
// ends; a shorter wait would report a failure while it is still ending
// properly, and would not start it again.
inline constexpr int ImportQuitTimeoutMs = 90000;

// Restarts the import program so that it reads changed settings: when its
// bus name has an owner, sends it "Quit" and waits up to TimeoutMs for the
// name to be released, then starts ProgramPath with "-m" when the file
// exists. Raises ZelvorError when the program does not end in time (nothing
// is started then: a second copy would only give up its single-instance
// check).
void RestartImport(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start,
                   int timeoutMs = ImportQuitTimeoutMs);

// The restart as the settings actions run it: tells the librarian first
// ("RestartImportWillBeDoneText"); when Restart raises, logs "Exception in
// RestartZlvImport: " with the text and shows "RestartImportFailedText"
// with it. Never raises.
void RestartZlvImport(ProgramContext& context, const std::function<void()>& restart);
