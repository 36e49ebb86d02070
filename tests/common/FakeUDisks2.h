#pragma once
// A fake UDisks2 on a test's private bus: answers Filesystem.Mount for the
// block devices of a FakeSystemTree by making a folder and adding it to the
// fake mount table. It runs in a thread of its own, so that the code under
// test may make blocking calls to it from the test's thread.

#include "FakeSystemTree.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

class FakeUDisks2Filesystem : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Filesystem")

public:
    explicit FakeUDisks2Filesystem(FakeSystemTree& tree);

    struct Failure {
        QString errorName;
        QString message;
        bool mountAnyway = false; // mounted by "the desktop" at the same moment
    };

    void SetFailure(const QString& device, const Failure& failure);
    QStringList MountedDevices() const;

public Q_SLOTS:
    QString Mount(const QVariantMap& options);

private:
    FakeSystemTree& FTree;
    QTemporaryDir FMountRoot;
    mutable QMutex FMutex;
    QHash<QString, Failure> FFailures;
    QStringList FMounted;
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
