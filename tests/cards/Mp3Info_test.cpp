// MPEG frame headers, ID3v1 tags and whole-file analysis.

#include "Mp3Fixture.h"
#include "cards/Mp3Info.h"
#include "shared/base/Exceptions.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

TAudioInfoW analyse(const QByteArray& data)
{
    return AnalyseMp3(data);
}

// MPEG-2 layer III, 48 kbit/s, 22050 Hz, mono: 156-byte frames.
const QByteArray Mpeg2Mono48 = bytes({0xFF, 0xF3, 0x60, 0xC0});
// MPEG-1 layer III, 128 kbit/s, 44100 Hz, joint stereo: 417-byte frames.
const QByteArray Mpeg1Stereo128 = bytes({0xFF, 0xFB, 0x90, 0x40});

} // namespace

TEST(MpegFrameHdr, DecodesTheStandardTables)
{
    struct Case
    {
        QByteArray header;
        bool valid;
        int version, bitrate, sampleRate, frameLength;
    };
    const Case cases[] = {
        {bytes({0xFF, 0xFB, 0x90, 0x00}), true, 1, 128, 44100, 417},
        {bytes({0xFF, 0xFB, 0x92, 0x00}), true, 1, 128, 44100, 418}, // padding
        {bytes({0xFF, 0xF3, 0x60, 0xC0}), true, 2, 48, 22050, 156},
        {bytes({0xFF, 0xF5, 0x80, 0x00}), true, 2, 64, 22050, 417},  // MPEG-2 layer II
        {bytes({0xFF, 0xE3, 0x60, 0x00}), true, 3, 48, 11025, 313},  // MPEG-2.5 layer III
        {bytes({0xFF, 0xFF, 0x10, 0x00}), true, 1, 32, 44100, 34},   // layer I
        {bytes({0xFF, 0xFB, 0x00, 0x00}), false, 1, 0, 44100, 0},    // free format
        {bytes({0xFF, 0xFB, 0xF0, 0x00}), false, 1, -1, 44100, -3}, // bit rate index 15
        {bytes({0xFF, 0xFB, 0x9C, 0x00}), false, 1, 128, -1, 0},     // sample rate index 3
        {bytes({0xFF, 0xEB, 0x90, 0x00}), false, 0, -1, -1, 0},     // reserved version
        {bytes({0xFF, 0xF9, 0x90, 0x00}), false, 1, -1, 44100, -3}, // reserved layer
        {bytes({0xFE, 0xFB, 0x90, 0x00}), false, 1, 128, 44100, 417}, // no sync
    };
    for (const Case& c : cases) {
        TMpegFrameHdr h;
        EXPECT_EQ(h.DecodeHeader(c.header.constData(), 4), c.valid) << c.header.toHex().constData();
        EXPECT_EQ(h.Version, c.version) << c.header.toHex().constData();
        EXPECT_EQ(h.Bitrate, c.bitrate) << c.header.toHex().constData();
        EXPECT_EQ(h.SampleRate, c.sampleRate) << c.header.toHex().constData();
        if (c.frameLength >= 0) {
            EXPECT_EQ(h.FrameLength, c.frameLength) << c.header.toHex().constData();
        }
    }
}

TEST(MpegFrameHdr, ShortBufferChangesNothingAndModesHaveNames)
{
    TMpegFrameHdr h;
    ASSERT_TRUE(h.DecodeHeader(Mpeg2Mono48.constData(), 4));
    EXPECT_FALSE(h.DecodeHeader(Mpeg1Stereo128.constData(), 3));
    EXPECT_EQ(h.Bitrate, 48);
    EXPECT_EQ(h.GetChannelModeName(), QString("Mono"));
    EXPECT_EQ(h.GetBitrateBps(), 48000);
    h.DecodeHeader(Mpeg1Stereo128.constData(), 4);
    EXPECT_EQ(h.GetChannelModeName(), QString("Joint Stereo"));
    h.DecodeHeader(bytes({0xFF, 0xFB, 0x90, 0x80}).constData(), 4);
    EXPECT_EQ(h.GetChannelModeName(), QString("Dual"));
    h.DecodeHeader(bytes({0xFF, 0xFF, 0x12, 0x00}).constData(), 4);
    EXPECT_EQ(h.GetPaddingSize(), 4); // layer I pads by a slot of 4 bytes
}

TEST(ID3v1Tag, ReadsVersion10And11)
{
    TID3v1Tag tag;
    QByteArray v11 = Id3v1Tag("Title ", "Artist", "Album", "1999", QByteArray("Short\0rest", 10), 7, 200);
    tag.ParseBuffer(v11.constData(), v11.size());
    ASSERT_TRUE(tag.HasTag);
    EXPECT_FALSE(tag.IsVersion10);
    EXPECT_EQ(tag.Track, 7);
    EXPECT_EQ(tag.Title, QString("Title"));
    EXPECT_EQ(tag.Comment, QString("Short"));
    EXPECT_EQ(tag.Year, QString("1999"));
    EXPECT_EQ(tag.GenreID, 200);
    EXPECT_TRUE(tag.Genre.isEmpty());

    // Version 1.0: a full 30-character comment, no track; Cyrillic in ANSI.
    QByteArray v10 = Id3v1Tag("\xC2\xEE\xE9\xED\xE0", "A", "", "", QByteArray(30, 'c'), 0, 17);
    tag.ParseBuffer(v10.constData(), v10.size());
    EXPECT_TRUE(tag.IsVersion10);
    EXPECT_EQ(tag.Track, 0);
    EXPECT_EQ(tag.Comment, QString(30, 'c'));
    EXPECT_EQ(tag.Title, QString::fromUtf8("Война"));
    EXPECT_EQ(tag.Genre, QString("Rock"));
    EXPECT_EQ(TID3v1Tag::GenreName(147), QString("Synthpop"));
    EXPECT_TRUE(TID3v1Tag::GenreName(148).isEmpty());

    tag.ParseBuffer(v10.constData(), 127);
    EXPECT_FALSE(tag.HasTag);
}

TEST(AudioInfo, ConstantBitRateDurationFromBytes)
{
    // 600000 bytes from the first frame to the ID3v1 tag at 48 kbit/s: 100 s.
    QByteArray data = SyntheticFrames(Mpeg2Mono48, 156, 10);
    data.append(QByteArray(600000 - data.size(), '\0'));
    data += Id3v1Tag("T", "A", "", "", "", 0, 0);
    TAudioInfoW info = analyse(data);
    EXPECT_EQ(info.FirstFrameOffset, 0);
    EXPECT_FALSE(info.IsVBR);
    EXPECT_TRUE(info.Tag.HasTag);
    EXPECT_EQ(info.Duration, 100000);

    // Without the tag the 128 bytes count as audio (still whole seconds).
    data.chop(128);
    data.append(QByteArray(6000, '\0'));
    EXPECT_EQ(analyse(data).Duration, 101000);
}

TEST(AudioInfo, XingFrameCountGivesTheDuration)
{
    auto withXing = [](quint8 flags, quint32 frames) {
        QByteArray first = SyntheticFrames(Mpeg1Stereo128, 417, 1);
        QByteArray xing("Xing", 4);
        xing += bytes({0, 0, 0, flags});
        xing += bytes({int(frames >> 24), int((frames >> 16) & 0xFF), int((frames >> 8) & 0xFF), int(frames & 0xFF)});
        first.replace(36, xing.size(), xing);
        return first + SyntheticFrames(Mpeg1Stereo128, 417, 20);
    };
    TAudioInfoW info = analyse(withXing(1, 1000)); // 1000 x 1152 / 44100 = 26.1 s
    EXPECT_TRUE(info.IsVBR);
    EXPECT_EQ(info.Duration, 26000);
    info = analyse(withXing(0, 1000)); // the frames flag is clear
    EXPECT_TRUE(info.IsVBR);
    EXPECT_EQ(info.Duration, 0);
}

TEST(AudioInfo, TwoFramesInARowWithinTheScanLimit)
{
    // A lone valid header is not a frame; garbage before the frames is skipped.
    QByteArray data = Mpeg1Stereo128 + QByteArray(1000, '\x11') + SyntheticFrames(Mpeg2Mono48, 156, 100);
    TAudioInfoW info = analyse(data);
    EXPECT_EQ(info.FirstFrameOffset, 1004);
    EXPECT_EQ(info.Header.Bitrate, 48);

    // At the limit (10240) the frame is still found; one byte later it is not.
    info = analyse(QByteArray(10240, '\0') + SyntheticFrames(Mpeg2Mono48, 156, 5));
    EXPECT_EQ(info.FirstFrameOffset, 10240);
    info = analyse(QByteArray(10241, '\0') + SyntheticFrames(Mpeg2Mono48, 156, 5));
    EXPECT_EQ(info.FirstFrameOffset, -1);
    EXPECT_FALSE(info.Header.Valid);
    EXPECT_EQ(info.Duration, 0);
}

TEST(AudioInfo, LeadingId3v2TagIsSkippedBySize)
{
    // Cover art makes the tag far larger than the scan limit; its bytes even
    // look like frame headers.
    const QByteArray frames = SyntheticFrames(Mpeg2Mono48, 156, 800);
    const QByteArray tag = Id3v2Tag(60000);
    TAudioInfoW info = analyse(tag + frames);
    EXPECT_EQ(info.FirstFrameOffset, tag.size());
    EXPECT_EQ(info.Duration, frames.size() * 8 / 48000 * 1000);

    // A tag that claims more than the file holds is ignored.
    QByteArray broken = Id3v2Tag(100);
    broken[6] = 0x7F;
    info = analyse(broken + frames);
    EXPECT_EQ(info.FirstFrameOffset, broken.size()); // searched from the start
}

TEST(AudioInfo, EncodedFilesOfEveryKind)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        Mp3Spec spec;
        QByteArray prefix, suffix;
        bool vbr;
        bool recordingFormat;
    };
    Mp3Spec cbrMono;
    cbrMono.seconds = 3.4;
    Mp3Spec vbrMono = cbrMono;
    vbrMono.vbr = true;
    Mp3Spec stereo;
    stereo.sampleRate = 44100;
    stereo.channels = 2;
    stereo.bitrate = 128;
    stereo.seconds = 2.6;
    Mp3Spec vbrStereo = stereo;
    vbrStereo.vbr = true;
    const Case cases[] = {
        {"cbr-mono", cbrMono, {}, {}, false, true},
        {"vbr-mono", vbrMono, {}, {}, true, false},
        {"cbr-stereo", stereo, {}, {}, false, false},
        {"vbr-stereo", vbrStereo, {}, {}, true, false},
        {"id3v1", cbrMono, {}, Id3v1Tag("Book", "Reader", "", "2001", "note", 3, 101), false, true},
        {"id3v2", cbrMono, Id3v2Tag(30000), {}, false, true},
        {"garbage", cbrMono, QByteArray(3000, '\x5A'), {}, false, true},
    };
    for (const Case& c : cases) {
        const QByteArray audio = EncodeMp3(c.spec);
        const QString path = dir.filePath(QString(c.name) + ".mp3");
        WriteBytes(path, c.prefix + audio + c.suffix);
        TAudioInfoW info;
        info.LoadFromFile(path);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(info.Header.Valid);
        EXPECT_EQ(info.FirstFrameOffset, c.prefix.size());
        EXPECT_EQ(info.IsVBR, c.vbr);
        EXPECT_NEAR(info.Duration / 1000.0, c.spec.seconds, 1.0);
        EXPECT_EQ(info.Duration % 1000, 0);
        EXPECT_EQ(info.FileSize, c.prefix.size() + audio.size() + c.suffix.size());
        EXPECT_GT(info.FileDate, 0);
        EXPECT_EQ(info.Tag.HasTag, !c.suffix.isEmpty());
        const bool recordingFormat = info.Header.Bitrate == 48 && info.Header.SampleRate == 22050 &&
                                     info.Header.GetChannelModeName() == "Mono";
        EXPECT_EQ(recordingFormat, c.recordingFormat);
    }
    TAudioInfoW tagged;
    tagged.LoadFromFile(dir.filePath("id3v1.mp3"));
    EXPECT_EQ(tagged.Tag.Artist, QString("Reader"));
    EXPECT_EQ(tagged.Tag.Track, 3);
    EXPECT_EQ(tagged.Tag.Genre, QString("Speech"));
}

TEST(AudioInfo, TruncatedAndDamagedFiles)
{
    QTemporaryDir dir;
    Mp3Spec spec;
    spec.seconds = 6;
    const QByteArray audio = EncodeMp3(spec);

    // Cut in the middle of a frame: measured by its bytes, about half.
    TAudioInfoW info;
    WriteBytes(dir.filePath("cut.mp3"), audio.left(audio.size() / 2 + 77));
    info.LoadFromFile(dir.filePath("cut.mp3"));
    EXPECT_TRUE(info.Header.Valid);
    EXPECT_NEAR(info.Duration / 1000.0, 3.0, 1.0);

    // The same object on a file without frames forgets the earlier one.
    WriteBytes(dir.filePath("noise.mp3"), QByteArray(20000, '\x33'));
    info.LoadFromFile(dir.filePath("noise.mp3"));
    EXPECT_FALSE(info.Header.Valid);
    EXPECT_EQ(info.FirstFrameOffset, -1);
    EXPECT_EQ(info.Duration, 0);
    EXPECT_FALSE(info.Tag.HasTag);

    // An empty name leaves the cleared state; a missing file raises.
    info.LoadFromFile("  ");
    EXPECT_EQ(info.FileSize, -1);
    EXPECT_THROW(info.LoadFromFile(dir.filePath("missing.mp3")), ZelvorError);
}
