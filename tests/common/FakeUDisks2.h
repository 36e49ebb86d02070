#pragma once
// A fake UDisks2 on a test's private bus, for the block devices of a
// FakeSystemTree: Filesystem.Mount makes a folder and adds it to the fake
// mount table, Filesystem.Unmount takes the device's mount out of it,
// Block.Format records the file system type and label it was given, and the
// Block properties IdType and IdLabel answer what the test set. Each call may
// be made to fail with a D-Bus error. It runs in a thread of its own, so
// that the code under test may make blocking calls to it from the test's
// thread.

#include "FakeSystemTree.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

class FakeUDisks2Filesystem : public QDBusVirtualObject
{
    Q_OBJECT

public:
    FakeUDisks2Filesystem(FakeSystemTree& tree, const QStringList& devices);

    struct Failure {
        QString errorName;
        QString message;
        bool mountAnyway = false;                 // mounted by "the desktop" at the same moment
        QString method = QStringLiteral("Mount"); // "Mount", "Unmount", "Format" or "Get"
    };

    void SetFailure(const QString& device, const Failure& failure);
    // What Block.IdType and Block.IdLabel answer ("vfat" and "" unless set).
    void SetVolume(const QString& device, const QString& type, const QString& label);
    QStringList MountedDevices() const;
    // Every call answered, in order: "Mount sdb1", "Unmount sdb1",
    // "Format sdb1 vfat LABEL" (type and the "label" option), "Get sdb1 IdType".
    QStringList Calls() const;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    QVariant Answer(const QString& device, const QDBusMessage& message, QString& errorName, QString& errorText);

    FakeSystemTree& FTree;
    const QStringList FDevices;
    QTemporaryDir FMountRoot;
    mutable QMutex FMutex;
    QHash<QString, Failure> FFailures; // by device + " " + method
    QHash<QString, QPair<QString, QString>> FVolumes;
    QStringList FMounted;
    QStringList FCalls;
};

class FakeUDisks2
{
public:
    // Registers the fake as org.freedesktop.UDisks2 with one object per
    // given block device.
    FakeUDisks2(const QString& busAddress, FakeSystemTree& tree, const QStringList& devices);
    ~FakeUDisks2();

    bool IsRegistered() const { return FRegistered; }
    FakeUDisks2Filesystem& Filesystem() { return *FObject; }

private:
    QThread FThread;
    FakeUDisks2Filesystem* FObject;
    QString FConnectionName;
    bool FRegistered = false;
};
