// The byte work under every import task: progress arithmetic, the block copy,
// the copy from the first MPEG frame, targets that appear only whole, and the
// running number a resumed task goes on with.

#include "import/ImportStreams.h"

#include "cards/Mp3Fixture.h"
#include "shared/base/FileSystem.h"
#include "shared/base/SilentAbort.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace
{

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(ImportProgressTest, BytesGrowByTheDifferenceAndAZeroStartsAFile)
{
    struct Case {
        qint64 start;
        QList<qint64> reports;
        qint64 done;
    };
    const QList<Case> cases = {
        {0, {0, 100, 250}, 250},
        {1000, {0, 40, 0, 10, 30}, 1070}, // a resumed task goes on from its stored bytes
        {0, {0, 61440, 0, 61440, 70000}, 131440},
    };
    for (const Case& c : cases) {
        ImportProgress progress(5000, c.start);
        for (qint64 r : c.reports)
            progress.Report(r);
        EXPECT_EQ(progress.DoneBytes(), c.done);
        EXPECT_EQ(progress.TaskSize(), 5000);
    }

    // A file recorded as written keeps its bytes; one cut short gives them back.
    ImportProgress progress(5000, 0);
    progress.Report(0);
    progress.Report(300);
    progress.EndFile();
    progress.DropFile();
    EXPECT_EQ(progress.DoneBytes(), 300);
    progress.Report(0);
    progress.Report(120);
    progress.DropFile();
    EXPECT_EQ(progress.DoneBytes(), 300);
}

TEST(CopyStreamPartTest, CopiesInBlocksAndReportsTheTargetsPosition)
{
    QByteArray data(200000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    source.seek(1234); // count 0 copies from the start whatever the position
    QByteArray copied;
    QBuffer target(&copied);
    target.open(QIODevice::WriteOnly);
    QList<qint64> reports;
    CopyStreamPart(source, target, 0, [&](qint64 done) { reports.append(done); });
    EXPECT_EQ(copied, data);
    ASSERT_GE(reports.size(), 2);
    EXPECT_EQ(reports.first(), 0);
    EXPECT_EQ(reports.last(), data.size());
    for (int i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i] - reports[i - 1], CopyStreamBlockSize);

    // A part from the source's position.
    source.seek(100);
    QByteArray part;
    QBuffer partTarget(&part);
    partTarget.open(QIODevice::WriteOnly);
    CopyStreamPart(source, partTarget, 1000);
    EXPECT_EQ(part, data.mid(100, 1000));
}

TEST(CopyStreamPartTest, ASourceThatEndsEarlyAndAnAbortRaise)
{
    QByteArray data(1000, 'x');
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    QByteArray copied;
    QBuffer target(&copied);
    target.open(QIODevice::WriteOnly);
    EXPECT_THROW(CopyStreamPart(source, target, 5000), ZelvorError);

    source.seek(0);
    EXPECT_THROW(CopyStreamPart(source, target, 0,
                                [](qint64 done) {
                                    if (done > 0)
                                        Abort();
                                }),
                 EAbort);
}

// The kernel copies within one file system; between two (tmpfs and a disk
// here) it may refuse, and the copy goes through a buffer: both give the
// same bytes and the same reports.
class CopyFromFirstFrameTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(CopyFromFirstFrameTest, DropsWhatComesBeforeTheFirstFrame)
{
    QTemporaryDir dir;
    const QString sourceFolder = *GetParam() ? QString::fromUtf8(GetParam()) : dir.path();
    if (!QFileInfo(sourceFolder).isDir())
        GTEST_SKIP() << "no " << GetParam();
    QTemporaryDir sources(sourceFolder + "/copy-XXXXXX");
    const QByteArray audio = RecordingFormatMp3(1.0);
    const QByteArray tagged = Id3v2Tag(3000) + QByteArray(500, '\0') + audio;
    WriteBytes(sources.path() + "/a.mp3", tagged);
    const FileHandle target = FileHandle::Open(dir.path() + "/a.out", O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_TRUE(target.valid());
    ASSERT_TRUE(WriteAll(target.get(), "head"));
    QList<qint64> reports;
    EXPECT_EQ(CopyFromFirstFrame(sources.path() + "/a.mp3", target.get(), [&](qint64 at) { reports.append(at); }),
              audio.size());
    EXPECT_EQ(ReadBytes(dir.path() + "/a.out"), "head" + audio);
    // The kernel may copy less than a block at a time; never more.
    ASSERT_GE(reports.size(), 2);
    EXPECT_EQ(reports.first(), 4);
    EXPECT_EQ(reports.last(), 4 + audio.size());
    for (qsizetype i = 1; i < reports.size(); ++i)
        EXPECT_TRUE(reports[i] > reports[i - 1] && reports[i] - reports[i - 1] <= KernelCopyBlockSize) << i;

    // No frame within the search limit: refused, nothing written.
    WriteBytes(sources.path() + "/b.mp3", QByteArray(20000, '\x11') + audio);
    const FileHandle none = FileHandle::Open(dir.path() + "/b.out", O_WRONLY | O_CREAT | O_EXCL);
    try {
        CopyFromFirstFrame(sources.path() + "/b.mp3", none.get());
        FAIL() << "no frame within the limit";
    } catch (const ZelvorError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid MP3 file!"));
    }
    EXPECT_EQ(QFileInfo(dir.path() + "/b.out").size(), 0);
}

INSTANTIATE_TEST_SUITE_P(SourceFolders, CopyFromFirstFrameTest, ::testing::Values("", "/dev/shm"));

TEST(WriteTargetFileTest, TheTargetAppearsOnlyWhole)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/0001.mp3";
    WriteTargetFile(target, [&](const QString& temp) {
        EXPECT_NE(temp, target);
        EXPECT_FALSE(QFile::exists(target)); // nothing under the name while it is written
        WriteBytes(temp, "first");
    });
    EXPECT_EQ(ReadBytes(target), QByteArray("first"));

    // A writer that fails leaves the old target and no hidden file.
    EXPECT_THROW(WriteTargetFile(target,
                                 [&](const QString& temp) {
                                     WriteBytes(temp, "half");
                                     Abort();
                                 }),
                 EAbort);
    EXPECT_EQ(ReadBytes(target), QByteArray("first"));
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"0001.mp3"});

    // A rewrite replaces it (a resumed task writes a file again).
    WriteTargetFile(target, [&](const QString& temp) { WriteBytes(temp, "second"); });
    EXPECT_EQ(ReadBytes(target), QByteArray("second"));
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"0001.mp3"});
}

TEST(NextFileNumberTest, CountsRunningNumbersUpToTheFirstGap)
{
    const QList<QPair<QString, int>> cases = {
        {"", 0},
        {"/lib/Import/PC/{G}/0001.mp3", 1},
        {"/lib/Import/PC/{G}/0001.mp3\r\n/lib/Import/PC/{G}/0002.MP3\r\n", 2},
        {"C:\\Lib\\Import\\PC\\{G}\\0001.mp3\r\nC:\\Lib\\Import\\PC\\{G}\\0002.mp3", 2},
        {"0002.mp3\r\n0001.mp3\r\n0003.wav", 3}, // order and extension do not matter
        {"0001.mp3\r\n0003.mp3", 1},             // a gap ends the count
        {"0002.mp3", 0},
        {"00001.mp3\r\n1.mp3", 0}, // only four digits name a number
    };
    for (const auto& [list, n] : cases)
        EXPECT_EQ(NextFileNumber(list), n) << list.toStdString();
}
