/*
 * Measures free space for each file system that holds an enabled storage and warns before imports
 * fill it. RestartFreeSpaceWatch maps storages to mount points, sums the queue's pending bytes per
 * file system into a threshold, and starts one TFileMonitor thread per file system, each calling
 * Check. FVolumes and FStorageVolume are shared under FLock by those threads and by the engine's
 * thread, which calls MayWrite before each file. MayWrite records the bytes it lets through and,
 * on refusal, the room a paused run needs; Check clears that need and emits SpaceForResume. Every
 * signal is emitted after FLock is released.
 */
#include "import/schedule/FreeSpaceWatch.h"

#include "shared/db/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <sys/statvfs.h>

namespace
{

// Storage folders are compared without their trailing "/", as everywhere.
QString storageKey(const QString& folder)
{
    // cleanPath drops a trailing "/", so "/srv/books/" and "/srv/books" give one key. An empty
    // folder cleans to "", and the folder itself is returned.
    QString key = QDir::cleanPath(folder);
    return key.isEmpty() ? folder : key;
}

} // namespace

QList<PendingImport> ReadPendingImports(Database& queue)
{
    // The folders are summed by file system in C++: a folder name holds "_"
    // and "%" as plain characters, which a LIKE pattern would take as
    // wildcards.
    Statement rows(queue, QStringLiteral("SELECT BasePath, BookSize, Progress FROM Queue WHERE ErrorString IS NULL "
                                         "AND (RecordDirection = 0 OR RecordDirection IS NULL)"));
    QList<PendingImport> pending;
    while (rows.Step())
        pending.append({rows.GetText(0), rows.GetInt64(1) - rows.GetInt64(2)});
    return pending;
}

QString VolumeOf(const MountTable& mounts, const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist, so a storage folder not yet made
    // still maps to a mount through its cleaned path.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const MountEntry* entry = mounts.FindMountFor(canonical.isEmpty() ? QDir::cleanPath(path) : canonical);
    return entry ? entry->mountPoint : QString();
}

qint64 PendingBytes(const QList<PendingImport>& pending, const QString& storageFolder, const MountTable& mounts)
{
    const QString volume = VolumeOf(mounts, storageFolder);
    // A storage folder on no known mount counts no pending bytes, and the threshold then holds
    // only the reserve.
    if (volume.isEmpty())
        return 0;
    QHash<QString, QString> volumes; // a storage folder is looked up once
    qint64 sum = 0;
    for (const PendingImport& task : pending) {
        auto found = volumes.find(task.StorageFolder);
        if (found == volumes.end())
            found = volumes.insert(task.StorageFolder, VolumeOf(mounts, task.StorageFolder));
        if (*found == volume)
            sum += task.Bytes;
    }
    return sum;
}

qint64 ReserveBytes(const QString& storageFolder, const MountTable& mounts, qint64 rootReserve)
{
    // Only an exact "/" mount point gets the reserve. A storage on a separate mount under the root
    // gets 0.
    return VolumeOf(mounts, storageFolder) == QLatin1String("/") ? rootReserve : 0;
}

std::optional<qint64> StatvfsFreeBytes(const QString& folder, int& error)
{
    struct statvfs info {
    };
    // encodeName gives the local 8-bit file name that statvfs expects.
    if (statvfs(QFile::encodeName(folder).constData(), &info) != 0) {
        error = errno;
        return std::nullopt;
    }
    error = 0;
    // Blocks free to an unprivileged writer times the fragment size, multiplied in qint64, e.g.
    // 1000 × 4096 = 4096000 bytes.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

TFileMonitor::TFileMonitor(std::function<void()> check, int intervalMs)
    : FCheck(std::move(check)), FIntervalMs(intervalMs)
{
}

TFileMonitor::~TFileMonitor()
{
    // The thread is told to end and then waited for: a QThread must not be destroyed while run is
    // still going.
    Terminate();
    wait();
}

void TFileMonitor::Wake()
{
    QMutexLocker lock(&FLock);
    // The flag keeps a wake that arrives during a check: the next pass skips the wait and checks
    // again at once.
    FWoken = true;
    FWake.wakeAll();
}

void TFileMonitor::Terminate()
{
    QMutexLocker lock(&FLock);
    FTerminated = true;
    FWake.wakeAll();
}

void TFileMonitor::run()
{
    for (;;) {
        {
            QMutexLocker lock(&FLock);
            // Waits at most the interval, so a timeout, a Wake or a spurious wakeup all lead to
            // the same check.
            if (!FWoken && !FTerminated)
                FWake.wait(&FLock, QDeadlineTimer(FIntervalMs));
            if (FTerminated)
                return;
            // Cleared under the lock before the check, so a Wake during FCheck causes one more
            // check rather than being lost.
            FWoken = false;
        }
        // Run outside the lock, so Wake and Terminate never block on a slow measurement.
        FCheck();
    }
}

FreeSpaceWatch::FreeSpaceWatch(Environment environment, QObject* parent)
    : QObject(parent), FEnvironment(std::move(environment))
{
}

FreeSpaceWatch::~FreeSpaceWatch()
{
    FreeFreeSpaceMonitors();
}

void FreeSpaceWatch::FreeFreeSpaceMonitors()
{
    // The threads end before their file systems are forgotten.
    FMonitors.clear();
    QMutexLocker lock(&FLock);
    FStorageVolume.clear();
    // The states stay in FVolumes, with Low and ResumeNeed, so the next restart can carry them
    // over. Check ignores them while they are unwatched.
    for (VolumeState& state : FVolumes)
        state.Watched = false;
}

void FreeSpaceWatch::RestartFreeSpaceWatch(const StorageList& storages, const QList<PendingImport>& pending,
                                           qint64 rootReserve)
{
    FreeFreeSpaceMonitors();
    const MountTable mounts = FEnvironment.Mounts();
    QStringList order; // file systems in the order of their first storage
    {
        QMutexLocker lock(&FLock);
        for (const Storage& storage : storages) {
            if (!storage.Enabled)
                continue;
            const QString volume = VolumeOf(mounts, storage.Folder);
            if (volume.isEmpty())
                continue;
            FStorageVolume.insert(storageKey(storage.Folder), volume);
            VolumeState& state = FVolumes[volume];
            // Only the first enabled storage on a file system sets its state. Later ones only add
            // their folder, since PendingBytes already sums the whole file system, e.g. /srv/a and
            // /srv/b on /srv share one threshold measured in /srv/a.
            if (!state.Watched) {
                state.Watched = true;
                state.Folder = storage.Folder;
                // Cleared because the state may still hold the list of an earlier restart.
                state.Storages.clear();
                state.Threshold = PendingBytes(pending, storage.Folder, mounts);
                state.Reserve = ReserveBytes(storage.Folder, mounts, rootReserve);
                // E.g. 2 GB pending on the root file system with a 1 GB reserve gives a 3 GB
                // threshold.
                state.Threshold += state.Reserve;
                // The threshold has just been taken from the queue's current Progress, so bytes
                // written before this restart must not count twice.
                state.Written = 0;
                order.append(volume);
            }
            state.Storages.append(storage.Folder);
        }
        // A file system no storage is on any more starts afresh if one
        // comes back.
        for (auto it = FVolumes.begin(); it != FVolumes.end();)
            it = it->Watched ? std::next(it) : FVolumes.erase(it);
    }
    for (const QString& volume : std::as_const(order)) {
        auto monitor = std::make_unique<TFreeSpaceMonitor>();
        {
            QMutexLocker lock(&FLock);
            // Copied under the lock; Check below takes the lock itself, so it must be released
            // first.
            const VolumeState& state = FVolumes.value(volume);
            monitor->Volume = volume;
            monitor->Storages = state.Storages;
            monitor->Threshold = state.Threshold;
            monitor->Reserve = state.Reserve;
        }
        // The first check runs in the calling thread, before the thread exists, so any signal it
        // emits arrives within the restart.
        Check(volume);
        // The lambda holds this, which is valid because FreeFreeSpaceMonitors ends every thread
        // before the watch is destroyed.
        monitor->Thread = std::make_unique<TFileMonitor>([this, volume] { Check(volume); }, FEnvironment.IntervalMs);
        monitor->Thread->start(QThread::LowPriority);
        FMonitors.push_back(std::move(monitor));
    }
}

void FreeSpaceWatch::Check(const QString& volume)
{
    QString folder;
    {
        QMutexLocker lock(&FLock);
        const auto it = FVolumes.constFind(volume);
        if (it == FVolumes.constEnd() || !it->Watched)
            return;
        folder = it->Folder;
    }
    // Outside the lock: a network mount may take its time to answer.
    int error = 0;
    const std::optional<qint64> free = FEnvironment.FreeBytes(folder, error);
    bool crossed = false;
    bool resume = false;
    bool reportError = false;
    QStringList storages;
    {
        QMutexLocker lock(&FLock);
        // Looked up anew because the lock was released during the measurement, and a restart may
        // have dropped the file system meanwhile.
        const auto it = FVolumes.find(volume);
        if (it == FVolumes.end() || !it->Watched)
            return;
        VolumeState& state = *it;
        storages = state.Storages;
        // Reported only when the error differs from the last one, e.g. ENOENT twice gives one
        // message. A successful read resets LastError to 0, so the same error later is told again.
        reportError = !free && state.LastError != error;
        state.LastError = free ? 0 : error;
        if (free) {
            // The task's own files since the restart were in the threshold.
            const bool low = *free + state.Written < state.Threshold;
            // Only a change from not low to low emits. Rising above the threshold clears Low, so a
            // later drop is told again.
            crossed = low && !state.Low;
            state.Low = low;
            if (state.ResumeNeed > 0 && *free >= state.ResumeNeed) {
                state.ResumeNeed = 0;
                resume = true;
            }
        }
    }
    // Emitted after the lock is released, so a directly connected receiver may call MayWrite or a
    // restart without blocking on FLock.
    if (reportError)
        Q_EMIT FreeSpaceError(folder, error);
    if (crossed)
        Q_EMIT LowFreeSpace(storages);
    if (resume)
        Q_EMIT SpaceForResume();
}

bool FreeSpaceWatch::MayWrite(const QString& storageFolder, qint64 bytes)
{
    QString volume;
    {
        QMutexLocker lock(&FLock);
        volume = FStorageVolume.value(storageKey(storageFolder));
    }
    // A storage the watch has not mapped lets the file through.
    if (volume.isEmpty())
        return true;
    int error = 0;
    // Measured in the storage's own folder, not in the folder Check uses for this file system.
    const std::optional<qint64> free = FEnvironment.FreeBytes(storageFolder, error);
    if (!free)
        return true;
    QStringList storages;
    {
        QMutexLocker lock(&FLock);
        const auto it = FVolumes.find(volume);
        if (it == FVolumes.end() || !it->Watched)
            return true;
        VolumeState& state = *it;
        // E.g. free 5 GB, a 1 GB file and a 4.5 GB reserve: 4 < 4.5, so the file is refused and
        // ResumeNeed becomes 5.5 GB. With a reserve of 0, only a file larger than the free space
        // is refused.
        if (*free - bytes >= state.Reserve) {
            state.Written += bytes;
            return true;
        }
        // The run waits until the file fits beside the reserve. The pause
        // tells of the low space too: no second message for this crossing.
        state.ResumeNeed = state.Reserve + bytes;
        // Setting Low here keeps Check from also emitting LowFreeSpace for the same drop.
        state.Low = true;
        storages = state.Storages;
    }
    // Each time: a run started again into a full disk pauses again, and the
    // librarian who started it hears why.
    Q_EMIT ImportPaused(storages);
    return false;
}
