/*
 * Tests TGraphPlayer, which plays one book file at a time through a PlayerSink. A recording fake
 * sink shows the order of calls the player makes. In that order, Play clears, renders and runs the
 * sink, Stop stops it, and a failed render or the player's destruction leaves nothing current. Two
 * further tests use the player's default sink with real files. They check that a playable file is
 * accepted and that undecodable files raise ZelvorError without leaving the player stuck.
 */
#include "cards/GraphPlayer.h"
#include "cards/Mp3Fixture.h"
#include "shared/base/Exceptions.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Records what the player asks of the media system.
class FakeSink : public PlayerSink
{
public:
    // The log is held by reference, so the fixture can keep reading it after the player has taken
    // ownership of the sink.
    explicit FakeSink(QStringList& log) : Log(log) {}
    void Clear() override { Log << QStringLiteral("clear"); }
    void Render(const QString& FileName) override
    {
        // A name ending in ".bad" stands for a file the media system rejects, so the failure path
        // can be driven without a real decoder.
        if (FileName.endsWith(QLatin1String(".bad")))
            throw ZelvorError(QStringLiteral("cannot render"));
        // Only the file name part is logged, which keeps the expected lists free of the temporary
        // directory path.
        Log << QStringLiteral("render ") + QFileInfo(FileName).fileName();
    }
    void Run() override { Log << QStringLiteral("run"); }
    void Stop() override { Log << QStringLiteral("stop"); }

    QStringList& Log;
};

class GraphPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        book = dir.filePath(QStringLiteral("book.mp3"));
        other = dir.filePath(QStringLiteral("other.mp3"));
        empty = dir.filePath(QStringLiteral("empty.mp3"));
        // Both playable files hold half a second of audio in the recording format; the third file
        // is left empty on purpose.
        WriteBytes(book, RecordingFormatMp3(0.5));
        WriteBytes(other, RecordingFormatMp3(0.5));
        WriteBytes(empty, {});
        // The player owns the sink, while the fixture keeps the log the sink writes to.
        player = std::make_unique<TGraphPlayer>(std::make_unique<FakeSink>(log));
    }

    QTemporaryDir dir;
    QString book, other, empty;
    QStringList log;
    std::unique_ptr<TGraphPlayer> player;
};

TEST_F(GraphPlayerTest, PlayReplacesWhatPlays)
{
    player->Play(book);
    EXPECT_EQ(player->CurrentFile(), book);
    player->Play(other);
    EXPECT_EQ(player->CurrentFile(), other);
    // Each Play produces the same three calls, clear then render then run, even when a file is
    // already playing.
    EXPECT_EQ(log, QStringList({"clear", "render book.mp3", "run", "clear", "render other.mp3", "run"}));
}

TEST_F(GraphPlayerTest, MissingOrEmptyFileChangesNothing)
{
    player->Play(book);
    // The log is emptied after the first play so that any later call to the sink would show up.
    log.clear();
    // An empty file, a missing file, a directory and an empty name are all rejected before the
    // sink is touched.
    for (const QString& name : {empty, dir.filePath(QStringLiteral("none.mp3")), dir.path(), QString()}) {
        player->Play(name);
        EXPECT_EQ(player->CurrentFile(), book) << name.toStdString();
    }
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(GraphPlayerTest, StopClearsAndIsHarmlessWhenIdle)
{
    // Stop on an idle player must not throw, and the current file stays empty.
    player->Stop();
    EXPECT_TRUE(player->CurrentFile().isEmpty());
    player->Play(book);
    player->Stop();
    EXPECT_TRUE(player->CurrentFile().isEmpty());
    // After a play, Stop reaches the sink as its last call.
    EXPECT_EQ(log.last(), QStringLiteral("stop"));
}

TEST_F(GraphPlayerTest, RenderFailureRaisesAndLeavesNothingPlaying)
{
    const QString bad = dir.filePath(QStringLiteral("book.bad"));
    WriteBytes(bad, "not audio");
    player->Play(book);
    // The sink's exception passes out of Play unchanged.
    EXPECT_THROW(player->Play(bad), ZelvorError);
    // Even though the book was playing before, a failed render clears the current file instead of
    // keeping the old one.
    EXPECT_TRUE(player->CurrentFile().isEmpty());
}

TEST_F(GraphPlayerTest, DestroyStops)
{
    player->Play(book);
    // Destroying the player must stop the sink; the log outlives the sink because the fixture owns
    // it.
    player.reset();
    EXPECT_EQ(log.last(), QStringLiteral("stop"));
}

TEST(MediaPlayerSink, PlaysAndStopsARealBookFile)
{
    // The real media system, offscreen and without a sound device: the file
    // must be accepted, and play and stop must not fail.
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.mp3"));
    WriteBytes(book, RecordingFormatMp3(0.5));
    // Built without a sink, so the player uses its own media backend.
    TGraphPlayer player;
    EXPECT_NO_THROW(player.Play(book));
    EXPECT_EQ(player.CurrentFile(), book);
    player.Stop();
    EXPECT_TRUE(player.CurrentFile().isEmpty());
}

TEST(MediaPlayerSink, AFileTheMediaSystemCannotPlayRaisesAndNothingPlays)
{
    // The media system judges a file only after it has been handed over; a
    // file of garbage bytes must not be reported as playing, before or after
    // a good file, and the player stays usable for the next one.
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.mp3"));
    WriteBytes(book, RecordingFormatMp3(0.5));
    QByteArray noise;
    // A fixed seed gives the same noise on every run; each linear congruential step contributes
    // its top byte.
    quint32 seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(char(seed >> 24));
    }
    // A ten-byte ID3v2 header with zero size, padded with 4000 zero bytes: a tag and nothing
    // playable after it.
    QByteArray tagOnly("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    tagOnly.append(4000, '\0');
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"noise.mp3", noise}, {"tag-only.mp3", tagOnly}, {"text.mp3", "not audio at all\n"}};

    TGraphPlayer player;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = dir.filePath(QString::fromLatin1(c.name));
        WriteBytes(bad, c.bytes);
        // A good file plays first, so the failure has to replace a file that is actually playing.
        ASSERT_NO_THROW(player.Play(book));
        try {
            player.Play(bad);
            ADD_FAILURE() << "reported as playing";
        } catch (const ZelvorError& e) {
            // The message content is not fixed, but it must not be empty.
            EXPECT_FALSE(e.Message().isEmpty());
        }
        EXPECT_TRUE(player.CurrentFile().isEmpty());
        // A good file after the failure plays.
        EXPECT_NO_THROW(player.Play(book));
        EXPECT_EQ(player.CurrentFile(), book);
        // The second failure follows a good file, so rejection does not depend on the player's
        // earlier state.
        EXPECT_THROW(player.Play(bad), ZelvorError);
        EXPECT_TRUE(player.CurrentFile().isEmpty());
    }
}

} // namespace
