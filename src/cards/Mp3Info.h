#pragma once
// What an MP3 file is: the header of one MPEG audio frame, the ID3v1 tag at the
// end of a file, and the first frame, duration and tag of a whole file. The
// bucket sizes books with them, the re-encoders read the first frame, and the
// import program checks imported books. ".gkf" files are analysed like ".mp3".
// Every class here is a plain value holder: one object per thread.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <array>
#include <cstdint>

class TMpegFrameHdr
{
public:
    // The four raw header bytes in file order (byte 0 first).
    std::array<quint8, 4> Header{};
    bool Valid = false;
    int Version = 0;     // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5, 0 reserved
    int Bitrate = -1;    // kbit/s; 0 free format, -1 bad index or reserved version/layer
    int SampleRate = -1; // Hz; -1 reserved index or version
    int FrameLength = 0; // bytes

    // Decodes Count bytes of Buffer (at least 4 are needed; fewer change
    // nothing and answer false). Returns Valid.
    bool DecodeHeader(const void* Buffer, qint64 Count);

    bool IsValid() const;
    int GetBitrateBps() const { return Bitrate * 1000; }
    int GetPaddingSize() const;
    QString GetChannelModeName() const;

    bool HasSync() const { return Header[0] == 0xFF && (Header[1] & 0xE0) == 0xE0; }
    int Layer() const; // 1, 2, 3; 0 reserved
    int ChannelMode() const { return Header[3] >> 6; } // 0 stereo .. 3 mono
    bool HasPadding() const { return (Header[2] >> 1) & 1; }
    int SamplesPerFrame() const; // of layer III: 1152 for MPEG-1, 576 otherwise

private:
    int ComputeFrameLength() const;
};

class TID3v1Tag
{
public:
    bool HasTag = false;
    bool IsVersion10 = true; // false for ID3v1.1, which carries a track number
    QString Title, Artist, Album;
    int Track = 0;
    QString Comment, Year;
    quint8 GenreID = 0;
    QString Genre; // the genre's name; empty for a number without one

    // Parses the last 128 bytes of a file (Buffer holds Count bytes).
    void ParseBuffer(const void* Buffer, qint64 Count);
    // Count is the number of bytes from the stream's position to its end.
    void ReadFromStream(QIODevice& Stream, qint64 Count);

    // The name of an ID3v1 genre number (0..147); empty for any other.
    static QString GenreName(int GenreID);
};

class TAudioInfoW
{
public:
    TMpegFrameHdr Header; // the first frame's header
    qint64 FirstFrameOffset = -1;
    bool IsVBR = false; // a "Xing" header was found
    TID3v1Tag Tag;
    qint64 Duration = 0;      // milliseconds, always whole seconds x 1000
    qint64 ScanLimit = 10240; // bytes searched for the first frame (after a leading ID3v2 tag)
    qint64 FileSize = -1;
    qint64 FileDate = -1; // DOS packed date and time of the last write
    quint32 FileAttr = 0;

    void Clear();
    // Analyses a file; an empty name leaves the cleared state. A file that
    // cannot be opened or read raises ZelvorError.
    void LoadFromFile(const QString& FileName);
    bool CheckFrameAt(QIODevice& Stream, qint64 Offset, int& Length) const;
    // Never raises for bad audio data: without two consecutive valid frames
    // within the scan limit, Header is not valid and Duration is 0.
    void AnalyzeStream(QIODevice& Stream);

    // Where the audio starts: after any ID3v2 tags at the start of the stream.
    static qint64 SkipId3v2Tags(QIODevice& Stream);
};
