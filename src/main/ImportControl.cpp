#include "main/ImportControl.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/lang/MessageText.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace
{

bool importRuns(const QDBusConnection& bus)
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(ImportBusName).value();
}

} // namespace

QString ImportProgramPath()
{
    return GetProgramFolder() + QStringLiteral("ZlvImport");
}

void StartImportIfNotRunning(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start)
{
    if (importRuns(bus))
        return;
    if (QFileInfo(programPath).isFile())
        start(programPath, {QStringLiteral("-m")});
}

bool StartDetachedProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

void RestartImport(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start, int timeoutMs)
{
    if (importRuns(bus)) {
        // Watched before the call, so that an exit right after it is seen.
        QDBusServiceWatcher watcher(ImportBusName, bus, QDBusServiceWatcher::WatchForUnregistration);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QDBusMessage quit = QDBusMessage::createMethodCall(
            ImportBusName, ImportObjectPath, QStringLiteral("org.varnholt.ZlvImport.Commands"), QStringLiteral("Quit"));
        quit.setAutoStartService(false);
        if (!QDBusConnection(bus).send(quit))
            throw ZelvorError(QStringLiteral("Cannot send Quit to the import program"));
        limit.start(timeoutMs);
        if (importRuns(bus))
            loop.exec();
        if (importRuns(bus))
            throw ZelvorError(QStringLiteral("The import program did not end"));
    }
    if (QFileInfo(programPath).isFile())
        start(programPath, {QStringLiteral("-m")});
}

void RestartZlvImport(ProgramContext& context, const std::function<void()>& restart)
{
    try {
        ShowMessage(context.Prompts(), MessageText(context.Texts(), QStringLiteral("RestartImportWillBeDoneText"),
                                                   QStringLiteral("The import program will be restarted")));
        restart();
    } catch (const std::exception& e) {
        context.WriteLog(QStringLiteral("Exception in RestartZlvImport: ") + ExceptionLogText(e));
        ShowError(context.Prompts(),
                  MessageText(context.Texts(), QStringLiteral("RestartImportFailedText"),
                              QStringLiteral("Cannot restart the import program: %s"), {context.UserText(e)}));
    }
}
