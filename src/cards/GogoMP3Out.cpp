/*
 * Re-encodes an MP3 stream into another MP3 file with LAME, behind a set of MPGE_ calls.
 * TMp3ToWavInput decodes the source into 16-bit PCM, and GogoEncoder stores settings until
 * MPGE_detectConfigure hands them to LAME. TGogoMP3Out::EncodeStream configures the encoder from
 * TGogoOptions and calls MPGE_processFrame until ME_EMPTYSTREAM. Data moves through two callbacks:
 * the read callback pulls PCM from the input and reports progress, and the write callback appends
 * MP3 bytes to DestFile. The calls go in order: initializeWork, setConfigure, SetInput and
 * SetOutput, detectConfigure, processFrame, then closeCoder and endCoder.
 */
#include "cards/GogoMP3Out.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{

constexpr int FrameSamples = 1152;
constexpr qint64 DecodeBlockSize = 2048;

// Counts live TGogoMP3Out objects. InitGogoDefs and FreeGogoDefs change it, and GogoDefsCount
// reads it.
std::atomic<int> GogoUsers{0};

// Any code other than ME_NOERR becomes a ZelvorError carrying the code's name, so EncodeStream's
// catch blocks do the cleanup in one place.
void Check(int Code)
{
    if (Code != ME_NOERR)
        throw ZelvorError(MpgeErrorName(Code));
}

} // namespace

// Codes 0 to 2 and 10 to 24 map to names by position, e.g. 15 gives "ME_FREQERROR" (15 - 10 = 5).
QString MpgeErrorName(int Code)
{
    static const char* const low[] = {"ME_NOERR", "ME_EMPTYSTREAM", "ME_HALTED"};
    static const char* const high[] = {"ME_INTERNALERROR",    "ME_PARAMERROR",           "ME_NOFPU",
                                       "ME_INFILE_NOFOUND",   "ME_OUTFILE_NOFOUND",      "ME_FREQERROR",
                                       "ME_BITRATEERROR",     "ME_WAVETYPE_ERR",         "ME_CANNOT_SEEK",
                                       "ME_BITRATE_ERR",      "ME_BADMODEORLAYER",       "ME_NOMEMORY",
                                       "ME_CANNOT_SET_SCOPE", "ME_CANNOT_CREATE_THREAD", "ME_WRITEERROR"};
    if (Code >= 0 && Code <= 2)
        return QLatin1String(low[Code]);
    if (Code >= 10 && Code <= 24)
        return QLatin1String(high[Code - 10]);
    return QStringLiteral("Unknown MPGE error!");
}

// --- GogoEncoder ---

GogoEncoder::GogoEncoder() = default;

// MPGE_endCoder nulls FLame, so this does nothing more when the handle was already released.
GogoEncoder::~GogoEncoder()
{
    MPGE_endCoder();
}

// Resets all settings to their defaults: mode 1, 128 kbps and constant bit rate, since FVbrLevel
// is -1. It also drops an earlier LAME handle, so one object can encode again.
int GogoEncoder::MPGE_initializeWork()
{
    MPGE_endCoder();
    FMode = 1;
    FBitRate = 128;
    FOutRate = FEmphasis = FVbrLow = FVbrHigh = FInRate = FInChannels = 0;
    FVbrLevel = -1;
    FId3v1.clear();
    FEnded = false;
    return ME_NOERR;
}

// Only records settings, because LAME receives them in MPGE_detectConfigure, so every call must
// come before that one. Unknown codes return ME_PARAMERROR.
int GogoEncoder::MPGE_setConfigure(int Code, qint64 Value1, qint64 Value2)
{
    switch (Code) {
    case 3:
        if (Value1 < 0 || Value1 > 4)
            return ME_PARAMERROR;
        FMode = int(Value1);
        return ME_NOERR;
    case 4:
        FBitRate = int(Value1);
        return ME_NOERR;
    case 6:
        FOutRate = int(Value1);
        return ME_NOERR;
    case 16:
        // Value2 is the address of the 128-byte tag, as the library takes it.
        FId3v1 = QByteArray(reinterpret_cast<const char*>(Value2), 128);
        return Value1 == 128 ? ME_NOERR : ME_PARAMERROR;
    case 17:
        if (Value1 != 0 && Value1 != 1 && Value1 != 3)
            return ME_PARAMERROR;
        FEmphasis = int(Value1);
        return ME_NOERR;
    case 18:
        if (Value1 < 0 || Value1 > 9)
            return ME_PARAMERROR;
        FVbrLevel = int(Value1);
        return ME_NOERR;
    case 30:
        FVbrLow = int(Value1);
        FVbrHigh = int(Value2);
        return ME_NOERR;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 19:
    case 26:
    case 31:
    case 32:
        // Psychoacoustics, low-pass, processor features, thread count, the
        // external filter and the M/S setting have no LAME equivalent: LAME
        // always uses its own analysis and filters.
        return ME_NOERR;
    default:
        return ME_PARAMERROR;
    }
}

// Any depth but 16 bits leaves FInRate at 0, which MPGE_detectConfigure rejects with
// ME_WAVETYPE_ERR.
void GogoEncoder::SetInput(int BitsPerSample, int SampleRate, int Channels, ReadCallback Read)
{
    FInRate = BitsPerSample == 16 ? SampleRate : 0;
    FInChannels = Channels;
    FRead = std::move(Read);
}

void GogoEncoder::SetOutput(WriteCallback Write)
{
    FWrite = std::move(Write);
}

int GogoEncoder::MPGE_detectConfigure()
{
    if (FInRate <= 0 || FInChannels < 1 || FInChannels > 2)
        return ME_WAVETYPE_ERR;
    if (!FRead || !FWrite)
        return ME_PARAMERROR;
    std::lock_guard lock(LameSetupLock());
    FLame = lame_init();
    if (!FLame)
        return ME_NOMEMORY;
    // FMode indexes this table: 0 is mono, 1 stereo, 2 and 3 joint stereo, 4 dual channel. Code 3
    // keeps it within 0 to 4.
    static const MPEG_mode modes[] = {MONO, STEREO, JOINT_STEREO, JOINT_STEREO, DUAL_CHANNEL};
    lame_set_num_channels(FLame, FInChannels);
    lame_set_in_samplerate(FLame, FInRate);
    if (FOutRate > 0)
        lame_set_out_samplerate(FLame, FOutRate);
    lame_set_mode(FLame, modes[FMode]);
    lame_set_emphasis(FLame, FEmphasis);
    lame_set_write_id3tag_automatic(FLame, 0);
    lame_set_original(FLame, 0);
    // A VBR level switches to variable bit rate, bounded by the code 30 limits only when both are
    // above zero. Otherwise FBitRate sets a constant rate.
    if (FVbrLevel >= 0) {
        lame_set_VBR(FLame, vbr_default);
        lame_set_VBR_q(FLame, FVbrLevel);
        if (FVbrLow > 0 && FVbrHigh > 0) {
            lame_set_VBR_min_bitrate_kbps(FLame, FVbrLow);
            lame_set_VBR_max_bitrate_kbps(FLame, FVbrHigh);
        }
    } else {
        lame_set_brate(FLame, FBitRate);
    }
    if (lame_init_params(FLame) < 0)
        return ME_PARAMERROR;
    // FPcm holds one frame: 1152 samples × channels × 2 bytes, which is 4608 bytes for stereo.
    // FMp3 follows LAME's worst-case rule of 1.25 × samples + 7200, here 1440 + 7200 = 8640 bytes.
    FPcm.assign(size_t(FrameSamples) * FInChannels * 2, 0);
    FMp3.resize(size_t(std::ceil(1.25 * FrameSamples)) + 7200);
    return ME_NOERR;
}

// Each call reads up to one frame, encodes it and writes the result. When input runs out it ends
// through EncodeTail, and later calls return ME_EMPTYSTREAM.
int GogoEncoder::MPGE_processFrame()
{
    if (!FLame)
        return ME_INTERNALERROR;
    if (FEnded)
        return ME_EMPTYSTREAM;
    int delivered = 0;
    const int read = FRead(FPcm.data(), int(FPcm.size()), delivered);
    if (read != ME_NOERR && read != ME_EMPTYSTREAM)
        return read;
    // delivered counts bytes: stereo takes 4 bytes per sample pair, so 4608 bytes are 1152
    // samples. Mono passes the same buffer as both channels.
    const int samples = delivered / (2 * FInChannels);
    if (samples > 0) {
        short* pcm = reinterpret_cast<short*>(FPcm.data());
        const int written = FInChannels == 2
                                ? lame_encode_buffer_interleaved(FLame, pcm, samples, FMp3.data(), int(FMp3.size()))
                                : lame_encode_buffer(FLame, pcm, pcm, samples, FMp3.data(), int(FMp3.size()));
        if (written < 0)
            return ME_INTERNALERROR;
        if (written > 0 && FWrite(reinterpret_cast<const char*>(FMp3.data()), written) != ME_NOERR)
            return ME_WRITEERROR;
    }
    // A short last block is encoded before the tail; an empty read ends the stream at once.
    if (read == ME_EMPTYSTREAM || samples == 0)
        return EncodeTail();
    return ME_NOERR;
}

// The flush writes LAME's buffered frames before the ID3v1 tag, so the tag is the last 128 bytes
// of the file. ME_EMPTYSTREAM on success stops the caller's loop.
int GogoEncoder::EncodeTail()
{
    FEnded = true;
    const int flushed = lame_encode_flush(FLame, FMp3.data(), int(FMp3.size()));
    if (flushed < 0)
        return ME_INTERNALERROR;
    if (flushed > 0 && FWrite(reinterpret_cast<const char*>(FMp3.data()), flushed) != ME_NOERR)
        return ME_WRITEERROR;
    if (FId3v1.size() == 128 && FWrite(FId3v1.constData(), 128) != ME_NOERR)
        return ME_WRITEERROR;
    return ME_EMPTYSTREAM;
}

// Drops the callbacks, which hold the input and output by reference. LAME stays open until
// MPGE_endCoder.
int GogoEncoder::MPGE_closeCoder()
{
    FRead = {};
    FWrite = {};
    return ME_NOERR;
}

int GogoEncoder::MPGE_endCoder()
{
    if (FLame)
        lame_close(FLame);
    FLame = nullptr;
    return ME_NOERR;
}

// --- TGogoOptions ---

void TGogoOptions::Percent::Set(int Value)
{
    // Values above 100 throw and keep the old value.
    if (Value > 100)
        throw ZelvorError(QStringLiteral("Value mast be from 0 to 100!"));
    FValue = Value;
}

void TGogoOptions::SetVBRLevel(int Value)
{
    if (Value < 0 || Value > 9)
        throw ZelvorError(QStringLiteral("VBRLevel must be from 0 to 9!"));
    FVBRLevel = Value;
}

// The enum position indexes the table; e.g. index 11 is 128 kbps.
int TGogoOptions::Kbps(TBitRate Rate)
{
    static const int kbps[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
    return kbps[Rate];
}

int TGogoOptions::Hz(TOutputSampleRate Rate)
{
    static const int hz[] = {0, 16000, 22050, 24000, 32000, 44100, 48000};
    return hz[Rate];
}

// Builds the 128-byte ID3v1 block: "TAG", then title, artist and album (30 bytes each at 3, 33 and
// 63), year (4 at 93), comment (30 at 97) and the genre byte at 127. Longer text is cut, shorter
// text leaves zero bytes, and text is stored as Latin-1.
QByteArray TGogoOptions::TId3TagSettings::Tag() const
{
    QByteArray tag(128, '\0');
    tag.replace(0, 3, "TAG");
    const auto put = [&tag](int at, const QString& text, int length) {
        const QByteArray bytes = text.left(length).toLatin1();
        tag.replace(at, int(bytes.size()), bytes);
    };
    put(3, SongName, 30);
    put(33, Artist, 30);
    put(63, Album, 30);
    put(93, Year, 4);
    put(97, Comment, 30);
    tag[127] = char(quint8(Genre));
    return tag;
}

// --- TMp3ToWavInput ---

TMp3ToWavInput::TMp3ToWavInput(QIODevice& InStream)
{
    // The first frame gives the format the encoder expects. FPosition starts at that frame's
    // offset.
    const FirstMp3Frame first = SeekFirstMp3Frame(InStream);
    SampleRate = first.SampleRate;
    Bitrate = first.Bitrate;
    Channels = first.Channels;
    FPosition = first.Offset;
    Size = InStream.size();
    // Room for one decoded block interleaved as stereo, at 4 bytes per sample.
    FInterleaved.resize(size_t(Mp3Decoder::BufferSamples) * 4);
    FDecoding = std::make_unique<DecodingThread>(InStream, DecodeBlockSize);
}

// Serves bytes left over from the last block first, then decodes until Count is met or the stream
// ends. The part of a block that does not fit goes to FPending for the next call, and 0 means the
// input is exhausted.
qint64 TMp3ToWavInput::Read(char* Buffer, qint64 Count)
{
    qint64 delivered = std::min(Count, qint64(FPending.size()) - FPendingPos);
    std::memcpy(Buffer, FPending.constData() + FPendingPos, size_t(delivered));
    FPendingPos += delivered;
    if (FPendingPos >= FPending.size()) {
        FPending.clear();
        FPendingPos = 0;
    }
    DecodedBlock decoded;
    while (delivered < Count && FDecoding->Next(decoded)) {
        FPosition = decoded.Position;
        const int samples = decoded.Samples;
        if (samples <= 0)
            continue;
        qint64 bytes = 0;
        // Stereo is written as left, right pairs; mono copies the left channel's 2-byte samples.
        if (Channels == 2) {
            short* out = reinterpret_cast<short*>(FInterleaved.data());
            for (int i = 0; i < samples; ++i) {
                out[2 * i] = decoded.Left[size_t(i)];
                out[2 * i + 1] = decoded.Right[size_t(i)];
            }
            bytes = qint64(samples) * 4;
        } else {
            std::memcpy(FInterleaved.data(), decoded.Left.data(), size_t(samples) * 2);
            bytes = qint64(samples) * 2;
        }
        const qint64 take = std::min(bytes, Count - delivered);
        std::memcpy(Buffer + delivered, FInterleaved.data(), size_t(take));
        delivered += take;
        if (take < bytes)
            FPending.append(FInterleaved.data() + take, bytes - take);
    }
    return delivered;
}

// --- the component ---

bool InitGogoDefs()
{
    // The encoder is linked in: there is nothing to load, only users to count.
    ++GogoUsers;
    return true;
}

// Never goes below zero, so an extra call changes nothing.
void FreeGogoDefs()
{
    if (GogoUsers > 0)
        --GogoUsers;
}

int GogoDefsCount()
{
    return GogoUsers;
}

TGogoMP3Out::TGogoMP3Out()
{
    if (!InitGogoDefs())
        throw ZelvorError(QStringLiteral("InitGogoDefs failed!"));
}

TGogoMP3Out::~TGogoMP3Out()
{
    FreeGogoDefs();
}

// Options, plus the three arguments, decide the output. Any failure, from a code, a callback or
// the file, tears the encoder down (callbacks first, then LAME) and rethrows.
void TGogoMP3Out::EncodeStream(QIODevice& InStream, TGogoOptions::TOutputSampleRate OutputSampleRate,
                               TGogoOptions::TEncodeType EncodeType, TGogoOptions::TBitRate BitRate,
                               const ReencodeProgress& Progress)
{
    QFile out(DestFile);
    // Truncating happens before encoding starts, so an earlier DestFile is gone even if encoding
    // then fails.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseFileError(0, FileAction::Write, DestFile, out.errorString());
    Options.EncodeType = EncodeType;
    Options.BitRate = BitRate;
    Options.OutputSampleRate = OutputSampleRate;

    TMp3ToWavInput input(InStream);
    GogoEncoder encoder;
    // An exception inside a callback (an abort from Progress) passes through
    // the encoder, which is ours, and is raised again once it has let go.
    try {
        Check(encoder.MPGE_initializeWork());
        Configure(encoder, input, out, Progress);
    } catch (...) {
        encoder.MPGE_closeCoder();
        encoder.MPGE_endCoder();
        throw;
    }
    // Progress first reports 0 of the input size; after that the read callback reports the
    // position before every read.
    if (Progress)
        Progress(0, input.Size);
    try {
        for (;;) {
            const int result = encoder.MPGE_processFrame();
            // ME_EMPTYSTREAM is the normal end; Check raises any other failing code.
            if (result == ME_EMPTYSTREAM)
                break;
            Check(result);
        }
    } catch (...) {
        encoder.MPGE_closeCoder();
        encoder.MPGE_endCoder();
        throw;
    }
    encoder.MPGE_closeCoder();
    encoder.MPGE_endCoder();
}

// Sends Options as setConfigure codes and installs the callbacks. MPGE_detectConfigure comes last
// because that is where the settings reach LAME.
void TGogoMP3Out::Configure(GogoEncoder& Encoder, TMp3ToWavInput& Input, QFile& Out, const ReencodeProgress& Progress)
{
    const TGogoOptions& o = Options;
    Check(Encoder.MPGE_setConfigure(8, o.UsePsyAnalize ? 1 : 0, 0));
    Check(Encoder.MPGE_setConfigure(4, TGogoOptions::Kbps(o.BitRate), 0));
    Check(Encoder.MPGE_setConfigure(9, o.UseLPF ? 1 : 0, 0));
    if (o.UseVBR)
        Check(Encoder.MPGE_setConfigure(18, o.VBRLevel(), 0));
    // Features the unit states do not report are removed (bits 1, 2, 3, 5).
    static const int featureBit[] = {1, 2, 3, 5, -1, -1};
    const quint32 states = GogoEncoder::MPGE_getUnitStates();
    // Optimization bit i becomes code 10 + i, and the first four are cleared when the unit states
    // lack bits 1, 2, 3 or 5. For example, Optimization 3 with state bit 2 missing sends code 10
    // as 1 and code 11 as 0.
    for (int i = 0; i < 6; ++i) {
        bool on = o.Optimization & (1 << i);
        if (featureBit[i] >= 0 && !(states & (1u << featureBit[i])))
            on = false;
        Check(Encoder.MPGE_setConfigure(10 + i, on ? 1 : 0, 0));
    }
    // Emphasis index 0, 1 or 2 becomes 0, 1 or 3, the values code 17 accepts.
    static const int emphasis[] = {0, 1, 3};
    Check(Encoder.MPGE_setConfigure(17, emphasis[o.Emphasis], 0));
    Check(Encoder.MPGE_setConfigure(3, o.EncodeType, 0));
    Check(Encoder.MPGE_setConfigure(19, o.Processors, 0));
    const int version = GogoEncoder::MPGE_getVersion();
    // Codes 30 to 32 are sent only when the version's high byte is 2 and its low byte is at least
    // 48. Codes 26 and 16 need a low byte above 37.
    if ((version >> 8) == 2 && (version & 0xFF) >= 48) {
        if (o.ExtFilter.Enabled)
            Check(Encoder.MPGE_setConfigure(31, o.ExtFilter.Low.Get(), o.ExtFilter.High.Get()));
        if (o.VBRBitrate.Enabled && o.UseVBR)
            Check(Encoder.MPGE_setConfigure(30, TGogoOptions::Kbps(o.VBRBitrate.Low),
                                            TGogoOptions::Kbps(o.VBRBitrate.High)));
        if (o.MSSetting.Enabled)
            Check(Encoder.MPGE_setConfigure(32, o.MSSetting.Threshold.Get(), o.MSSetting.Power.Get()));
    }
    QByteArray tag;
    if ((version >> 8) == 2 && (version & 0xFF) > 37) {
        Check(Encoder.MPGE_setConfigure(26, 0, 0));
        if (o.Id3Tag.Enabled) {
            tag = o.Id3Tag.Tag();
            // The encoder copies the tag during this call, so tag only has to last until it
            // returns.
            Check(Encoder.MPGE_setConfigure(16, 128, qint64(reinterpret_cast<quintptr>(tag.constData()))));
        }
    }
    int bits = 16, rate = Input.SampleRate, channels = Input.Channels;
    // The handler may change the format; any depth but 16 bits makes MPGE_detectConfigure fail.
    if (OnSetInputFormat)
        OnSetInputFormat(bits, rate, channels);
    Encoder.SetInput(bits, rate, channels, [&Input, Progress](char* Buffer, int Count, int& Delivered) -> int {
        Delivered = 0;
        if (Count == 0)
            return ME_NOERR;
        if (Progress)
            Progress(Input.Position(), Input.Size);
        Delivered = int(Input.Read(Buffer, Count));
        // An empty read reports ME_EMPTYSTREAM, which makes MPGE_processFrame flush and end the
        // stream.
        return Delivered == 0 ? ME_EMPTYSTREAM : ME_NOERR;
    });
    if (o.OutputSampleRate != TGogoOptions::osrAuto)
        Check(Encoder.MPGE_setConfigure(6, TGogoOptions::Hz(o.OutputSampleRate), 0));
    Encoder.SetOutput([&Out](const char* Buffer, int Count) -> int {
        if (Count == 0)
            return ME_NOERR;
        // A short write gives ME_WRITEERROR, which MPGE_processFrame returns and Check raises.
        return Out.write(Buffer, Count) == Count ? ME_NOERR : ME_WRITEERROR;
    });
    Check(Encoder.MPGE_detectConfigure());
}
