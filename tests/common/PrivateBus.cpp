/*
 * Starts dbus-daemon with a configuration written into its own temporary folder, and keeps the
 * address the daemon prints as the mark that it runs. Any failed start step leaves FAddress empty.
 * Connect opens named connections and remembers them. The destructor closes those connections
 * before stopping the daemon. ProgramEnvironment gives child programs this bus and a home of the
 * test's choosing.
 */
#include "PrivateBus.h"

#include <QDir>
#include <QFile>

PrivateBus::PrivateBus(const QString& serviceDir)
{
    const QString config = FDir.path() + QStringLiteral("/bus.conf");
    QFile f(config);
    // Without a configuration file no daemon starts, and IsRunning stays false.
    if (!f.open(QIODevice::WriteOnly))
        return;
    // The policy lets any client send to and own any name and eavesdrop. The daemon listens on a
    // unix socket under /tmp with EXTERNAL authentication.
    f.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>");
    if (!serviceDir.isEmpty())
        f.write("<servicedir>" + serviceDir.toHtmlEscaped().toUtf8() +
                "</servicedir><limit name=\"service_start_timeout\">10000</limit>");
    f.write("</busconfig>\n");
    f.close();
    FDaemon.setProgram(QStringLiteral("dbus-daemon"));
    FDaemon.setArguments(
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    FDaemon.setProcessChannelMode(QProcess::SeparateChannels);
    FDaemon.start();
    if (!FDaemon.waitForStarted(5000))
        return;
    // The daemon prints its address once it listens.
    while (!FDaemon.canReadLine() && FDaemon.waitForReadyRead(5000)) {
    }
    // When no line came in time, this reads nothing, and the bus counts as not running.
    FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : FConnections)
        QDBusConnection::disconnectFromBus(name);
    if (FDaemon.state() != QProcess::NotRunning) {
        // Asks the daemon to stop with SIGTERM, and kills it after five seconds without an exit.
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(5000))
            FDaemon.kill();
        FDaemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::Connect(const QString& name)
{
    FConnections << name;
    // Qt hands back the existing connection when the name is already in use, so each name should
    // be unique.
    return QDBusConnection::connectToBus(FAddress, name);
}

QProcessEnvironment PrivateBus::ProgramEnvironment(const QString& home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    const QString runtime = home + QStringLiteral("/run");
    QDir().mkpath(runtime);
    // The runtime folder is limited to its owner, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}
