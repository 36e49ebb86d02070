#pragma once
// Re-encoding of MP3 books through libmp3lame: its hip decoder turns the source
// into PCM and its encoder writes the catalogue's format (22050 Hz, 48 kbit/s,
// mono for books re-encoded on import). The GOGO layer decodes with the same
// decoder class.

#include <QIODevice>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <lame/lame.h>

// Called with (position in the input, size of the input). It may raise EAbort
// to stop the work; what was written so far stays written.
using ReencodeProgress = std::function<void(qint64 Position, qint64 Size)>;

// libmp3lame fills tables that all its decoders and encoders share while the
// first of them is set up: a second one set up at the same moment could
// decode with half-filled tables. Decoders and encoders are set up under this
// lock, so that several re-encodings can run at once; then each runs apart.
std::mutex& LameSetupLock();

// One hip decoder with the two channel buffers it decodes into.
class Mp3Decoder
{
public:
    Mp3Decoder();
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Decodes Count bytes of MP3 and answers the samples per channel that came
    // out (0 while the decoder needs more data or skips a damaged frame).
    int Decode(const char* Data, qint64 Count);

    const mp3data_struct& Header() const { return FHeader; }
    short* Left() { return FLeft.data(); }
    short* Right() { return FRight.data(); }

    // Samples per channel one call can deliver: far more than a block of a few
    // kilobytes decodes to.
    static constexpr int BufferSamples = 393216;

private:
    hip_t FHip = nullptr;
    mp3data_struct FHeader{};
    std::vector<short> FLeft, FRight;
};

// What one block of input decoded to, with the stream position after it.
struct DecodedBlock {
    qint64 Position = 0;
    int Samples = 0;
    mp3data_struct Header{};
    std::vector<short> Left, Right;
};

// Reads Stream in blocks of BlockSize bytes and decodes them in a thread of its
// own, so that decoding runs beside the caller's encoding on a second core.
// Only that thread touches Stream until the object is gone. Next hands out one
// block per read, in order; an exception from the thread is raised again by
// Next once the blocks before it are taken. The destructor stops and joins the
// thread, also when the caller leaves on an exception.
class DecodingThread
{
public:
    DecodingThread(QIODevice& Stream, qint64 BlockSize);
    ~DecodingThread();
    DecodingThread(const DecodingThread&) = delete;
    DecodingThread& operator=(const DecodingThread&) = delete;

    // False at the end of the stream.
    bool Next(DecodedBlock& Block);

private:
    void Run(QIODevice& Stream, qint64 BlockSize);

    // Enough decoded blocks to ride over a slow encoder call, few enough to
    // keep the memory small (a block of 4 KB is about 14 KB of PCM).
    static constexpr size_t MaxQueued = 64;

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<DecodedBlock> FQueue;
    bool FFinished = false, FStop = false;
    std::exception_ptr FError;
    std::thread FThread;
};

// The first frame of Stream as TAudioInfoW finds it with the re-encoders' scan
// limit; raises "Invalid MP3 file!" without one. Leaves Stream at that frame.
struct FirstMp3Frame {
    qint64 Offset = 0;
    int SampleRate = 0;
    int Bitrate = 0;
    int Channels = 0;
};
FirstMp3Frame SeekFirstMp3Frame(QIODevice& Stream);

// Reads MP3 from InStream and appends it to OutStream re-encoded at
// OutSampleRate Hz and with Channels channels (each only when above 0) and at
// BitRate kbit/s. Two decoded channels are mixed into the left one.
void ReencodeMP3Stream(QIODevice& InStream, QIODevice& OutStream, int OutSampleRate, int Channels, int BitRate,
                       const ReencodeProgress& Progress = {});

// Re-encodes InStream into the file DestFile in the catalogue's format with the
// re-encoder the setting "Reencoder" names: 0 libmp3lame, 1 the GOGO layer. Any
// other value raises before anything is written.
void ReencodeBookFile(int Reencoder, QIODevice& InStream, const QString& DestFile,
                      const ReencodeProgress& Progress = {});
