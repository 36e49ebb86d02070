/*
 * Answers UDisks2 calls for a fixed list of block devices as one D-Bus virtual object.
 * handleMessage keeps only paths below block_devices, and Answer records each known call, applies
 * any scripted failure, then acts on the FakeSystemTree. Mount makes a folder under the object's
 * own temporary root and adds a mount line. Unmount reads the mount table back to find what to
 * remove. FakeUDisks2 moves the object to its own thread, connects under a fixed connection name
 * and registers the object and the service. FMutex guards the recorded state, which the test
 * thread reads while the bus thread answers.
 */
#include "FakeUDisks2.h"

#include "shared/devices/MountTable.h"
#include "shared/devices/RemovableMedia.h"
#include "shared/devices/UsbPorts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QMutexLocker>

namespace
{
const QString BlockDevicesPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices");
const QString FilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString BlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

FakeUDisks2Filesystem::FakeUDisks2Filesystem(FakeSystemTree& tree, const QStringList& devices)
    : FTree(tree), FDevices(devices)
{
}

void FakeUDisks2Filesystem::SetFailure(const QString& device, const Failure& failure)
{
    QMutexLocker lock(&FMutex);
    // The key matches the lookup in Answer. A second failure for the same device and method
    // replaces the first. Failures are never cleared, so every later matching call fails.
    FFailures.insert(device + ' ' + failure.method, failure);
}

void FakeUDisks2Filesystem::SetVolume(const QString& device, const QString& type, const QString& label)
{
    QMutexLocker lock(&FMutex);
    FVolumes.insert(device, {type, label});
}

QStringList FakeUDisks2Filesystem::MountedDevices() const
{
    QMutexLocker lock(&FMutex);
    return FMounted;
}

QStringList FakeUDisks2Filesystem::Calls() const
{
    QMutexLocker lock(&FMutex);
    return FCalls;
}

QString FakeUDisks2Filesystem::introspect(const QString&) const
{
    return {};
}

bool FakeUDisks2Filesystem::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString path = message.path();
    // The last path segment is the device, e.g. "sdb1". Paths of other objects and devices not
    // given at construction return false. Every handled message gets exactly one reply.
    const QString device = path.section('/', -1);
    if (!path.startsWith(BlockDevicesPath + '/') || !FDevices.contains(device))
        return false;
    QString errorName, errorText;
    const QVariant result = Answer(device, message, errorName, errorText);
    // An error wins over a result. A valid result becomes the reply's single value; Unmount and
    // Format get an empty reply.
    if (!errorName.isEmpty())
        connection.send(message.createErrorReply(errorName, errorText));
    else if (result.isValid())
        connection.send(message.createReply(result));
    else
        connection.send(message.createReply());
    return true;
}

QVariant FakeUDisks2Filesystem::Answer(const QString& device, const QDBusMessage& message, QString& errorName,
                                       QString& errorText)
{
    const QString interface = message.interface();
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    QMutexLocker lock(&FMutex);
    // Get appends the property name; Format appends the type and the "label" option.
    QString call = member + ' ' + device;
    if (interface == PropertiesInterface && member == "Get" && args.size() == 2)
        call += ' ' + args[1].toString();
    if (interface == BlockInterface && member == "Format" && args.size() == 2)
        call += ' ' + args[0].toString() + ' ' + qdbus_cast<QVariantMap>(args[1]).value("label").toString();
    const bool known = (interface == FilesystemInterface && (member == "Mount" || member == "Unmount")) ||
                       (interface == BlockInterface && member == "Format") ||
                       (interface == PropertiesInterface && member == "Get");
    // Unknown methods get UnknownMethod and are not recorded in Calls.
    if (!known) {
        errorName = "org.freedesktop.DBus.Error.UnknownMethod";
        errorText = interface + '.' + member;
        return {};
    }
    // Recorded before the failure check, so failed calls also appear in Calls.
    FCalls << call;
    const QString mountPoint = FMountRoot.path() + "/" + device;
    const auto failure = FFailures.constFind(device + ' ' + member);
    if (failure != FFailures.constEnd()) {
        // With mountAnyway the mount line is added but FMounted is not updated, and the error is
        // still returned.
        if (failure->mountAnyway) {
            QDir().mkpath(mountPoint);
            FTree.Mount(device, mountPoint);
        }
        errorName = failure->errorName;
        errorText = failure->message;
        return {};
    }
    if (member == "Get") {
        // Properties.Get answers a variant. Any property other than IdType gets the label.
        const auto volume = FVolumes.value(device, {QStringLiteral("vfat"), QString()});
        return QVariant::fromValue(QDBusVariant(args[1].toString() == "IdType" ? volume.first : volume.second));
    }
    if (member == "Unmount") {
        // Searches the tree's mountinfo by the device's numbers, so mounts added by mountAnyway or
        // directly on the tree are removed too. A device unknown to sysfs or one with no mounts
        // gets NotMounted.
        const auto block = FindBlockDeviceByName(device, FTree.Root());
        const QList<MountEntry> mounts =
            block ? MountsOfDevice(MountTable::Load(FTree.Root()), block->Major, block->Minor) : QList<MountEntry>();
        if (mounts.isEmpty()) {
            errorName = "org.freedesktop.UDisks2.Error.NotMounted";
            errorText = "not mounted";
            return {};
        }
        for (const MountEntry& m : mounts)
            FTree.Unmount(m.mountPoint);
        FMounted.removeAll(device);
        return {};
    }
    if (member == "Format")
        return {};
    // A second Mount adds a second mount line and a second FMounted entry. The reply is the
    // mount-point path.
    QDir().mkpath(mountPoint);
    FTree.Mount(device, mountPoint);
    FMounted << device;
    return mountPoint;
}

FakeUDisks2::FakeUDisks2(const QString& busAddress, FakeSystemTree& tree, const QStringList& devices)
    : FObject(new FakeUDisks2Filesystem(tree, devices)), FConnectionName(QStringLiteral("fake-udisks2"))
{
    FObject->moveToThread(&FThread);
    FThread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, FConnectionName);
    // SubPath lets one registration cover every block_devices/<name> path. The service name is
    // claimed only after the object registers, and FRegistered is false if any step fails.
    const bool ok = bus.isConnected() && bus.registerVirtualObject(BlockDevicesPath, FObject, QDBusConnection::SubPath);
    FRegistered = ok && bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
}

FakeUDisks2::~FakeUDisks2()
{
    // Disconnecting first stops new calls arriving; the thread must end before the object it runs
    // is deleted.
    QDBusConnection::disconnectFromBus(FConnectionName);
    FThread.quit();
    FThread.wait();
    delete FObject;
}
