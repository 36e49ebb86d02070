/*
 * Reaches the recorder program over D-Bus. Connect makes sure its bus name has an owner, asking
 * the bus to start it if needed, then introspects its object to see whether the RecorderServer2
 * interface is offered. The busy-slot query and the job hand-over call the generated proxies, wait
 * for the reply and turn a bus error into ZelvorError. ReconnectRecorder maps Connect's state to
 * success or an exception, and the base class's job call refuses every job.
 */
#include "main/RecorderConnection.h"

#include "recorder_interface.h"
#include "shared/base/Exceptions.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDomDocument>

bool IntrospectionHasInterface(const QString& xml, const QString& interfaceName)
{
    QDomDocument document;
    // Malformed introspection XML counts as not offering the interface.
    if (!document.setContent(xml))
        return false;
    // elementsByTagName searches all descendants, so an interface declared under a nested node
    // also matches.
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
    // A start request that comes back with an invalid reply means the bus could not start the
    // recorder.
    if (!bus->isServiceRegistered(RecorderBusName).value() && !bus->startService(RecorderBusName).isValid())
        return RecorderState::ClassNotRegistered;
    const QDBusMessage introspect = QDBusMessage::createMethodCall(
        RecorderBusName, RecorderObjectPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect"));
    const QDBusMessage reply = FBus.call(introspect);
    // An error reply, or a reply without the XML argument, is reported as an old recorder rather
    // than as an unregistered one.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return RecorderState::NoRecorderServer2;
    return IntrospectionHasInterface(reply.arguments().constFirst().toString(), RecorderServer2Interface)
               ? RecorderState::Ready
               : RecorderState::NoRecorderServer2;
}

void RecorderConnection::AddNewRecording2(const QString&, const QString&, const QString&, const QString&, int)
{
    throw ZelvorError(QStringLiteral("The recorder takes no jobs"));
}

QList<int> ParseSlotNumbers(const QString& text)
{
    QList<int> numbers;
    for (const QString& line : text.split(u'\n')) {
        bool ok = false;
        // Trimming removes the CR of CR LF lines. Lines that are not integers, such as the empty
        // one after a final newline, are skipped: "3\r\n5\r\n" gives [3, 5].
        const int slot = line.trimmed().toInt(&ok);
        if (ok)
            numbers.append(slot);
    }
    return numbers;
}

namespace
{

// A failed cross-process call: the recorder gone, or its error answer.
void ThrowOnError(const QDBusPendingCall& call)
{
    // This covers both a call that did not reach the recorder and an error answer from it.
    if (call.isError())
        throw ZelvorError(call.error().message());
}

} // namespace

QList<int> DBusRecorderConnection::GetBusySlotNumbers()
{
    OrgVarnholtZlvRecorderRecorderServerInterface server(RecorderBusName, RecorderObjectPath, FBus);
    QDBusPendingReply<QString> reply = server.GetBusySlotNumbers();
    // The call blocks here until the recorder answers or the bus times out.
    reply.waitForFinished();
    ThrowOnError(reply);
    return ParseSlotNumbers(reply.value());
}

void DBusRecorderConnection::AddNewRecording2(const QString& bookGuids, const QString& basePaths,
                                              const QString& userGuid, const QString& mountPath, int slotNumber)
{
    OrgVarnholtZlvRecorderRecorderServer2Interface server(RecorderBusName, RecorderObjectPath, FBus);
    QDBusPendingReply<> reply = server.AddNewRecording2(bookGuids, basePaths, userGuid, mountPath, slotNumber);
    reply.waitForFinished();
    ThrowOnError(reply);
}

void ReconnectRecorder(RecorderConnection* recorder)
{
    // A null recorder is not an error; there is nothing to reconnect.
    if (!recorder)
        return;
    switch (recorder->Connect()) {
    case RecorderState::Ready:
        return;
    case RecorderState::NoRecorderServer2:
        throw ZelvorError(QStringLiteral("Current ZlvRecorder.exe does not support IRecorderServer2 interface"));
    case RecorderState::ClassNotRegistered:
        // The break leads to the throw after the switch.
        break;
    }
    throw ZelvorError(QStringLiteral("ZlvRecorder.exe class is not registered"));
}
