#include "cards/Mp3Info.h"

#include "cards/CardFiles.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/TextCodecs.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bit rates in kbit/s by [row][index]; rows: MPEG-1 layer I, II, III, then
// MPEG-2 (and 2.5) layer I, layers II and III.
constexpr int BitrateTable[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
};

constexpr int SampleRateTable[3] = {44100, 48000, 32000};

// ID3v1 genres with the common extensions, numbers 0 to 147.
constexpr const char* GenreNames[148] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age",
    "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska",
    "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion",
    "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock",
    "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
    "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
    "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech",
    "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire",
    "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
    "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap",
    "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop",
};

// The largest frame the header formula gives: MPEG-2.5 layer II at 160
// kbit/s and 8000 Hz with padding.
constexpr qint64 MaxFrameLength = 144 * 160000 / 8000 + 1;

// One tag field: cut at the first zero byte, trailing blanks and control
// characters removed, read as ANSI (or as UTF-8 when it is valid UTF-8).
QString tagField(const char* data, int size)
{
    const char* zero = static_cast<const char*>(std::memchr(data, 0, size));
    int len = zero ? int(zero - data) : size;
    while (len > 0 && quint8(data[len - 1]) <= 0x20)
        --len;
    return DecodeText(QByteArray(data, len), TextEncoding::Ansi);
}

quint32 bigEndian32(const char* p)
{
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) |
           quint32(quint8(p[3]));
}

qint64 dosDateTime(const QDateTime& utc)
{
    const QDateTime local = utc.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980 || d.year() > 2107)
        return -1;
    return (qint64(d.year() - 1980) << 25) | (qint64(d.month()) << 21) | (qint64(d.day()) << 16) |
           (qint64(t.hour()) << 11) | (qint64(t.minute()) << 5) | qint64(t.second() / 2);
}

// Random access to the bytes of a file or a stream.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual qint64 size() const = 0;
    virtual bool readAt(qint64 offset, char* out, qint64 count) = 0;
};

class DeviceSource : public ByteSource
{
public:
    explicit DeviceSource(QIODevice& device) : FDevice(device), FSize(device.size()) {}
    qint64 size() const override { return FSize; }
    bool readAt(qint64 offset, char* out, qint64 count) override
    {
        return offset >= 0 && FDevice.seek(offset) && FDevice.read(out, count) == count;
    }

private:
    QIODevice& FDevice;
    qint64 FSize;
};

class FdSource : public ByteSource
{
public:
    FdSource(int fd, qint64 size) : FFd(fd), FSize(size) {}
    qint64 size() const override { return FSize; }
    bool readAt(qint64 offset, char* out, qint64 count) override
    {
        qint64 done = 0;
        while (done < count) {
            const ssize_t n = ::pread(FFd, out + done, size_t(count - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

private:
    int FFd;
    qint64 FSize;
};

// Reads through one block of the source held in memory, and through the
// source itself for what lies outside it. The search tries up to two headers
// at each of 10241 offsets: from memory that costs nothing, through a file
// it would cost two system calls each.
class BlockReader
{
public:
    explicit BlockReader(ByteSource& source) : FSource(source) {}

    // Holds [start, start + length) in memory from now on.
    void load(qint64 start, qint64 length)
    {
        length = qMax<qint64>(0, qMin(length, FSource.size() - start));
        if (start >= FStart && start + length <= FStart + FBlock.size())
            return;
        FStart = start;
        FBlock.resize(length);
        if (length > 0 && !FSource.readAt(start, FBlock.data(), length))
            FBlock.clear();
    }

    bool read(qint64 offset, char* out, qint64 count)
    {
        if (offset >= FStart && offset + count <= FStart + FBlock.size()) {
            std::memcpy(out, FBlock.constData() + (offset - FStart), size_t(count));
            return true;
        }
        return offset >= 0 && offset + count <= FSource.size() && FSource.readAt(offset, out, count);
    }

    qint64 size() const { return FSource.size(); }

private:
    ByteSource& FSource;
    qint64 FStart = 0;
    QByteArray FBlock;
};

bool frameAt(BlockReader& reader, qint64 offset, TMpegFrameHdr& header)
{
    char bytes[4];
    if (!reader.read(offset, bytes, 4))
        return false;
    return header.DecodeHeader(bytes, 4);
}

// Where the audio starts: after the ID3v2 tags at the start. A tag is "ID3",
// two version bytes below 0xFF, flags, and a 28-bit size in four bytes of
// seven bits each, not counting the 10-byte header and the footer that
// version 4 may add. Several tags may follow each other.
qint64 skipId3v2Tags(BlockReader& reader)
{
    qint64 start = 0;
    for (int tags = 0; tags < 8; ++tags) {
        char h[10];
        if (!reader.read(start, h, 10))
            break;
        if (std::memcmp(h, "ID3", 3) != 0 || quint8(h[3]) == 0xFF || quint8(h[4]) == 0xFF)
            break;
        if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
            break;
        const qint64 size = (qint64(h[6]) << 21) | (qint64(h[7]) << 14) | (qint64(h[8]) << 7) | qint64(h[9]);
        const qint64 end = start + 10 + size + ((quint8(h[5]) & 0x10) ? 10 : 0);
        if (end > reader.size())
            break; // a damaged tag: search from where we are
        start = end;
    }
    return start;
}

void analyze(TAudioInfoW& info, ByteSource& source)
{
    info.Clear();
    BlockReader reader(source);
    const qint64 size = source.size();
    const qint64 searchBytes = info.ScanLimit + 1 + MaxFrameLength + 4 + 48;

    // 1. First frame: two valid headers in a row, searched from the end of
    // any leading ID3v2 tag (cover art makes such tags far larger than the
    // scan limit) over info.ScanLimit + 1 offsets.
    reader.load(0, searchBytes);
    const qint64 start = skipId3v2Tags(reader);
    reader.load(start, searchBytes);
    TMpegFrameHdr candidate, next;
    for (qint64 offset = start; offset <= start + info.ScanLimit; ++offset) {
        if (!frameAt(reader, offset, candidate))
            continue;
        if (frameAt(reader, offset + candidate.FrameLength, next)) {
            info.FirstFrameOffset = offset;
            info.Header = candidate;
            break;
        }
    }

    // 2. A "Xing" header in the first frame gives the frame count.
    qint64 afterFrame = 0;
    if (info.Header.Valid) {
        const bool mono = info.Header.ChannelMode() == 3;
        const qint64 xingOffset = info.Header.Version == 1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
        const qint64 at = info.FirstFrameOffset + xingOffset;
        char xing[12];
        if (at + 12 < size && reader.read(at, xing, 12) && std::memcmp(xing, "Xing", 4) == 0) {
            info.IsVBR = true;
            const quint32 frames = (xing[7] & 1) ? bigEndian32(xing + 8) : 0;
            if (info.Header.SampleRate > 0) {
                const double seconds = double(info.Header.SamplesPerFrame()) / info.Header.SampleRate * frames;
                info.Duration = qint64(std::nearbyint(seconds)) * 1000;
            } else {
                info.Duration = 0;
            }
        }
        afterFrame = info.FirstFrameOffset + info.Header.FrameLength;
    }

    // 3. The ID3v1 tag: the last 128 bytes, when that many follow the first
    // frame.
    char tail[128];
    if (size - afterFrame >= 128 && reader.read(size - 128, tail, 128))
        info.Tag.ParseBuffer(tail, 128);

    if (info.IsVBR)
        return;

    // 4. Constant bit rate: the audio bytes at the first frame's bit rate.
    if (!info.Header.Valid || info.Header.Bitrate <= 0) {
        info.Duration = 0;
        return;
    }
    qint64 audioBytes = size - info.FirstFrameOffset;
    if (info.Tag.HasTag)
        audioBytes -= 128;
    info.Duration = (audioBytes * 8) / info.Header.GetBitrateBps() * 1000;
}

} // namespace

// ---------------------------------------------------------------- TMpegFrameHdr

int TMpegFrameHdr::Layer() const
{
    switch ((Header[1] >> 1) & 3) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    }
    return 0;
}

int TMpegFrameHdr::SamplesPerFrame() const { return Version == 1 ? 1152 : 576; }

bool TMpegFrameHdr::DecodeHeader(const void* Buffer, qint64 Count)
{
    if (Count < 4)
        return false;
    std::memcpy(Header.data(), Buffer, 4);

    switch ((Header[1] >> 3) & 3) {
    case 0: Version = 3; break;
    case 2: Version = 2; break;
    case 3: Version = 1; break;
    default: Version = 0; break;
    }

    const int layer = Layer();
    const int bitrateIndex = Header[2] >> 4;
    if (Version == 0 || layer == 0) {
        Bitrate = -1;
    } else {
        const int row = Version == 1 ? layer - 1 : (layer == 1 ? 3 : 4);
        Bitrate = BitrateTable[row][bitrateIndex];
    }

    const int rateIndex = (Header[2] >> 2) & 3;
    if (Version == 0 || rateIndex == 3)
        SampleRate = -1;
    else
        SampleRate = SampleRateTable[rateIndex] >> (Version - 1);

    FrameLength = ComputeFrameLength();
    Valid = IsValid();
    return Valid;
}

int TMpegFrameHdr::ComputeFrameLength() const
{
    if (SampleRate < 1)
        return 0;
    const int layer = Layer();
    int k = 144;
    if (layer == 1)
        k = 48;
    else if (layer == 3 && Version != 1)
        k = 72;
    return int(qint64(k) * GetBitrateBps() / SampleRate) + GetPaddingSize();
}

bool TMpegFrameHdr::IsValid() const
{
    return HasSync() && Version != 0 && Layer() != 0 && Bitrate != -1 && Bitrate != 0 && SampleRate != -1 &&
           FrameLength > 1;
}

int TMpegFrameHdr::GetPaddingSize() const
{
    if (!HasPadding())
        return 0;
    return Layer() == 1 ? 4 : 1;
}

QString TMpegFrameHdr::GetChannelModeName() const
{
    static const char* const names[4] = {"Stereo", "Joint Stereo", "Dual", "Mono"};
    return QString::fromLatin1(names[ChannelMode()]);
}

// ---------------------------------------------------------------- TID3v1Tag

QString TID3v1Tag::GenreName(int GenreID)
{
    if (GenreID < 0 || GenreID >= int(std::size(GenreNames)))
        return {};
    return QString::fromLatin1(GenreNames[GenreID]);
}

void TID3v1Tag::ParseBuffer(const void* Buffer, qint64 Count)
{
    HasTag = false;
    const char* b = static_cast<const char*>(Buffer);
    if (Count < 128 || std::memcmp(b, "TAG", 3) != 0)
        return;
    HasTag = true;
    Title = tagField(b + 3, 30);
    Artist = tagField(b + 33, 30);
    Album = tagField(b + 63, 30);
    Year = tagField(b + 93, 4);
    Comment = tagField(b + 97, 30);
    if (b[125] == 0 && b[126] != 0) {
        Track = quint8(b[126]);
        IsVersion10 = false;
    } else {
        Track = 0;
        IsVersion10 = true;
    }
    GenreID = quint8(b[127]);
    Genre = GenreName(GenreID);
}

void TID3v1Tag::ReadFromStream(QIODevice& Stream, qint64 Count)
{
    HasTag = false;
    if (Count < 128)
        return;
    if (!Stream.seek(Stream.pos() + Count - 128))
        return;
    const QByteArray tail = Stream.read(128);
    ParseBuffer(tail.constData(), tail.size());
}

// ---------------------------------------------------------------- TAudioInfoW

void TAudioInfoW::Clear()
{
    Header = TMpegFrameHdr();
    FirstFrameOffset = -1;
    IsVBR = false;
    Tag = TID3v1Tag();
    FileSize = -1;
    FileDate = -1;
    FileAttr = 0;
}

void TAudioInfoW::LoadFromFile(const QString& FileName)
{
    Clear();
    if (FileName.trimmed().isEmpty())
        return;
    // Plain descriptors: a book of hundreds of files is measured before it
    // is offered, and every system call counts there.
    const FileHandle file = FileHandle::Open(FileName, O_RDONLY);
    if (!file.valid())
        RaiseFileError(errno, FileAction::Open, FileName);
    const int fd = file.get();
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        RaiseFileError(error, FileAction::Open, FileName);
    }
    FdSource source(fd, st.st_size);
    analyze(*this, source);
    FileSize = st.st_size;
    FileDate = dosDateTime(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC));
    FileAttr = ReadFileAttributes(fd, st, FileName);
}

bool TAudioInfoW::CheckFrameAt(QIODevice& Stream, qint64 Offset, int& Length) const
{
    const qint64 saved = Stream.pos();
    TMpegFrameHdr header;
    char bytes[4];
    bool ok = Stream.seek(Offset) && Stream.read(bytes, 4) == 4 && header.DecodeHeader(bytes, 4);
    Length = ok ? header.FrameLength : 0;
    Stream.seek(saved);
    return ok;
}

qint64 TAudioInfoW::SkipId3v2Tags(QIODevice& Stream)
{
    DeviceSource source(Stream);
    BlockReader reader(source);
    return skipId3v2Tags(reader);
}

void TAudioInfoW::AnalyzeStream(QIODevice& Stream)
{
    DeviceSource source(Stream);
    analyze(*this, source);
}

