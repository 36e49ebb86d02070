// Makes the benchmark's MP3 files: a few dozen streams encoded by libmp3lame
// (constant and variable bit rate, mono and stereo, 2.5 to 14.5 s), written
// out many times with and without ID3v1 tags and ID3v2 tags holding a cover
// picture, as books on a library's shelves look.
//
// zlv_bench_mp3gen OUTDIR COUNT

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// One encoder setting; with vbr set, LAME's default variable-rate mode is used and kbps is not
// read.
struct Spec
{
    int rate, channels, kbps;
    bool vbr;
};

// Encodes a tone sweeping from 200 to 1100 Hz, the right channel at 1.25 times the left frequency,
// with a fresh encoder for each call.
QByteArray encode(const Spec& s, double seconds)
{
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, s.rate);
    lame_set_out_samplerate(gf, s.rate);
    lame_set_num_channels(gf, s.channels);
    lame_set_mode(gf, s.channels == 1 ? MONO : JOINT_STEREO);
    // No automatic tags from LAME: the only tags in a file are those that main adds.
    lame_set_write_id3tag_automatic(gf, 0);
    lame_set_bWriteVbrTag(gf, 1);
    lame_set_quality(gf, 7);
    if (s.vbr) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_quality(gf, 4);
    } else {
        lame_set_brate(gf, s.kbps);
    }
    lame_init_params(gf);
    const int n = int(seconds * s.rate);
    std::vector<short> l(n), r(n);
    for (int i = 0; i < n; ++i) {
        const double f = 200.0 + 900.0 * i / n;
        l[i] = short(10000 * std::sin(2 * M_PI * f * i / s.rate));
        r[i] = short(8000 * std::sin(2 * M_PI * f * 1.25 * i / s.rate));
    }
    std::vector<unsigned char> out(size_t(n) * 2 + 7200);
    QByteArray mp3;
    int w = lame_encode_buffer(gf, l.data(), r.data(), n, out.data(), int(out.size()));
    mp3.append(reinterpret_cast<const char*>(out.data()), w);
    w = lame_encode_flush(gf, out.data(), int(out.size()));
    mp3.append(reinterpret_cast<const char*>(out.data()), w);
    // The info frame reserved by bWriteVbrTag can only be built after the flush; it overwrites the
    // first frame's placeholder, unless it is empty or longer than the whole stream.
    const size_t tag = lame_get_lametag_frame(gf, out.data(), out.size());
    if (tag > 0 && qsizetype(tag) <= mp3.size())
        mp3.replace(0, qsizetype(tag), QByteArrayView(reinterpret_cast<const char*>(out.data()), qsizetype(tag)));
    lame_close(gf);
    return mp3;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// An ID3v2.3 tag with a title frame, a cover picture of PictureSize bytes
// and some padding.
QByteArray id3v2(int pictureSize)
{
    QByteArray frames;
    const QByteArray title = QByteArray("\0", 1) + "Chapter";
    // A frame is its four-letter ID, the big-endian payload size, two zero flag bytes and the
    // payload; the title starts with a zero encoding byte.
    frames += "TIT2" + be32(quint32(title.size())) + QByteArray(2, '\0') + title;
    if (pictureSize > 0) {
        QByteArray pic = QByteArray("\0image/jpeg\0\x03\0", 14);
        QByteArray data(pictureSize, '\0');
        for (int i = 0; i < pictureSize; ++i)
            data[i] = char(QRandomGenerator::global()->bounded(256));
        pic += data;
        frames += "APIC" + be32(quint32(pic.size())) + QByteArray(2, '\0') + pic;
    }
    frames += QByteArray(512, '\0');
    const int size = int(frames.size());
    QByteArray header("ID3\x03\x00\x00", 6);
    // The size excludes the 10-byte header and is stored 7 bits per byte: the small tag's 530
    // bytes (an 18-byte title frame plus 512 of padding) become 00 00 04 12 hex.
    header += char((size >> 21) & 0x7F);
    header += char((size >> 14) & 0x7F);
    header += char((size >> 7) & 0x7F);
    header += char(size & 0x7F);
    return header + frames;
}

// A 128-byte tag: the marker, five fields cut or zero-padded to 30, 30, 30, 4 and 28 bytes, a zero
// byte, a track number kept in 1..200, and a genre byte.
QByteArray id3v1(int n)
{
    QByteArray t = "TAG";
    auto field = [&](const QByteArray& s, int size) { t += s.left(size) + QByteArray(size - qMin<int>(size, s.size()), '\0'); };
    field("Chapter " + QByteArray::number(n), 30);
    field("Reader", 30);
    field("Book", 30);
    field("2004", 4);
    field("comment", 28);
    t += '\0';
    t += char(n % 200 + 1);
    t += char(101);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR COUNT\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    QDir().mkpath(out);

    const Spec specs[] = {{22050, 1, 48, false}, {22050, 1, 0, true},   {44100, 2, 128, false},
                          {44100, 2, 0, true},   {22050, 1, 32, false}, {44100, 2, 64, false}};
    const double lengths[] = {2.5, 5.5, 9.5, 14.5};
    std::vector<QByteArray> streams;
    for (const Spec& s : specs)
        for (double len : lengths)
            streams.push_back(encode(s, len));

    const QByteArray smallTag = id3v2(0), coverTag = id3v2(30000);
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray& audio = streams[size_t(i) % streams.size()];
        QByteArray bytes;
        // i % 24 picks the stream, and each run of 24 files picks the tag layout, cycling every 96
        // files: file 50 gets stream 2, the first setting at 9.5 s, with the cover tag and an
        // ID3v1 tag.
        switch ((i / int(streams.size())) % 4) {
        case 0: bytes = audio; break;
        case 1: bytes = audio + id3v1(i); break;
        case 2: bytes = coverTag + audio + id3v1(i); break;
        default: bytes = smallTag + audio; break;
        }
        // Names are zero-padded (f0000.mp3, ...); a failed or short write stops the run.
        QFile f(out + QStringLiteral("/f%1.mp3").arg(i, 4, 10, QChar(u'0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
        total += bytes.size();
    }
    std::printf("%d files, %lld bytes\n", count, static_cast<long long>(total));
    return 0;
}
