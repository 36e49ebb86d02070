/*
 * Runs the libmp3lame re-encoding. SeekFirstMp3Frame places the input at its first frame, and a
 * DecodingThread then reads and decodes it block by block on a thread of its own.
 * ReencodeMP3Stream takes each DecodedBlock in order, sets up the encoder from the first block
 * with a parsed header, encodes, writes and flushes at the end. Decoder and encoder setup share
 * LameSetupLock, and ReencodeBookFile picks this path or the GOGO layer by the setting's number.
 */
#include "cards/LameReencoder.h"

#include "cards/GogoMP3Out.h"
#include "cards/Mp3Info.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"

#include <QFile>

#include <cmath>

namespace
{

// How far behind any leading ID3v2 tag the re-encoders look for the first frame.
constexpr qint64 ReencodeScanLimit = 16384;
// Bytes read per decoded block, so Progress advances in steps of this size.
constexpr qint64 InputBlockSize = 4096;

void WriteAll(QIODevice& Out, const unsigned char* Data, int Count)
{
    // LAME answers 0 while it still buffers samples, so empty writes are routine and skipped.
    if (Count <= 0)
        return;
    if (Out.write(reinterpret_cast<const char*>(Data), Count) != Count) {
        // The message names the file only when Out is a file device; otherwise its argument is
        // empty.
        const auto* file = qobject_cast<const QFileDevice*>(&Out);
        throw LocalizedError(QStringLiteral("ReencodeMP3Stream"),
                             QStringLiteral("Could not write the re-encoded MP3: %1").arg(Out.errorString()),
                             QStringLiteral("LameReencoder.Messages.CantWrite"),
                             QStringLiteral("Не удалось записать перекодированный файл MP3 %s"),
                             {file ? file->fileName() : QString()});
    }
}

// The encoder of one re-encoding; lame_close on every way out.
struct LameEncoder {
    lame_global_flags* Flags = nullptr;
    ~LameEncoder()
    {
        if (Flags)
            lame_close(Flags);
    }
};

// LAME's own worst case for one lame_encode_buffer call.
size_t Mp3BufferSize(int Samples)
{
    // For a frame of 1152 samples this is 1440 + 7200 = 8640 bytes; for 0 samples, as the flush
    // uses, it is 7200.
    return size_t(std::ceil(1.25 * Samples)) + 7200;
}

int CheckedLameResult(int Result, const char* Call)
{
    // Any negative LAME answer raises with the call's name, as in "lame_encode_buffer failed with
    // code -1"; zero and up pass through as byte counts.
    if (Result < 0)
        throw ZelvorError(QStringLiteral("%1 failed with code %2").arg(QLatin1String(Call)).arg(Result));
    return Result;
}

} // namespace

std::mutex& LameSetupLock()
{
    static std::mutex lock;
    return lock;
}

Mp3Decoder::Mp3Decoder() : FLeft(BufferSamples), FRight(BufferSamples)
{
    {
        std::lock_guard lock(LameSetupLock());
        FHip = hip_decode_init();
    }
    if (!FHip)
        throw ZelvorError(QStringLiteral("Error: initialization of liblame's decoder failed!"));
}

Mp3Decoder::~Mp3Decoder()
{
    hip_decode_exit(FHip);
}

int Mp3Decoder::Decode(const char* Data, qint64 Count)
{
    // Cleared first so that a call which parses no header leaves header_parsed at 0, which
    // ReencodeMP3Stream checks before setting up the encoder.
    FHeader = {};
    const int samples = hip_decode_headers(FHip, reinterpret_cast<unsigned char*>(const_cast<char*>(Data)),
                                           size_t(Count), FLeft.data(), FRight.data(), &FHeader);
    // A damaged frame (-1) is skipped as the decoder resynchronises.
    return samples > 0 ? samples : 0;
}

// The thread starts in the initializer; FThread is the last member, so the mutex, queue and flags
// exist before Run first touches them.
DecodingThread::DecodingThread(QIODevice& Stream, qint64 BlockSize)
    : FThread([this, &Stream, BlockSize] { Run(Stream, BlockSize); })
{
}

DecodingThread::~DecodingThread()
{
    {
        std::lock_guard lock(FMutex);
        // FStop is set under the lock so that a Run waiting for queue room sees it when woken and
        // returns without reading further, which lets the join end.
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void DecodingThread::Run(QIODevice& Stream, qint64 BlockSize)
{
    try {
        Mp3Decoder decoder;
        QByteArray block(BlockSize, Qt::Uninitialized);
        for (;;) {
            const qint64 got = Stream.read(block.data(), BlockSize);
            // A read error ends the stream just as the end of the data does.
            if (got <= 0)
                break;
            DecodedBlock decoded;
            // The stream position right after this block, which the consumer hands to Progress.
            decoded.Position = Stream.pos();
            decoded.Samples = decoder.Decode(block.constData(), got);
            decoded.Header = decoder.Header();
            if (decoded.Samples > 0) {
                decoded.Left.assign(decoder.Left(), decoder.Left() + decoded.Samples);
                decoded.Right.assign(decoder.Right(), decoder.Right() + decoded.Samples);
            }
            std::unique_lock lock(FMutex);
            // With 64 blocks queued the thread waits until Next takes one or the destructor stops
            // it, which bounds the memory.
            FChanged.wait(lock, [this] { return FStop || FQueue.size() < MaxQueued; });
            if (FStop)
                return;
            FQueue.push_back(std::move(decoded));
            lock.unlock();
            FChanged.notify_all();
        }
    } catch (...) {
        // The exception is kept for Next, and the thread then finishes as at the end of the
        // stream.
        std::lock_guard lock(FMutex);
        FError = std::current_exception();
    }
    {
        std::lock_guard lock(FMutex);
        FFinished = true;
    }
    FChanged.notify_all();
}

bool DecodingThread::Next(DecodedBlock& Block)
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FQueue.empty() || FFinished; });
    // The error is raised only once the queue is empty, so every block decoded before the failure
    // is handed out first.
    if (FQueue.empty()) {
        if (FError)
            std::rethrow_exception(FError);
        return false;
    }
    Block = std::move(FQueue.front());
    FQueue.pop_front();
    lock.unlock();
    // Wakes the decoding thread if it waits for room in a full queue.
    FChanged.notify_all();
    return true;
}

FirstMp3Frame SeekFirstMp3Frame(QIODevice& Stream)
{
    Stream.seek(0);
    TAudioInfoW info;
    info.ScanLimit = ReencodeScanLimit;
    info.AnalyzeStream(Stream);
    if (!info.Header.IsValid() || info.FirstFrameOffset < 0)
        throw ZelvorError(QStringLiteral("Invalid MP3 file!"));
    if (!Stream.seek(info.FirstFrameOffset))
        throw ZelvorError(QStringLiteral("Invalid MP3 file!"));
    FirstMp3Frame frame;
    frame.Offset = info.FirstFrameOffset;
    frame.SampleRate = info.Header.SampleRate;
    frame.Bitrate = info.Header.Bitrate;
    // Channel mode 3 is mono in the MPEG header; every other mode counts as two channels.
    frame.Channels = info.Header.ChannelMode() == 3 ? 1 : 2;
    return frame;
}

void ReencodeMP3Stream(QIODevice& InStream, QIODevice& OutStream, int OutSampleRate, int Channels, int BitRate,
                       const ReencodeProgress& Progress)
{
    // Only the seek matters here: decoding starts at the first frame, past any leading ID3v2 tag.
    SeekFirstMp3Frame(InStream);
    // The size is taken before the decoding thread takes over the stream.
    const qint64 size = InStream.size();
    if (Progress)
        Progress(0, size);

    // Declared before decoding, so on any way out the thread is joined before lame_close runs.
    LameEncoder encoder;
    std::vector<unsigned char> mp3;
    DecodingThread decoding(InStream, InputBlockSize);
    DecodedBlock decoded;
    while (decoding.Next(decoded)) {
        if (Progress)
            Progress(decoded.Position, size);
        const int samples = decoded.Samples;
        const mp3data_struct& header = decoded.Header;
        // The encoder is set up from the first block that both parsed a header and gave samples,
        // since the input rate comes from that header; blocks before it are dropped by the
        // continue below.
        if (!encoder.Flags && header.header_parsed == 1 && samples > 0) {
            std::lock_guard lock(LameSetupLock());
            encoder.Flags = lame_init();
            if (!encoder.Flags)
                throw ZelvorError(QStringLiteral("lame_init() failed!"));
            lame_set_brate(encoder.Flags, BitRate);
            if (Channels > 0)
                lame_set_num_channels(encoder.Flags, Channels);
            if (OutSampleRate > 0)
                lame_set_out_samplerate(encoder.Flags, OutSampleRate);
            lame_set_in_samplerate(encoder.Flags, header.samplerate);
            lame_set_original(encoder.Flags, 0);
            if (lame_init_params(encoder.Flags) < 0)
                throw ZelvorError(
                    QStringLiteral("Error setting LAME parameters. Check bitrate, channels, and sample rate."));
        }
        if (!encoder.Flags || samples <= 0)
            continue;
        if (header.stereo == 2) {
            short* left = decoded.Left.data();
            short* right = decoded.Right.data();
            for (int i = 0; i < samples; ++i) {
                // The sum is taken in int because two shorts can exceed short's range: 30000 +
                // 30000 = 60000, halved to 30000. Division truncates toward zero, so 100 and -51
                // give 24.
                left[i] = short((int(left[i]) + int(right[i])) / 2);
                right[i] = 0;
            }
        }
        if (mp3.size() < Mp3BufferSize(samples))
            mp3.resize(Mp3BufferSize(samples));
        const int written =
            CheckedLameResult(lame_encode_buffer(encoder.Flags, decoded.Left.data(), decoded.Right.data(), samples,
                                                 mp3.data(), int(mp3.size())),
                              "lame_encode_buffer");
        WriteAll(OutStream, mp3.data(), written);
    }
    if (encoder.Flags) {
        if (mp3.size() < Mp3BufferSize(0))
            mp3.resize(Mp3BufferSize(0));
        const int flushed =
            CheckedLameResult(lame_encode_flush(encoder.Flags, mp3.data(), int(mp3.size())), "lame_encode_flush");
        WriteAll(OutStream, mp3.data(), flushed);
    }
}

void ReencodeBookFile(int Reencoder, QIODevice& InStream, const QString& DestFile, const ReencodeProgress& Progress)
{
    switch (Reencoder) {
    case 0: {
        QFile out(DestFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaiseFileError(0, FileAction::Write, DestFile, out.errorString());
        // Both re-encoders produce 22050 Hz, mono, 48 kbit/s, the format BuildMP3Info marks as the
        // recording format.
        ReencodeMP3Stream(InStream, out, 22050, 1, 48, Progress);
        return;
    }
    case 1: {
        TGogoMP3Out gogo;
        gogo.DestFile = DestFile;
        gogo.EncodeStream(InStream, TGogoOptions::osr22050, TGogoOptions::Mono, TGogoOptions::br48, Progress);
        return;
    }
    default:
        throw ZelvorError(QStringLiteral("Unknown re-encoder %1 in the settings (0 LAME, 1 GOGO)").arg(Reencoder));
    }
}
