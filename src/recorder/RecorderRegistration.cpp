/*
 * Scans the command line for the two switches, then either deletes the service file or creates its
 * folder and writes it in one atomic replace; any exception becomes a line on stderr and exit code
 * 1.
 */
#include "RecorderRegistration.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace
{

// Strips every leading dash or slash, so "--RegServer" or "/regserver" match; the size check needs
// at least one stripped, so a bare "regserver" is no switch.
bool isSwitch(const QString& argument, const QString& name)
{
    QString a = argument;
    while (a.startsWith(u'-') || a.startsWith(u'/'))
        a.remove(0, 1);
    return a.compare(name, Qt::CaseInsensitive) == 0 && a.size() < argument.size();
}

} // namespace

QString UserServiceFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/dbus-1/services/") +
           RecorderBusName + QStringLiteral(".service");
}

QByteArray ServiceFileText(const QString& program)
{
    return "[D-BUS Service]\nName=" + RecorderBusName.toUtf8() + "\nExec=" + program.toUtf8() + "\n";
}

std::optional<int> HandleServerSwitches(const QStringList& arguments, const QString& program)
{
    bool doRegister = false;
    bool doUnregister = false;
    // Argument 0 is the program itself and is skipped.
    for (const QString& a : arguments.mid(1)) {
        doRegister = doRegister || isSwitch(a, QStringLiteral("regserver"));
        doUnregister = doUnregister || isSwitch(a, QStringLiteral("unregserver"));
    }
    if (!doRegister && !doUnregister)
        return std::nullopt;
    const QString file = UserServiceFilePath();
    try {
        // With both switches given, removal wins.
        if (doUnregister) {
            QFile service(file);
            // A file that is already gone counts as success.
            if (service.exists() && !service.remove())
                RaiseFileError(0, FileAction::Delete, file, service.errorString());
        } else {
            const QString folder = QFileInfo(file).absolutePath();
            if (!QDir().mkpath(folder))
                RaiseFileError(0, FileAction::CreateFolder, folder);
            // The path is made absolute so the bus can start the program from any working folder.
            ReplaceFileAtomically(file, ServiceFileText(QFileInfo(program).absoluteFilePath()));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
