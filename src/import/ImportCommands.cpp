/*
 * Exposes the import's commands on a D-Bus connection. The adaptor is attached in the constructor,
 * Register remembers the bus for unregistering on destruction, and each slot defers its command
 * through the event loop.
 */
#include "ImportCommands.h"

#include "commands_adaptor.h"

ImportCommands::ImportCommands(QObject* parent) : QObject(parent), FBus(QString())
{
    new CommandsAdaptor(this);
}

ImportCommands::~ImportCommands()
{
    if (FRegistered)
        FBus.unregisterObject(ObjectPath);
}

bool ImportCommands::Register(QDBusConnection bus)
{
    if (!bus.isConnected() || !bus.registerObject(ObjectPath, this))
        return false;
    FBus = bus;
    FRegistered = true;
    return true;
}

void ImportCommands::queue(Command command)
{
    QMetaObject::invokeMethod(
        this, [this, command] { Q_EMIT CommandReceived(command); }, Qt::QueuedConnection);
}
