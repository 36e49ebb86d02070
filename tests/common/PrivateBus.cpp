#include "PrivateBus.h"

#include <QFile>

PrivateBus::PrivateBus(const QString& serviceDir)
{
    const QString config = FDir.path() + QStringLiteral("/bus.conf");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return;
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
    FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : FConnections)
        QDBusConnection::disconnectFromBus(name);
    if (FDaemon.state() != QProcess::NotRunning) {
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(5000))
            FDaemon.kill();
        FDaemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::Connect(const QString& name)
{
    FConnections << name;
    return QDBusConnection::connectToBus(FAddress, name);
}
