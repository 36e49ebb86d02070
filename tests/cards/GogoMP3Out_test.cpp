/*
 * Tests the GOGO MP3 encoder wrapper and the helpers around it. It covers option range checks on
 * TGogoOptions, the 128-byte ID3v1 tag it builds, the names given to MPGE error codes, and the
 * shared count of encoder users. It also checks the MP3 input that hands 16-bit PCM to the
 * encoder, and a full encode that shows the chosen options reach the output file. The MP3 inputs
 * are built in memory by EncodeMp3 and read through QBuffer.
 */
#include "cards/GogoMP3Out.h"
#include "cards/Mp3Fixture.h"
#include "cards/Mp3Info.h"
#include "shared/base/Exceptions.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace
{

// One row of the validation table: a label for the trace, the setter to call on a fresh options
// object, and the exact message expected when the value is refused.
struct OptionCase {
    const char* name;
    std::function<void(TGogoOptions&)> set;
    const char* error; // nullptr: accepted
};

TEST(TGogoOptions, ValidationTable)
{
    const char* const vbr = "VBRLevel must be from 0 to 9!";
    const char* const percent = "Value mast be from 0 to 100!";
    // The bounds are tested on both sides: 0 and 9 pass for VBRLevel while 10 and -1 fail, and 100
    // passes for a percentage while 101 fails.
    const OptionCase cases[] = {
        {"VBRLevel 0", [](TGogoOptions& o) { o.SetVBRLevel(0); }, nullptr},
        {"VBRLevel 9", [](TGogoOptions& o) { o.SetVBRLevel(9); }, nullptr},
        {"VBRLevel 10", [](TGogoOptions& o) { o.SetVBRLevel(10); }, vbr},
        {"VBRLevel -1", [](TGogoOptions& o) { o.SetVBRLevel(-1); }, vbr},
        {"ExtFilter.Low 100", [](TGogoOptions& o) { o.ExtFilter.Low.Set(100); }, nullptr},
        {"ExtFilter.Low 101", [](TGogoOptions& o) { o.ExtFilter.Low.Set(101); }, percent},
        {"ExtFilter.High 101", [](TGogoOptions& o) { o.ExtFilter.High.Set(101); }, percent},
        {"MSSetting.Threshold 101", [](TGogoOptions& o) { o.MSSetting.Threshold.Set(101); }, percent},
        {"MSSetting.Power 0", [](TGogoOptions& o) { o.MSSetting.Power.Set(0); }, nullptr},
        {"MSSetting.Power 101", [](TGogoOptions& o) { o.MSSetting.Power.Set(101); }, percent},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TGogoOptions o;
        // A row with no error only has to run without throwing; the checks below apply to refused
        // values alone.
        if (!c.error) {
            EXPECT_NO_THROW(c.set(o));
            continue;
        }
        try {
            c.set(o);
            // Reached only if the setter did not throw; a refused value must raise ZelvorError,
            // and any other exception type fails the test by escaping.
            ADD_FAILURE() << "accepted";
        } catch (const ZelvorError& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.error));
        }
        // A refused value leaves the old one.
        EXPECT_EQ(o.VBRLevel(), 5);
        EXPECT_EQ(o.ExtFilter.Low.Get(), 55);
        EXPECT_EQ(o.MSSetting.Threshold.Get(), 75);
    }
}

TEST(TGogoOptions, Id3v1TagLayout)
{
    TGogoOptions::TId3TagSettings s;
    // 40 characters against a 30-byte title field: only the first 30 may appear.
    s.SongName = QString(40, QLatin1Char('s'));
    s.Artist = QStringLiteral("artist");
    // Five characters against a four-byte year field: only the first four are kept.
    s.Year = QStringLiteral("20245");
    s.Comment = QStringLiteral("note");
    s.Genre = 12;
    const QByteArray tag = s.Tag();
    ASSERT_EQ(tag.size(), 128);
    EXPECT_EQ(tag.left(3), "TAG");
    // The standard ID3v1 layout is title at 3..32, artist at 33..62, album at 63..92, year at
    // 93..96, comment from 97 and genre in the last byte.
    EXPECT_EQ(tag.mid(3, 30), QByteArray(30, 's'));
    EXPECT_EQ(tag.mid(33, 6), "artist");
    EXPECT_EQ(tag.mid(93, 4), "2024");
    EXPECT_EQ(tag.mid(97, 4), "note");
    EXPECT_EQ(quint8(tag[127]), 12);
}

TEST(MpgeErrorName, KnownAndUnknownCodes)
{
    EXPECT_EQ(MpgeErrorName(1), QStringLiteral("ME_EMPTYSTREAM"));
    EXPECT_EQ(MpgeErrorName(11), QStringLiteral("ME_PARAMERROR"));
    EXPECT_EQ(MpgeErrorName(24), QStringLiteral("ME_WRITEERROR"));
    // The codes 3, 9 and 25 fall in gaps or past the end of the known names, and -1 is out of
    // range; all of them get the same fallback text.
    for (const int code : {3, 9, 25, -1})
        EXPECT_EQ(MpgeErrorName(code), QStringLiteral("Unknown MPGE error!")) << code;
}

TEST(TGogoMP3Out, ComponentsCountUsersOfTheEncoder)
{
    // The count is global, so the test compares against its value on entry instead of assuming
    // zero.
    const int before = GogoDefsCount();
    {
        TGogoMP3Out a;
        TGogoMP3Out b;
        EXPECT_EQ(GogoDefsCount(), before + 2);
        // The high byte of the version code must be 2.
        EXPECT_EQ(a.VersionCode() >> 8, 2);
    }
    // Leaving the scope destroys both components, and each destruction lowers the count by one.
    EXPECT_EQ(GogoDefsCount(), before);
}

TEST(TMp3ToWavInput, DeliversInterleavedStereoOrLeftOnlyMono)
{
    // Mono and stereo are run with the same one-second source, so only the channel count changes
    // the byte total.
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Mp3Spec spec;
        spec.sampleRate = 44100;
        spec.channels = channels;
        spec.bitrate = 128;
        spec.seconds = 1.0;
        QByteArray mp3 = EncodeMp3(spec);
        QBuffer in(&mp3);
        in.open(QIODevice::ReadOnly);
        TMp3ToWavInput input(in);
        EXPECT_EQ(input.Channels, channels);
        EXPECT_EQ(input.SampleRate, 44100);
        // Odd request sizes make the input keep what did not fit.
        qint64 total = 0;
        // A length of 1001 is not a multiple of either frame width (2 or 4 bytes), so sample
        // frames get split across calls.
        QByteArray chunk(1001, '\0');
        for (qint64 got; (got = input.Read(chunk.data(), chunk.size())) > 0;)
            total += got;
        // Bytes divided by 2 bytes per sample, per channel and per second: for stereo, 176400
        // bytes make one second.
        const double seconds = double(total) / (2 * channels * 44100);
        // The 0.15 s tolerance leaves room for encoder padding at both ends of the decoded stream.
        EXPECT_NEAR(seconds, 1.0, 0.15);
    }
}

TEST(TGogoMP3Out, OptionsReachTheEncoder)
{
    // VBR with a tag: the output is a valid MP3 at the requested rate with the
    // ID3v1 tag at its end.
    QTemporaryDir dir;
    Mp3Spec spec;
    spec.sampleRate = 44100;
    spec.channels = 2;
    spec.bitrate = 128;
    QByteArray mp3 = EncodeMp3(spec);
    QBuffer in(&mp3);
    in.open(QIODevice::ReadOnly);
    TGogoMP3Out gogo;
    gogo.DestFile = dir.filePath(QStringLiteral("out.mp3"));
    gogo.Options.Id3Tag.Enabled = true;
    gogo.Options.Id3Tag.SongName = QStringLiteral("Title");
    int seenRate = 0;
    // The callback receives the format of the input as decoded, before any resampling.
    gogo.OnSetInputFormat = [&seenRate](int&, int& rate, int&) { seenRate = rate; };
    // The input is 44100 Hz at 128 kbit/s, and the request is for 32000 Hz at 64 kbit/s, so any
    // match at the output must come from the options.
    gogo.EncodeStream(in, TGogoOptions::osr32000, TGogoOptions::JointStereo, TGogoOptions::br64);
    // The callback saw the source rate, not the requested 32000.
    EXPECT_EQ(seenRate, 44100);
    TAudioInfoW info;
    info.LoadFromFile(gogo.DestFile);
    ASSERT_TRUE(info.Header.IsValid());
    EXPECT_EQ(info.Header.SampleRate, 32000);
    EXPECT_EQ(info.Header.Bitrate, 64);
    EXPECT_TRUE(info.Tag.HasTag);
    EXPECT_EQ(info.Tag.Title, QStringLiteral("Title"));
}

} // namespace
