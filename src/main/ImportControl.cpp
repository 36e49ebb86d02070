#include "main/ImportControl.h"

#include "shared/base/Paths.h"

#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>

QString ImportProgramPath()
{
    return GetProgramFolder() + QStringLiteral("ZlvImport");
}

void StartImportIfNotRunning(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start)
{
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(ImportBusName).value())
        return;
    if (QFileInfo(programPath).isFile())
        start(programPath, {QStringLiteral("-m")});
}

bool StartDetachedProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}
