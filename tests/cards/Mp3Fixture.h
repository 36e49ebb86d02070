#pragma once
// MP3 test data made at test time: a sine encoded by libmp3lame, hand-made
// frame headers, ID3v1 and ID3v2 tags, and small card and storage trees.

#include "cards/Mp3Info.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct Mp3Spec
{
    int sampleRate = 22050;
    int channels = 1;
    int bitrate = 48; // kbit/s, for constant bit rate
    bool vbr = false;
    bool infoTag = true; // the LAME/Xing tag frame ("Xing" for VBR, "Info" for CBR)
    double seconds = 2.0;
    bool antiphase = false; // the right channel is the left one negated
};

QByteArray EncodeMp3(const Mp3Spec& spec);
// TAudioInfoW's analysis of MP3 bytes in memory.
TAudioInfoW AnalyseMp3(const QByteArray& data);
// The default: constant 48 kbit/s, 22050 Hz, mono, Seconds long.
QByteArray RecordingFormatMp3(double seconds = 2.0);

// Count frames of one header, each FrameLength bytes (zeros after the header).
QByteArray SyntheticFrames(const QByteArray& header4, int frameLength, int count);

QByteArray Id3v1Tag(const QByteArray& title, const QByteArray& artist, const QByteArray& album,
                    const QByteArray& year, const QByteArray& comment, int track, int genre);
// An ID3v2.3 tag whose declared size is PayloadSize (zeros after the header).
QByteArray Id3v2Tag(int payloadSize);

void WriteBytes(const QString& path, const QByteArray& bytes);
QByteArray ReadBytes(const QString& path);
// Every file under Root with its bytes, as "relative path\n<hex of sha1>\n",
// sorted; for comparing whole trees.
QString TreeDigest(const QString& root);
