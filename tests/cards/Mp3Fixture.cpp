/*
 * Builds MP3 test data in memory and on disk. EncodeMp3 drives libmp3lame on a rising sine tone,
 * and SyntheticFrames, Id3v1Tag and Id3v2Tag assemble raw byte layouts by hand. AnalyseMp3 passes
 * any such bytes to TAudioInfoW through an in-memory QBuffer. WriteBytes, ReadBytes and TreeDigest
 * move bytes to and from files and reduce a folder tree to one comparable string. The functions
 * share no state, and each call builds its result afresh.
 */
#include "Mp3Fixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <lame/lame.h>

#include <cmath>
#include <stdexcept>
#include <vector>

QByteArray EncodeMp3(const Mp3Spec& spec)
{
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, spec.sampleRate);
    lame_set_out_samplerate(gf, spec.sampleRate);
    lame_set_num_channels(gf, spec.channels);
    lame_set_mode(gf, spec.channels == 1 ? MONO : JOINT_STEREO);
    // No automatic ID3 tags are written, so the result holds only MPEG frames and callers can add
    // their own tags around it.
    lame_set_write_id3tag_automatic(gf, 0);
    lame_set_bWriteVbrTag(gf, spec.infoTag ? 1 : 0);
    lame_set_quality(gf, 7);
    if (spec.vbr) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_quality(gf, 4);
    } else {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, spec.bitrate);
    }
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        throw std::runtime_error("lame_init_params failed");
    }
    // The sample count truncates: 3.4 s at 22050 Hz gives 74970 samples per channel.
    const int samples = int(spec.seconds * spec.sampleRate);
    std::vector<short> left(samples), right(samples);
    for (int i = 0; i < samples; ++i) {
        // A tone that changes pitch, so that VBR frames differ in size.
        const double f = 300.0 + 700.0 * i / samples;
        left[i] = short(12000 * std::sin(2 * M_PI * f * i / spec.sampleRate));
        // With antiphase off, the right channel is its own sine at 1.5 times the pitch with
        // amplitude 9000, so the two channels differ.
        right[i] =
            spec.antiphase ? short(-left[i]) : short(9000 * std::sin(2 * M_PI * (f * 1.5) * i / spec.sampleRate));
    }
    // Sized from LAME's 1.25 x samples + 7200 output bound, then doubled; one buffer serves every
    // chunk and the flush. For 2 s at 22050 Hz that is 124650 bytes.
    std::vector<unsigned char> out(size_t(1.25 * samples + 7200) * 2);
    QByteArray mp3;
    const int chunk = 4096;
    // Feeds at most 4096 samples per call and appends whatever frames LAME has finished; written
    // can be zero while LAME is still buffering.
    for (int pos = 0; pos < samples; pos += chunk) {
        const int n = std::min(chunk, samples - pos);
        const int written = lame_encode_buffer(gf, left.data() + pos, right.data() + pos, n, out.data(), int(out.size()));
        mp3.append(reinterpret_cast<const char*>(out.data()), written);
    }
    const int flushed = lame_encode_flush(gf, out.data(), int(out.size()));
    mp3.append(reinterpret_cast<const char*>(out.data()), flushed);
    if (spec.infoTag) {
        // Encoding to memory leaves a placeholder in the first frame; the
        // final tag goes there.
        const size_t tagSize = lame_get_lametag_frame(gf, out.data(), out.size());
        if (tagSize > 0 && tagSize <= size_t(mp3.size()))
            mp3.replace(0, qsizetype(tagSize), QByteArrayView(reinterpret_cast<const char*>(out.data()), qsizetype(tagSize)));
    }
    lame_close(gf);
    return mp3;
}

TAudioInfoW AnalyseMp3(const QByteArray& data)
{
    // QBuffer needs a non-const QByteArray, so the const argument is copied and the buffer is
    // opened read-only.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TAudioInfoW info;
    info.AnalyzeStream(buffer);
    return info;
}

QByteArray RecordingFormatMp3(double seconds)
{
    Mp3Spec spec;
    spec.seconds = seconds;
    return EncodeMp3(spec);
}

QByteArray SyntheticFrames(const QByteArray& header4, int frameLength, int count)
{
    QByteArray frame = header4;
    // Each frame is the header followed by zeros up to frameLength, so 10 frames of 156 bytes give
    // 1560 bytes.
    frame.append(QByteArray(frameLength - header4.size(), '\0'));
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

static QByteArray field(const QByteArray& text, int size)
{
    // Cuts the text to size or pads it with zeros: "Title " in 30 bytes becomes its 6 characters
    // and 24 zero bytes.
    QByteArray f = text.left(size);
    f.append(QByteArray(size - f.size(), '\0'));
    return f;
}

QByteArray Id3v1Tag(const QByteArray& title, const QByteArray& artist, const QByteArray& album,
                    const QByteArray& year, const QByteArray& comment, int track, int genre)
{
    // The tag comes to 128 bytes: 3 + 30 + 30 + 30 + 4, then a 30-byte comment, then the genre
    // byte. When track is positive, the comment area is instead 28 bytes, a zero byte and the
    // track byte.
    QByteArray tag = "TAG";
    tag += field(title, 30);
    tag += field(artist, 30);
    tag += field(album, 30);
    tag += field(year, 4);
    if (track > 0) {
        tag += field(comment, 28);
        tag += '\0';
        tag += char(track);
    } else {
        tag += field(comment, 30);
    }
    tag += char(genre);
    return tag;
}

QByteArray Id3v2Tag(int payloadSize)
{
    QByteArray tag("ID3\x03\x00\x00", 6);
    // The size goes in four bytes of seven bits each: 60000 becomes 0, 3, 84, 96, since 3*16384 +
    // 84*128 + 96 = 60000.
    tag += char((payloadSize >> 21) & 0x7F);
    tag += char((payloadSize >> 14) & 0x7F);
    tag += char((payloadSize >> 7) & 0x7F);
    tag += char(payloadSize & 0x7F);
    // A frame-like payload with bytes that look like sync words, as pictures do.
    QByteArray payload(payloadSize, '\0');
    // Every 97 bytes the payload repeats the first three header bytes of Mpeg2Mono48, FF F3 60.
    // The condition i + 4 < payloadSize keeps all three written bytes inside the payload.
    for (int i = 0; i + 4 < payloadSize; i += 97) {
        payload[i] = char(0xFF);
        payload[i + 1] = char(0xF3);
        payload[i + 2] = char(0x60);
    }
    return tag + payload;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives empty bytes, the same result as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString TreeDigest(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // A folder gets a trailing slash and no hash. A file gets its relative path, a space and
        // the hex SHA-1 of its bytes.
        if (QFileInfo(path).isDir())
            lines.append(rel + "/");
        else
            lines.append(rel + " " + QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha1).toHex());
    }
    // Sorting removes any dependence on iteration order; the lines are joined without a final
    // newline.
    lines.sort();
    return lines.join('\n');
}
