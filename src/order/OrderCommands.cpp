/*
 * Exposes OrderNow on the session bus through the generated adaptor and calls it from a second
 * start through the generated interface. The registered object turns each call into an
 * OrderRequested signal.
 */
#include "order/OrderCommands.h"

#include "order_adaptor.h"
#include "order_interface.h"

#include <QTimer>

OrderCommands::OrderCommands(QObject* parent) : QObject(parent)
{
    // The adaptor is a child of this object and exports its slots on whatever path it is
    // registered under.
    new OrderCommandsAdaptor(this);
}

OrderCommands::~OrderCommands()
{
    if (FRegistered)
        FBus.unregisterObject(ObjectPath);
}

bool OrderCommands::Register(const QDBusConnection& bus)
{
    FBus = bus;
    // The flag stays false on a disconnected bus or a refused path, so the destructor unregisters
    // only what this object registered.
    FRegistered = FBus.isConnected() && FBus.registerObject(ObjectPath, this);
    return FRegistered;
}

void OrderCommands::OrderNow()
{
    QTimer::singleShot(0, this, [this] { Q_EMIT OrderRequested(); });
}

bool RequestOrderPass(const QDBusConnection& bus, const QString& busName, QString* error, int timeoutMs)
{
    if (!bus.isConnected()) {
        if (error)
            *error = QStringLiteral("no session bus");
        return false;
    }
    OrgVarnholtZlvOrderCommandsInterface running(busName, OrderCommands::ObjectPath, bus);
    running.setTimeout(timeoutMs);
    QDBusPendingReply<> reply = running.OrderNow();
    // This blocks until the reply, an error or the timeout (5000 ms by default), which comes back
    // as an error.
    reply.waitForFinished();
    if (reply.isError()) {
        if (error)
            *error = reply.error().message();
        return false;
    }
    return true;
}
