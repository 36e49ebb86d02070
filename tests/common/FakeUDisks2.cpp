#include "FakeUDisks2.h"

#include "shared/devices/RemovableMedia.h"

#include <QDBusMessage>
#include <QDir>
#include <QMutexLocker>

FakeUDisks2Filesystem::FakeUDisks2Filesystem(FakeSystemTree& tree) : FTree(tree) {}

void FakeUDisks2Filesystem::SetFailure(const QString& device, const Failure& failure)
{
    QMutexLocker lock(&FMutex);
    FFailures.insert(device, failure);
}

QStringList FakeUDisks2Filesystem::MountedDevices() const
{
    QMutexLocker lock(&FMutex);
    return FMounted;
}

QString FakeUDisks2Filesystem::Mount(const QVariantMap&)
{
    const QString device = message().path().section('/', -1);
    QMutexLocker lock(&FMutex);
    const QString mountPoint = FMountRoot.path() + "/" + device;
    if (FFailures.contains(device)) {
        const Failure f = FFailures.value(device);
        if (f.mountAnyway) {
            QDir().mkpath(mountPoint);
            FTree.Mount(device, mountPoint);
        }
        sendErrorReply(f.errorName, f.message);
        return {};
    }
    QDir().mkpath(mountPoint);
    FTree.Mount(device, mountPoint);
    FMounted << device;
    return mountPoint;
}

FakeUDisks2::FakeUDisks2(const QString& busAddress, FakeSystemTree& tree, const QStringList& devices)
    : FObject(new FakeUDisks2Filesystem(tree)), FConnectionName(QStringLiteral("fake-udisks2"))
{
    FObject->moveToThread(&FThread);
    FThread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, FConnectionName);
    bool ok = bus.isConnected();
    for (const QString& d : devices)
        ok = ok &&
             bus.registerObject(SystemRemovableMedia::UDisksObjectPath(d), FObject, QDBusConnection::ExportAllSlots);
    FRegistered = ok && bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
}

FakeUDisks2::~FakeUDisks2()
{
    QDBusConnection::disconnectFromBus(FConnectionName);
    FThread.quit();
    FThread.wait();
    delete FObject;
}
