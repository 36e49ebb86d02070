#pragma once
// The GOGO re-encoder: TGogoMP3Out feeds PCM that TMp3ToWavInput decodes from an
// MP3 stream to an encoder with the GOGO library's calls. No GOGO library
// exists here, so GogoEncoder is a small layer of ours with those calls that
// encodes through libmp3lame; options it has no LAME equivalent for are checked
// and ignored. Nothing is loaded at run time.

#include "cards/LameReencoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

// Result codes of the encoder calls.
enum MpgeResult : int {
    ME_NOERR = 0,
    ME_EMPTYSTREAM = 1,
    ME_HALTED = 2,
    ME_INTERNALERROR = 10,
    ME_PARAMERROR = 11,
    ME_NOFPU = 12,
    ME_INFILE_NOFOUND = 13,
    ME_OUTFILE_NOFOUND = 14,
    ME_FREQERROR = 15,
    ME_BITRATEERROR = 16,
    ME_WAVETYPE_ERR = 17,
    ME_CANNOT_SEEK = 18,
    ME_BITRATE_ERR = 19,
    ME_BADMODEORLAYER = 20,
    ME_NOMEMORY = 21,
    ME_CANNOT_SET_SCOPE = 22,
    ME_CANNOT_CREATE_THREAD = 23,
    ME_WRITEERROR = 24,
};
// The code's name ("ME_PARAMERROR"); "Unknown MPGE error!" for any other.
QString MpgeErrorName(int Code);

// The encoder with the GOGO calls. One object per encoding, so several may run
// at once, unlike the library it stands for.
class GogoEncoder
{
public:
    // Fills Count bytes of PCM; Delivered says how many came (fewer only at the
    // end). Answers a result code.
    using ReadCallback = std::function<int(char* Buffer, int Count, int& Delivered)>;
    using WriteCallback = std::function<int(const char* Buffer, int Count)>;

    GogoEncoder();
    ~GogoEncoder();
    GogoEncoder(const GogoEncoder&) = delete;
    GogoEncoder& operator=(const GogoEncoder&) = delete;

    int MPGE_initializeWork();
    // Codes as the library numbers them: 1 input, 2 output, 3 mode, 4 bit rate,
    // 6 output frequency, 8 psychoacoustics, 9 low-pass, 10..15 processor
    // features, 16 ID3v1 tag, 17 emphasis, 18 VBR level, 19 processors,
    // 26 tag writing, 30 VBR bit rates, 31 external filter, 32 M/S setting.
    int MPGE_setConfigure(int Code, qint64 Value1, qint64 Value2);
    void SetInput(int BitsPerSample, int SampleRate, int Channels, ReadCallback Read);
    void SetOutput(WriteCallback Write);
    int MPGE_detectConfigure();
    int MPGE_processFrame();
    int MPGE_closeCoder();
    int MPGE_endCoder();
    static quint32 MPGE_getUnitStates() { return 0; } // no processor-specific code
    static int MPGE_getVersion() { return (2 << 8) | 48; }

private:
    int EncodeTail();

    lame_global_flags* FLame = nullptr;
    int FMode = 1, FBitRate = 128, FOutRate = 0, FEmphasis = 0, FVbrLevel = -1;
    int FVbrLow = 0, FVbrHigh = 0;
    int FInRate = 0, FInChannels = 0;
    QByteArray FId3v1;
    ReadCallback FRead;
    WriteCallback FWrite;
    std::vector<char> FPcm;
    std::vector<unsigned char> FMp3;
    bool FEnded = false;
};

class TGogoOptions
{
public:
    enum TEmphasis { Emph_No, Emph_50_15ms, Emph_CCITT };
    enum TEncodeType { Mono, Stereo, JointStereo, MsStereo, DualChannel };
    enum TBitRate {
        br8,
        br16,
        br24,
        br32,
        br40,
        br48,
        br56,
        br64,
        br80,
        br96,
        br112,
        br128,
        br144,
        br160,
        br192,
        br224,
        br256,
        br320
    };
    enum TOutputSampleRate { osrAuto, osr16000, osr22050, osr24000, osr32000, osr44100, osr48000 };
    enum TOptimization { useMMX = 1, use3DNOW = 2, useKNI = 4, useEX_3DNOW = 8, useSPC1 = 16, useSPC2 = 32 };

    // A value from 0 to 100; more raises "Value mast be from 0 to 100!".
    class Percent
    {
    public:
        Percent(int Value) { Set(Value); }
        void Set(int Value);
        int Get() const { return FValue; }

    private:
        int FValue = 0;
    };
    struct TVBRBitrate {
        bool Enabled = false;
        TBitRate Low = br40, High = br128;
    };
    struct TExtFilter {
        bool Enabled = false;
        Percent Low{55}, High{70};
    };
    struct TMSSetting {
        bool Enabled = false;
        Percent Threshold{75}, Power{66};
    };
    struct TId3TagSettings {
        bool Enabled = false;
        int Genre = 0; // the ID3v1 genre number
        QString SongName, Artist, Album, Comment, Year;
        // The 128-byte ID3v1 tag (texts cut to 30 characters, the year to 4).
        QByteArray Tag() const;
    };

    TEmphasis Emphasis = Emph_No;
    TEncodeType EncodeType = JointStereo;
    int Processors = 1;
    bool UsePsyAnalize = false, UseLPF = false, UseVBR = false;
    int Optimization = useMMX | use3DNOW | useKNI | useEX_3DNOW;
    TBitRate BitRate = br128;
    TVBRBitrate VBRBitrate;
    TExtFilter ExtFilter;
    TMSSetting MSSetting;
    TId3TagSettings Id3Tag;
    TOutputSampleRate OutputSampleRate = osrAuto;

    int VBRLevel() const { return FVBRLevel; }
    // 0 to 9; else raises "VBRLevel must be from 0 to 9!".
    void SetVBRLevel(int Value);

    static int Kbps(TBitRate Rate);
    static int Hz(TOutputSampleRate Rate); // 0 for osrAuto

private:
    int FVBRLevel = 5;
};

// Decoded PCM of an MP3 stream: 16-bit, interleaved when the first frame is not
// mono.
class TMp3ToWavInput
{
public:
    explicit TMp3ToWavInput(QIODevice& InStream);
    qint64 Read(char* Buffer, qint64 Count);
    // The input position after the last block Read took: the decoding thread
    // reads ahead, so the stream's own position is not the caller's to ask.
    qint64 Position() const { return FPosition; }

    int SampleRate = 0, Bitrate = 0, Channels = 0;
    qint64 Size = 0; // of the input, taken before the decoding thread starts

private:
    qint64 FPosition = 0;
    std::unique_ptr<DecodingThread> FDecoding; // last: started once the rest is set
    QByteArray FPending;                       // decoded bytes the last Read could not take
    qint64 FPendingPos = 0;
    std::vector<char> FInterleaved;
};

bool InitGogoDefs();
void FreeGogoDefs();
// How many components hold the encoder now.
int GogoDefsCount();

class TGogoMP3Out
{
public:
    // May change the bits per sample, sample rate and channel count of the input
    // before they are passed to the encoder.
    using SetInputFormatEvent = std::function<void(int& BitsPerSample, int& SampleRate, int& Channels)>;

    TGogoMP3Out();
    ~TGogoMP3Out();
    TGogoMP3Out(const TGogoMP3Out&) = delete;
    TGogoMP3Out& operator=(const TGogoMP3Out&) = delete;

    QString DestFile;
    TGogoOptions Options;
    SetInputFormatEvent OnSetInputFormat;
    quint32 UnitStates() const { return GogoEncoder::MPGE_getUnitStates(); }
    int VersionCode() const { return GogoEncoder::MPGE_getVersion(); }

    void EncodeStream(QIODevice& InStream, TGogoOptions::TOutputSampleRate OutputSampleRate,
                      TGogoOptions::TEncodeType EncodeType, TGogoOptions::TBitRate BitRate,
                      const ReencodeProgress& Progress = {});

private:
    void Configure(GogoEncoder& Encoder, TMp3ToWavInput& Input, QFile& Out, const ReencodeProgress& Progress);
};
