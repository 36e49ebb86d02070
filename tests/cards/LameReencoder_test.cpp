/*
 * Tests the re-encoding of a book's MP3 into the catalogue's recording format: mono, 22050 Hz, 48
 * kbit/s. Each shared case runs twice, once through ReencodeBookFile with selector 0 (LAME) and
 * once with selector 1 (GOGO). The results are checked by header analysis and by decoding to count
 * samples and measure loudness. Further cases cover aborting from the progress callback and read
 * failures in mid-stream. Those two paths must end the call with the original exception and leave
 * no extra threads behind. Direct calls to ReencodeMP3Stream check progress reporting, channel
 * mixing and changing input bit rates.
 */
#include "cards/GogoMP3Out.h"
#include "cards/LameReencoder.h"
#include "cards/Mp3Fixture.h"
#include "cards/Mp3Info.h"
#include "shared/base/Exceptions.h"
#include "shared/base/SilentAbort.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

// Three seconds of 44100 Hz stereo at 128 kbit/s by default, which gives both a resampling step
// and a downmix to check.
Mp3Spec Stereo44k(double seconds = 3.0)
{
    Mp3Spec spec;
    spec.sampleRate = 44100;
    spec.channels = 2;
    spec.bitrate = 128;
    spec.seconds = seconds;
    return spec;
}

// Both re-encoders, each writing the catalogue's format into a file.
struct Reencoder {
    const char* name;
    // The callable takes the input device, the destination path and the progress callback, and
    // writes a file at the destination.
    std::function<void(QIODevice&, const QString&, const ReencodeProgress&)> run;
};

const Reencoder Lame{
    "lame", [](QIODevice& in, const QString& dest, const ReencodeProgress& p) { ReencodeBookFile(0, in, dest, p); }};
const Reencoder Gogo{
    "gogo", [](QIODevice& in, const QString& dest, const ReencodeProgress& p) { ReencodeBookFile(1, in, dest, p); }};

// The output is read back before the temporary directory is deleted on return, so callers get
// bytes rather than a path.
QByteArray Reencode(const Reencoder& r, QByteArray input, const ReencodeProgress& progress = {})
{
    QTemporaryDir dir;
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    const QString dest = dir.filePath(QStringLiteral("out.mp3"));
    r.run(in, dest, progress);
    return ReadBytes(dest);
}

// Root mean square of the decoded left channel, past the encoder's start-up.
double DecodedRms(const QByteArray& mp3, qint64* samplesOut = nullptr)
{
    Mp3Decoder decoder;
    double sum = 0;
    qint64 count = 0;
    // The stream is fed to the decoder in 4096-byte pieces, and each piece may yield any number of
    // samples, including none.
    for (qint64 pos = 0; pos < mp3.size(); pos += 4096) {
        const int n = decoder.Decode(mp3.constData() + pos, std::min<qint64>(4096, mp3.size() - pos));
        for (int i = 0; i < n; ++i) {
            sum += double(decoder.Left()[i]) * decoder.Left()[i];
            ++count;
        }
    }
    if (samplesOut)
        *samplesOut = count;
    // With no decoded samples the result is 0 instead of a division by zero.
    return count ? std::sqrt(sum / count) : 0;
}

// gtest uses this to print a parameter in failure messages, which shows "lame" or "gogo" instead
// of raw bytes.
void PrintTo(const Reencoder& r, std::ostream* os)
{
    *os << r.name;
}

class BothReencoders : public ::testing::TestWithParam<Reencoder>
{
};

TEST_P(BothReencoders, StereoInputBecomesMono22050At48)
{
    const QByteArray in = EncodeMp3(Stereo44k());
    const QByteArray out = Reencode(GetParam(), in);
    qint64 inSamples = 0;
    DecodedRms(in, &inSamples);
    const TAudioInfoW info = AnalyseMp3(out);
    ASSERT_TRUE(info.Header.IsValid());
    EXPECT_EQ(info.Header.SampleRate, 22050);
    EXPECT_EQ(info.Header.Bitrate, 48);
    // Channel mode 3 in an MPEG audio header means single channel.
    EXPECT_EQ(info.Header.ChannelMode(), 3);
    // Duration is compared against 3000 with a one-second margin, which allows for frame rounding
    // and padding.
    EXPECT_NEAR(double(info.Duration), 3000.0, 1000.0);
    qint64 samples = 0;
    // An RMS above 1000 shows that the output carries sound and not silence.
    EXPECT_GT(DecodedRms(out, &samples), 1000.0);
    // Half the input's samples: 44100 Hz down to 22050, none lost.
    EXPECT_NEAR(double(samples), inSamples / 2.0, inSamples * 0.03);
}

TEST_P(BothReencoders, MonoInputKeepsItsSound)
{
    const QByteArray out = Reencode(GetParam(), RecordingFormatMp3(2.0));
    const TAudioInfoW info = AnalyseMp3(out);
    ASSERT_TRUE(info.Header.IsValid());
    EXPECT_EQ(info.Header.ChannelMode(), 3);
    EXPECT_GT(DecodedRms(out), 1000.0);
}

TEST_P(BothReencoders, LeadingId3v2TagsAreSkipped)
{
    // Tags with cover art reach far beyond the frame scan limit: the analysis
    // skips them whole, so both sizes are accepted.
    for (const int payload : {10000 - 10, 20000 - 10}) {
        SCOPED_TRACE(payload);
        const QByteArray out = Reencode(GetParam(), Id3v2Tag(payload) + RecordingFormatMp3(1.0));
        const TAudioInfoW info = AnalyseMp3(out);
        ASSERT_TRUE(info.Header.IsValid());
        // The output starts with an audio frame, which shows the input's ID3v2 tag was not copied
        // into it.
        EXPECT_EQ(info.FirstFrameOffset, 0); // no tag is carried over
    }
}

TEST_P(BothReencoders, NoMp3RaisesInvalidFile)
{
    try {
        // 50000 bytes of 'x' contain no frame sync at all.
        Reencode(GetParam(), QByteArray(50000, 'x'));
        FAIL() << "no exception";
    } catch (const ZelvorError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid MP3 file!"));
    }
}

TEST_P(BothReencoders, AbortFromProgressStopsTheWork)
{
    int calls = 0;
    EXPECT_THROW(Reencode(GetParam(), EncodeMp3(Stereo44k(2.0)),
                          [&calls](qint64, qint64) {
                              // Abort is raised from inside the third progress call.
                              if (++calls == 3)
                                  Abort();
                          }),
                 EAbort);
    // Exactly three calls mean no progress was reported after the abort.
    EXPECT_EQ(calls, 3);
}

// Input that fails as a damaged medium would, once ReadsBeforeFailure reads
// have gone well.
class FailingBuffer : public QBuffer
{
public:
    FailingBuffer(QByteArray* data, int readsBeforeFailure) : QBuffer(data), FReadsLeft(readsBeforeFailure) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // The check is made before the decrement takes effect, so the first readsBeforeFailure
        // reads succeed and the next one throws. The counter then goes negative, so later reads
        // pass through normally.
        if (FReadsLeft-- == 0)
            throw ZelvorError(QStringLiteral("the medium failed"));
        return QBuffer::readData(data, maxSize);
    }

private:
    int FReadsLeft;
};

int ThreadsOfThisProcess()
{
    // Every entry in /proc/self/task is one thread of this process, so this works only where
    // procfs exists, such as on Linux.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Long enough that the decoding thread fills its queue and waits on the
// encoder when the failure comes: the stop must also reach a waiting thread.
TEST_P(BothReencoders, FailureInTheMiddleEndsTheCallWithItsErrorAndNoThreadLeft)
{
    // A 30-second input, long enough that both failures occur while work is still in progress.
    QByteArray input = EncodeMp3(Stereo44k(30.0));
    // Taken once before both scenarios, so each one must return the thread count to this baseline.
    const int threadsBefore = ThreadsOfThisProcess();
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("out.mp3"));
    {
        SCOPED_TRACE("abort from the progress callback");
        QBuffer in(&input);
        in.open(QIODevice::ReadOnly);
        int calls = 0;
        EXPECT_THROW(GetParam().run(in, dest,
                                    [&calls](qint64, qint64) {
                                        // The abort comes on the 20th progress call, while blocks
                                        // are still being decoded and encoded.
                                        if (++calls == 20)
                                            Abort();
                                    }),
                     EAbort);
        // A count of 20 shows the callback was not invoked again after the abort.
        EXPECT_EQ(calls, 20);
        EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
    }
    {
        SCOPED_TRACE("read failure in the middle of the input");
        // The first frame is looked for with reads of its own; the failure
        // comes well after them, in the decoding thread.
        FailingBuffer in(&input, 60);
        in.open(QIODevice::ReadOnly);
        const QString failedDest = dir.filePath(QStringLiteral("failed.mp3"));
        try {
            GetParam().run(in, failedDest, {});
            ADD_FAILURE() << "no exception";
        } catch (const ZelvorError& e) {
            // The caller must see the medium's own message, not a generic one.
            EXPECT_EQ(e.Message(), QStringLiteral("the medium failed"));
        }
        // A non-empty output file shows that encoding had begun before the read failed.
        EXPECT_GT(ReadBytes(failedDest).size(), 0) << "the failure came before any audio";
        EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Reencoders, BothReencoders, ::testing::Values(Lame, Gogo),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReencodeMP3Stream, OppositeChannelsMixToNearSilence)
{
    Mp3Spec spec = Stereo44k(2.0);
    // The two channels carry opposite signals, so a mix to mono cancels them out.
    spec.antiphase = true;
    const QByteArray input = EncodeMp3(spec);
    Mp3Spec plain = Stereo44k(2.0);
    // The same source without antiphase gives the loud reference.
    const QByteArray loud = Reencode(Lame, EncodeMp3(plain));
    const QByteArray quiet = Reencode(Lame, input);
    EXPECT_GT(DecodedRms(loud), 1000.0);
    // Below 100 RMS shows the channels were averaged into one rather than only the left channel
    // being kept.
    EXPECT_LT(DecodedRms(quiet), 100.0);
}

TEST(ReencodeMP3Stream, ProgressOnceBeforeAndOncePerBlock)
{
    const QByteArray tag = Id3v2Tag(3000);
    QByteArray input = tag + EncodeMp3(Stereo44k(2.0));
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    QByteArray output;
    QBuffer out(&output);
    out.open(QIODevice::WriteOnly);
    std::vector<std::pair<qint64, qint64>> calls;
    // The request is for 22050 Hz, one channel and 48 kbit/s, written into an in-memory buffer.
    ReencodeMP3Stream(in, out, 22050, 1, 48, [&calls](qint64 pos, qint64 size) { calls.emplace_back(pos, size); });
    const qint64 audio = input.size() - tag.size();
    // One call before any work, then one per 4096-byte block of audio after the tag. For example,
    // 10000 audio bytes make (10000 + 4095) / 4096 = 3 blocks and 4 calls in all.
    ASSERT_EQ(qint64(calls.size()), 1 + (audio + 4095) / 4096);
    // The first call reports position 0 against the full input size, tag included.
    EXPECT_EQ(calls.front(), std::make_pair(qint64(0), qint64(input.size())));
    // The last call reports the position at the input's end.
    EXPECT_EQ(calls.back(), std::make_pair(qint64(input.size()), qint64(input.size())));
    EXPECT_FALSE(output.isEmpty());
}

TEST(ReencodeMP3Stream, BitRateDropAfterFirstFrameKeepsAllAudio)
{
    // The output buffer once came from the first frame's bit rate: a book
    // that starts at 320 kbit/s and goes on at 32 decodes to far more samples
    // per block than that buffer holds, and LAME's error dropped the audio.
    Mp3Spec high = Stereo44k(0.2);
    high.bitrate = 320;
    // Without the info frame, the two streams join into one continuous run of frames whose bit
    // rate drops after 0.2 s.
    high.infoTag = false;
    Mp3Spec low = Stereo44k(5.0);
    low.bitrate = 32;
    low.infoTag = false;
    QByteArray input = EncodeMp3(high) + EncodeMp3(low);
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    QByteArray output;
    QBuffer out(&output);
    out.open(QIODevice::WriteOnly);
    ReencodeMP3Stream(in, out, 22050, 1, 48);
    qint64 samples = 0;
    DecodedRms(output, &samples);
    // 5.2 seconds of input should come out as 5.2 × 22050 ≈ 114660 mono samples, give or take 0.3
    // s.
    EXPECT_NEAR(double(samples), 5.2 * 22050, 0.3 * 22050);
}

TEST(ReencodeBookFile, UnknownReencoderRaisesAndWritesNothing)
{
    QTemporaryDir dir;
    QByteArray input = RecordingFormatMp3(1.0);
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    const QString dest = dir.filePath(QStringLiteral("out.mp3"));
    // Only 0 and 1 select a re-encoder; 2, 255 and -1 are all refused.
    for (const int value : {2, 255, -1}) {
        EXPECT_THROW(ReencodeBookFile(value, in, dest), ZelvorError) << value;
        // A refused selector must fail before the destination file is created.
        EXPECT_FALSE(QFile::exists(dest)) << value;
    }
}

} // namespace
