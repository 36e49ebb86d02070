/*
 * Finds, starts, commands and restarts the import program through the bus. Whether it runs is read
 * anew each time from whether ImportBusName has an owner. Starting goes through the injected
 * ProgramStarter with "-m". The waits run a local event loop that ends on the bus watcher's signal
 * or on a timer. Commands go through the generated proxy at ImportObjectPath. A restart sends
 * Quit, waits for the name to be freed, then starts the program again.
 */
#include "main/ImportControl.h"

#include "import_commands_interface.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/lang/MessageText.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace
{

const QStringList ImportArguments = {QStringLiteral("-m")};

bool importRuns(const QDBusConnection& bus)
{
    // A disconnected bus, a missing bus interface or a failed query all count as not running.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(ImportBusName).value();
}

// Waits until the import program's name is owned (Owned) or free, at most
// TimeoutMs; returns whether it came so.
bool waitForImportName(const QDBusConnection& bus, bool owned, int timeoutMs)
{
    // Watched before the look: a change after the look is signalled.
    QDBusServiceWatcher watcher(ImportBusName, bus,
                                owned ? QDBusServiceWatcher::WatchForRegistration
                                      : QDBusServiceWatcher::WatchForUnregistration);
    // When the name is already in the wanted state, there is nothing to wait for.
    if (importRuns(bus) == owned)
        return true;
    QEventLoop loop;
    QObject::connect(&watcher,
                     owned ? &QDBusServiceWatcher::serviceRegistered : &QDBusServiceWatcher::serviceUnregistered, &loop,
                     &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The timer bounds the wait: the loop ends at the latest after timeoutMs, for example 30 s
    // with ImportStartTimeoutMs.
    limit.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The state is checked again rather than assumed from how the loop ended, because the loop
    // also ends on the timeout.
    return importRuns(bus) == owned;
}

OrgVarnholtZlvImportCommandsInterface importProxy(const QDBusConnection& bus)
{
    return OrgVarnholtZlvImportCommandsInterface(ImportBusName, ImportObjectPath, bus);
}

} // namespace

QString ImportProgramPath()
{
    // The program name is appended directly to the folder text; no separator is added here.
    return GetProgramFolder() + QStringLiteral("ZlvImport");
}

bool StartProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

void StartImportIfNotRunning(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start)
{
    if (importRuns(bus))
        return;
    // A missing file starts nothing and reports nothing.
    if (QFileInfo(programPath).isFile())
        start(programPath, ImportArguments);
}

bool EnsureImportRunning(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start,
                         int timeoutMs)
{
    if (importRuns(bus))
        return true;
    // The starter is not called for a missing file, and a failed start returns false without
    // waiting.
    if (!QFileInfo(programPath).isFile() || !start(programPath, ImportArguments))
        return false;
    // Without a bus connection the started program's name cannot be watched, so the result is
    // false even though it was started.
    return bus.isConnected() && waitForImportName(bus, true, timeoutMs);
}

void SendImportCommand(const QDBusConnection& bus, ImportCommand command)
{
    // None returns here, so the switch's None case is never reached on this path.
    if (command == ImportCommand::None || !importRuns(bus))
        return;
    auto proxy = importProxy(bus);
    switch (command) {
    case ImportCommand::None:
        break;
    case ImportCommand::ImportXmlList:
        proxy.ImportXmlList();
        break;
    case ImportCommand::ImportFolder:
        proxy.ImportFolder();
        break;
    case ImportCommand::ImportPlaylist:
        proxy.ImportPlaylist();
        break;
    case ImportCommand::ImportFileList:
        proxy.ImportFileList();
        break;
    case ImportCommand::ImportFtp:
        proxy.ImportFtp();
        break;
    case ImportCommand::ReloadQueue:
        proxy.ReloadQueue();
        break;
    }
}

void CommandImportProgram(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start,
                          ImportCommand command, int timeoutMs)
{
    // The result is not needed: SendImportCommand checks again and sends nothing when the program
    // still does not run.
    EnsureImportRunning(bus, programPath, start, timeoutMs);
    SendImportCommand(bus, command);
}

void RestartImport(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start, int timeoutMs)
{
    if (importRuns(bus)) {
        // Quit is sent without waiting for its reply; the wait is on the name being freed instead.
        importProxy(bus).Quit();
        if (!waitForImportName(bus, false, timeoutMs))
            throw ZelvorError(
                QStringLiteral("The import program did not end within %1 seconds").arg(timeoutMs / 1000.0));
    }
    // This start also happens when no import program was running before.
    if (QFileInfo(programPath).isFile())
        start(programPath, ImportArguments);
}

void RestartZlvImport(ProgramContext& context, const std::function<void()>& restart)
{
    try {
        ShowMessage(context.Prompts(), MessageText(context.Texts(), QStringLiteral("RestartImportWillBeDoneText"),
                                                   QStringLiteral("The import program will be restarted")));
        // The notice comes before the restart, which may block for the whole quit wait.
        restart();
    } catch (const std::exception& e) {
        context.WriteLog(QStringLiteral("Exception in RestartZlvImport: ") + ExceptionLogText(e));
        ShowError(context.Prompts(),
                  MessageText(context.Texts(), QStringLiteral("RestartImportFailedText"),
                              QStringLiteral("Cannot restart the import program: %s"), {context.UserText(e)}));
    }
}
