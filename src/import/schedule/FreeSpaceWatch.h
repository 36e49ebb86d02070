#pragma once
// The free-space watch of the import program: while books wait to be
// imported, every file system that holds an enabled storage is measured
// (statvfs, which also answers for network mounts, where no change
// notification exists) at a steady interval in a thread of its own, and by
// the engine before each file it writes. The librarian hears once each time a
// file system falls below what the queue still needs there plus its reserve;
// the engine pauses before a file that would eat into the reserve, which is
// told each time, and the watch says when there is room again.
//
// A storage's file system is its mount point in the core's mount table (the
// longest mount point that is the folder or one of its parents), so two
// storages on one disk share one monitor and one threshold.

#include "shared/catalogue/Storage.h"
#include "shared/devices/MountTable.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Database;

// Bytes an unfailed import task still has to write into its storage.
struct PendingImport {
    QString StorageFolder; // BasePath as the queue keeps it
    qint64 Bytes = 0;
};

// Every unfailed import task of the queue, local or FTP (exports write into
// no storage): its BookSize less the Progress already written.
QList<PendingImport> ReadPendingImports(Database& queue);

// The mount point of the file system that holds Path (an existing path with
// its links resolved first); "" when the table has none.
QString VolumeOf(const MountTable& mounts, const QString& path);

// PendingBytes: what the pending imports into any storage on the file
// system of StorageFolder still need there.
qint64 PendingBytes(const QList<PendingImport>& pending, const QString& storageFolder, const MountTable& mounts);
// ReserveBytes: RootReserve for a storage on the root file system (a full
// root stops the whole machine), else 0.
qint64 ReserveBytes(const QString& storageFolder, const MountTable& mounts, qint64 rootReserve);

// Free bytes for an ordinary writer on the file system of Folder; nothing,
// with the errno in Error, when it cannot be read.
using FreeBytesReader = std::function<std::optional<qint64>(const QString& folder, int& error)>;
std::optional<qint64> StatvfsFreeBytes(const QString& folder, int& error);

// The thread of one monitor: calls Check at once when woken and every
// IntervalMs else, until it is ended. Ending waits for a check under way.
class TFileMonitor : public QThread
{
    Q_OBJECT
public:
    TFileMonitor(std::function<void()> check, int intervalMs);
    ~TFileMonitor() override;
    void Wake();
    void Terminate();

protected:
    void run() override;

private:
    std::function<void()> FCheck;
    const int FIntervalMs;
    QMutex FLock;
    QWaitCondition FWake;
    bool FWoken = false;
    bool FTerminated = false;
};

// One watched file system: the storages on it, in list order, and the free
// bytes below which the librarian is told.
struct TFreeSpaceMonitor {
    QString Volume;
    QStringList Storages;
    qint64 Threshold = 0;
    qint64 Reserve = 0;
    std::unique_ptr<TFileMonitor> Thread;
};

// The machine's parts the watch reads; tests give fakes.
struct FreeSpaceWatchEnvironment {
    std::function<MountTable()> Mounts = [] { return MountTable::Load(); };
    FreeBytesReader FreeBytes = StatvfsFreeBytes;
    int IntervalMs = 30000;
};

class FreeSpaceWatch : public QObject
{
    Q_OBJECT
public:
    using Environment = FreeSpaceWatchEnvironment;

    explicit FreeSpaceWatch(Environment environment = Environment(), QObject* parent = nullptr);
    ~FreeSpaceWatch() override;

    // Frees the monitors, then makes one per file system of the enabled
    // storages, with the threshold PendingBytes + ReserveBytes, and checks
    // each at once in the calling thread. Whether a file system is below its
    // threshold carries over, so a restart repeats no message.
    void RestartFreeSpaceWatch(const StorageList& storages, const QList<PendingImport>& pending, qint64 rootReserve);
    void FreeFreeSpaceMonitors();

    const std::vector<std::unique_ptr<TFreeSpaceMonitor>>& Monitors() const { return FMonitors; }

    // The engine's question before it writes Bytes into StorageFolder (any
    // thread): false when the file would leave less free space than the
    // file system's reserve. Counts the bytes it lets through, so a
    // threshold set before the task is not crossed by the task's own files.
    // A storage the watch does not know, or free space that cannot be read,
    // lets the file through: its write then fails on its own.
    bool MayWrite(const QString& storageFolder, qint64 bytes);

    // Measures the file system of a monitor now (the monitor's thread runs
    // it; tests call it).
    void Check(const QString& volume);

Q_SIGNALS:
    // A file system fell below its threshold (once per crossing); the
    // storages on it, in list order.
    void LowFreeSpace(const QStringList& storageFolders);
    // The engine was refused a file for want of room (each time it asks):
    // its run pauses. The storages of that file system, in list order.
    void ImportPaused(const QStringList& storageFolders);
    // The free space of a file system a paused run waits for is there.
    void SpaceForResume();
    // The free space of a watched storage cannot be read (once per error).
    void FreeSpaceError(const QString& storageFolder, int error);

private:
    struct VolumeState {
        QString Folder; // where it is measured: its first storage
        QStringList Storages;
        qint64 Threshold = 0;
        qint64 Reserve = 0;
        qint64 Written = 0; // let through by MayWrite since the restart
        qint64 ResumeNeed = 0;
        bool Low = false;
        bool Watched = false;
        int LastError = 0;
    };

    Environment FEnvironment;
    std::vector<std::unique_ptr<TFreeSpaceMonitor>> FMonitors;
    mutable QMutex FLock;
    QHash<QString, VolumeState> FVolumes;   // by mount point; kept over restarts
    QHash<QString, QString> FStorageVolume; // storage folder -> mount point
};
