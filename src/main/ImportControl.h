#pragma once
// The main program's side of the import program: it is started when it does
// not run. The import program runs exactly when its bus name has an owner (it
// owns the name as its single-instance place).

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

// Starts ProgramPath with "-m" (into the notification area) when Bus shows no
// owner of the import program's name and the file exists. Without a bus the
// program cannot tell, and starts it (its own single-instance check keeps it
// from running twice).
void StartImportIfNotRunning(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start);

// How long a restart waits for the running import program to end.
inline constexpr int ImportQuitTimeoutMs = 30000;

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

// Starts a program with QProcess::startDetached.
bool StartDetachedProgram(const QString& program, const QStringList& arguments);
