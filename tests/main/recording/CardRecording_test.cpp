// The in-process writer in its worker thread: what a cancel or a vanished
// source leaves on the card and in the statistics.

#include "common/TestContext.h"
#include "main/recording/CardRecording.h"
#include "recorder/RecorderFixture.h"
#include "shared/base/Exceptions.h"
#include "shared/catalogue/StatisticDatabase.h"

#include <QThread>

#include <cstring>

#include <gtest/gtest.h>

namespace
{

// Each test gets its own library, temporary card folder and cancel flag, and the recording reads
// that flag by reference while it runs.
class CardRecordingTest : public ::testing::Test
{
protected:
    // The book's files are the .mp3 names in BasePath plus ID, sorted by name and made into full
    // paths; a folder without any gives an empty list.
    RecBucketEntry ItemOf(const TBookData& book) const
    {
        const QString folder = book.BasePath + QString::number(book.ID);
        QStringList files;
        for (const QString& name : QDir(folder).entryList({"*.mp3"}, QDir::Files, QDir::Name))
            files.append(folder + u'/' + name);
        RecBucketEntry item;
        item.ID = book.ID;
        item.BasePath = book.BasePath;
        item.Caption = book.Title;
        item.Files = files;
        return item;
    }

    CardRecordingSettings Settings() const
    {
        // The card folder is the target, ".m3u" is the playlist extension, and "WS-1" is passed as
        // it stands.
        return {card.path(), ".m3u", true, library.Statistics, "WS-1", library.Storages.List};
    }

    // Runs the books in a worker thread; AtBook runs in that thread as each
    // book begins, before its first byte is copied.
    std::exception_ptr Record(const QList<RecBucketEntry>& items, std::function<void(int)> atBook, int& done)
    {
        CardRecording recording(items, library.TheReader, Settings(), tc.texts(), tc.context.Log(), cancelled);
        // The slot must be a direct connection. The recording object belongs to the calling
        // thread, which is blocked in wait() and runs no event loop, so a queued call would arrive
        // only after the copy had finished.
        QObject::connect(
            &recording, &CardRecording::BookStarted, &recording, [&](int index, const QString&) { atBook(index); },
            Qt::DirectConnection);
        // The lambdas capture by reference. That holds only because wait() returns after Run has
        // ended, and the results are read only after that.
        std::unique_ptr<QThread> worker(QThread::create([&] { recording.Run(); }));
        worker->start();
        worker->wait();
        done = recording.BooksDone();
        return recording.Error();
    }

    TestContext tc;
    RecorderLibrary library;
    QTemporaryDir card;
    std::atomic<bool> cancelled{false};
};

// A null error gives an empty text, so the failure messages can always be streamed.
QString TextOf(const std::exception_ptr& error)
{
    return error ? ExceptionText(error) : QString();
}

} // namespace

TEST_F(CardRecordingTest, ACancelDuringTheSecondBookLeavesTheFirstWholeAndNoTraceOfTheSecond)
{
    const TBookData one = library.AddBook(library.StorageA, "One", "A", 2);
    const TBookData two = library.AddBook(library.StorageB, "Two", "B", 3);
    int done = -1;
    // The flag is set only as the second book starts (index 1), so the first book is copied whole.
    const std::exception_ptr error = Record(
        {ItemOf(one), ItemOf(two)}, [&](int index) { cancelled = index == 1; }, done);

    ASSERT_TRUE(error);
    EXPECT_TRUE(TextOf(error).contains(QString::fromLocal8Bit(strerror(ECANCELED)))) << TextOf(error).toStdString();
    EXPECT_EQ(done, 1);
    // AddBook was given 2 for the first book, so its folder holds two files and its playlist sits
    // beside it.
    EXPECT_EQ(CardTree(card.path()),
              QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001.m3u"}));
    EXPECT_EQ(library.OrderCount(), 1);
    EXPECT_TRUE(TStatisticDatabase(library.Statistics).IsIssued(library.TheReader, one));
    EXPECT_FALSE(TStatisticDatabase(library.Statistics).IsIssued(library.TheReader, two));
}

TEST_F(CardRecordingTest, ASourceThatVanishesMidRunIsAClearErrorWithoutAnIssueRow)
{
    // As when the card or the storage goes away under the copy: the second
    // book's last file is gone once the book has begun.
    const TBookData one = library.AddBook(library.StorageA, "One", "A", 2);
    const TBookData two = library.AddBook(library.StorageA, "Two", "B", 3);
    // The entry is made before the run, so its Files list still names the file that the callback
    // removes.
    const RecBucketEntry second = ItemOf(two);
    int done = -1;
    const std::exception_ptr error = Record(
        {ItemOf(one), second},
        [&](int index) {
            // This runs in the worker after BookStarted and before the first copy, so the copy is
            // the first to find the third file missing.
            if (index == 1)
                QFile::remove(second.Files.last());
        },
        done);

    ASSERT_TRUE(error);
    EXPECT_TRUE(TextOf(error).contains(second.Files.last())) << TextOf(error).toStdString();
    EXPECT_EQ(done, 1);
    // The books that were already begun leave nothing on the card, neither a folder nor a
    // playlist.
    EXPECT_EQ(CardTree(card.path()).filter("BOOK_002"), QStringList());
    EXPECT_EQ(library.OrderCount(), 1);
    EXPECT_FALSE(TStatisticDatabase(library.Statistics).IsIssued(library.TheReader, two));
}
