// The free-space watch over a mount table of the test's own and a fake
// statvfs: the bytes the queue still needs on each file system, the reserve,
// one monitor per file system, one message per crossing, the engine's
// question before each file, and the monitor thread's steady measuring.

#include "import/schedule/FreeSpaceWatch.h"

#include "common/MountTableRoot.h"
#include "common/WaitUntil.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace
{

// Root "/" holds /lib; "/mnt/disk" is another file system. "/mnt/disk_2"
// and "/mnt/diskette" are folders of the root: a LIKE "/mnt/disk%" would
// have taken both for the disk.
const QString Mounts = QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                      "2 1 8:17 / /mnt/disk rw - ext4 /dev/sdb1 rw\n");
const QString RootA = QStringLiteral("/lib/a_1/");
const QString RootB = QStringLiteral("/mnt/disk_2/");
const QString DiskC = QStringLiteral("/mnt/disk/store%/");
constexpr qint64 Reserve = 1000;

class FreeSpaceWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        queuePath = dir.path() + "/import.mdb";
        CreateDatabaseFromTemplate(ImportDatabaseFileName, queuePath);
    }

    // BasePath, BookSize, Progress (-1: NULL), error, direction.
    void AddTask(const QString& basePath, qint64 size, qint64 progress, bool failed = false, int direction = 0)
    {
        Database queue(queuePath);
        Statement insert(queue, "INSERT INTO Queue (GUID, BasePath, BookSize, Progress, ErrorString, RecordDirection) "
                                "VALUES (?, ?, ?, ?, ?, ?)");
        insert.Bind(1, QString("{%1}").arg(++rows)).Bind(2, basePath).Bind(3, size);
        progress < 0 ? insert.BindNull(4) : insert.Bind(4, progress);
        failed ? insert.Bind(5, QString("broken")) : insert.BindNull(5);
        insert.Bind(6, direction).Execute();
    }

    QList<PendingImport> Pending()
    {
        Database queue(queuePath);
        return ReadPendingImports(queue);
    }

    FreeSpaceWatch::Environment Fake()
    {
        FreeSpaceWatch::Environment environment;
        environment.Mounts = [this] { return MountTable::Load(mounts.Root()); };
        environment.FreeBytes = [this](const QString& folder, int& error) -> std::optional<qint64> {
            ++measured;
            error = folder.startsWith("/mnt/disk/") ? diskError.load() : 0;
            if (error)
                return std::nullopt;
            return folder.startsWith("/mnt/disk/") ? diskFree.load() : rootFree.load();
        };
        environment.IntervalMs = 3600000;
        return environment;
    }

    static StorageList Storages()
    {
        return {{RootA, "Aye", true}, {DiskC, "Cee", true}, {RootB, "Bee", true}, {"/lib/off/", "Off", false}};
    }

    QTemporaryDir dir;
    QString queuePath;
    MountTableRoot mounts{Mounts};
    int rows = 0;
    std::atomic<qint64> rootFree{1000000};
    std::atomic<qint64> diskFree{1000000};
    std::atomic<int> diskError{0};
    std::atomic<int> measured{0};
};

TEST_F(FreeSpaceWatchTest, PendingBytesCountEveryUnfailedImportOnTheSameFileSystem)
{
    AddTask(RootA, 500, 100);               // 400 left
    AddTask(RootB, 300, -1);                // 300: no progress yet
    AddTask(DiskC, 7000, 0);                // the other disk
    AddTask(RootA, 900, 0, true);           // failed: waits for the librarian
    AddTask("/lib/a_1/", 800, 0, false, 1); // an export writes no storage
    AddTask("/lib/axb/", 50, 0);            // a storage of the root the settings no longer list

    const MountTable table = MountTable::Load(mounts.Root());
    const QList<PendingImport> pending = Pending();
    const struct {
        QString storage;
        qint64 pending;
        qint64 reserve;
    } cases[] = {
        {RootA, 750, Reserve}, {RootB, 750, Reserve},         {"/lib/a_1", 750, Reserve},
        {DiskC, 7000, 0},      {"/mnt/disk/other/", 7000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PendingBytes(pending, c.storage, table), c.pending) << c.storage.toStdString();
        EXPECT_EQ(ReserveBytes(c.storage, table, Reserve), c.reserve) << c.storage.toStdString();
    }
    EXPECT_EQ(VolumeOf(table, RootB), "/");
    EXPECT_EQ(VolumeOf(table, DiskC), "/mnt/disk");
}

TEST_F(FreeSpaceWatchTest, ARestartLeavesOneMonitorPerFileSystem)
{
    AddTask(RootA, 500, 0);
    AddTask(DiskC, 7000, 0);
    FreeSpaceWatch watch(Fake());
    for (int restart = 0; restart < 3; ++restart) {
        watch.RestartFreeSpaceWatch(Storages(), Pending(), Reserve);
        ASSERT_EQ(watch.Monitors().size(), 2u) << restart;
        const TFreeSpaceMonitor& root = *watch.Monitors()[0];
        EXPECT_EQ(root.Volume, "/");
        EXPECT_EQ(root.Storages, QStringList({RootA, RootB})); // the disabled one is not watched
        EXPECT_EQ(root.Threshold, 500 + Reserve);
        const TFreeSpaceMonitor& disk = *watch.Monitors()[1];
        EXPECT_EQ(disk.Volume, "/mnt/disk");
        EXPECT_EQ(disk.Storages, QStringList({DiskC}));
        EXPECT_EQ(disk.Threshold, 7000);
        for (const auto& monitor : watch.Monitors())
            EXPECT_TRUE(monitor->Thread->isRunning());
    }
    watch.FreeFreeSpaceMonitors();
    EXPECT_TRUE(watch.Monitors().empty());
}

TEST_F(FreeSpaceWatchTest, TheLibrarianHearsOncePerCrossing)
{
    AddTask(DiskC, 7000, 0);
    FreeSpaceWatch watch(Fake());
    QSignalSpy low(&watch, &FreeSpaceWatch::LowFreeSpace);
    QSignalSpy errors(&watch, &FreeSpaceWatch::FreeSpaceError);
    const struct {
        qint64 free;
        bool restart;
        int messages;
    } steps[] = {
        {8000, true, 0},  {7001, false, 0}, {6999, false, 1},
        {100, false, 1},  {100, true, 1}, // a restart repeats nothing
        {7000, false, 1}, {6000, false, 2}, {6000, true, 2},
    };
    for (const auto& step : steps) {
        diskFree = step.free;
        if (step.restart)
            watch.RestartFreeSpaceWatch(Storages(), Pending(), Reserve);
        else
            watch.Check("/mnt/disk");
        EXPECT_EQ(low.size(), step.messages) << step.free;
    }
    ASSERT_FALSE(low.isEmpty());
    EXPECT_EQ(low.last()[0].toStringList(), QStringList({DiskC}));

    // An error is told once, not at every measure.
    diskError = 5;
    watch.Check("/mnt/disk");
    watch.Check("/mnt/disk");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][1].toInt(), 5);
}

TEST_F(FreeSpaceWatchTest, TheEnginePausesBeforeAFileThatWouldEatTheReserveAndHearsWhenThereIsRoom)
{
    AddTask(RootA, 5000, 0);
    rootFree = 6000 + Reserve;
    FreeSpaceWatch watch(Fake());
    QSignalSpy low(&watch, &FreeSpaceWatch::LowFreeSpace);
    QSignalSpy paused(&watch, &FreeSpaceWatch::ImportPaused);
    QSignalSpy resume(&watch, &FreeSpaceWatch::SpaceForResume);
    watch.RestartFreeSpaceWatch(Storages(), Pending(), Reserve);

    // The task's own files bring the free space down towards the threshold
    // that counted them: no message.
    for (int file = 0; file < 4; ++file) {
        ASSERT_TRUE(watch.MayWrite(RootA, 1000)) << file;
        rootFree = rootFree - 1000;
        watch.Check("/");
    }
    EXPECT_EQ(low.size(), 0);

    // Someone else fills the disk: 1500 free, the reserve is 1000, the last
    // file needs 1000 (the folder named without its "/" is the same storage).
    // The pause is told, and it tells of the low space: the measurement that
    // follows adds no second message.
    rootFree = 1500;
    EXPECT_FALSE(watch.MayWrite("/lib/a_1", 1000));
    ASSERT_EQ(paused.size(), 1);
    EXPECT_TRUE(paused.at(0).at(0).toStringList().contains(RootA));
    watch.Check("/");
    EXPECT_EQ(low.size(), 0);
    EXPECT_EQ(resume.size(), 0);
    // Started again into the full disk, the run pauses again, and says so.
    EXPECT_FALSE(watch.MayWrite(RootA, 1000));
    EXPECT_EQ(paused.size(), 2);
    EXPECT_EQ(low.size(), 0);

    // Room for the file beside the reserve: the run may go on.
    rootFree = 1999;
    watch.Check("/");
    EXPECT_EQ(resume.size(), 0);
    rootFree = 2000;
    watch.Check("/");
    EXPECT_EQ(resume.size(), 1);
    watch.Check("/");
    EXPECT_EQ(resume.size(), 1);

    // A storage the watch does not know is no reason to pause.
    EXPECT_TRUE(watch.MayWrite("/elsewhere/", 1 << 30));
}

TEST_F(FreeSpaceWatchTest, EachMonitorMeasuresAtItsIntervalInItsOwnThread)
{
    FreeSpaceWatch::Environment environment = Fake();
    environment.IntervalMs = 10;
    FreeSpaceWatch watch(environment);
    // Heard in this thread, as the window hears it.
    int lows = 0;
    QObject::connect(&watch, &FreeSpaceWatch::LowFreeSpace, &watch, [&] { ++lows; });
    watch.RestartFreeSpaceWatch({{DiskC, "Cee", true}}, {{DiskC, 5000}}, Reserve);
    EXPECT_EQ(lows, 0);
    const int before = measured;
    ASSERT_TRUE(WaitUntil([&] { return measured >= before + 3; }, 10000));
    diskFree = 10;
    ASSERT_TRUE(WaitUntil([&] { return lows == 1; }, 10000));
    watch.FreeFreeSpaceMonitors();
    const int after = measured;
    QCoreApplication::processEvents();
    EXPECT_EQ(measured.load(), after);
}

} // namespace
