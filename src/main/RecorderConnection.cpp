#include "main/RecorderConnection.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDomDocument>

bool IntrospectionHasInterface(const QString& xml, const QString& interfaceName)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return false;
    const QDomNodeList interfaces = document.documentElement().elementsByTagName(QStringLiteral("interface"));
    for (int i = 0; i < interfaces.size(); ++i)
        if (interfaces.at(i).toElement().attribute(QStringLiteral("name")) == interfaceName)
            return true;
    return false;
}

RecorderState DBusRecorderConnection::Connect()
{
    if (!FBus.isConnected() || !FBus.interface())
        return RecorderState::ClassNotRegistered;
    // The bus refuses to start a name it has no service file for, even when
    // the name has an owner: ask for an owner first.
    QDBusConnectionInterface* bus = FBus.interface();
    if (!bus->isServiceRegistered(RecorderBusName).value() && !bus->startService(RecorderBusName).isValid())
        return RecorderState::ClassNotRegistered;
    const QDBusMessage introspect = QDBusMessage::createMethodCall(
        RecorderBusName, RecorderObjectPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect"));
    const QDBusMessage reply = FBus.call(introspect);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return RecorderState::NoRecorderServer2;
    return IntrospectionHasInterface(reply.arguments().constFirst().toString(), RecorderServer2Interface)
               ? RecorderState::Ready
               : RecorderState::NoRecorderServer2;
}
