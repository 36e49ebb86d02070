#include "shared/ipc/SingleInstance.h"

#include "instance_adaptor.h"
#include "instance_interface.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString& busName, const ProgramLog& log, QObject* parent)
    : QObject(parent), FBusName(busName), FLog(log)
{
    new TInstanceAdaptor(this);
}

SingleInstance::~SingleInstance()
{
    if (FUsesBus) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(FBusName);
        bus.unregisterObject(ObjectPath);
    }
}

QString SingleInstance::lockFilePath() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString program = FBusName.section(QLatin1Char('.'), -1);
    return folder + QStringLiteral("/Varnholt-") + program + QStringLiteral(".lock");
}

bool SingleInstance::Acquire()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The object first, then the name: a copy that finds the name owned
        // may call the object at once.
        if (!FRegistered)
            FRegistered = bus.registerObject(ObjectPath, this);
        if (bus.registerService(FBusName)) {
            FUsesBus = true;
            return true;
        }
        // Another copy owns the name. (registerService also fails when the
        // bus refuses us the name for any other reason; then we cannot tell
        // the other copy apart, and ending is the safe choice either way.)
        bus.unregisterObject(ObjectPath);
        FRegistered = false;
        return false;
    }
    // No session bus: the lock file of this user's runtime folder. A lock
    // left by a crashed copy is taken over (QLockFile checks its process).
    FLock = std::make_unique<QLockFile>(lockFilePath());
    FLock->setStaleLockTime(0);
    if (FLock->tryLock(0))
        return true;
    FLock.reset();
    return false;
}

bool SingleInstance::ActivateRunning(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    OrgVarnholtInstanceInterface running(FBusName, ObjectPath, bus);
    running.setTimeout(timeoutMs);
    QDBusPendingReply<> reply = running.Activate();
    reply.waitForFinished();
    if (reply.isError()) {
        FLog.Write(QStringLiteral("Activate: ") + reply.error().message());
        return false;
    }
    return true;
}

void SingleInstance::Activate()
{
    Q_EMIT ActivateRequested();
}
