// Re-encodes one MP3 book into the catalogue's format (22050 Hz, 48 kbit/s,
// mono) with one of the two re-encoders, as the import does.
//
// zlv_bench_reencode lame|gogo IN.mp3 OUT.mp3

#include "cards/LameReencoder.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "lame") != 0 && std::strcmp(argv[1], "gogo") != 0)) {
        std::fprintf(stderr, "usage: zlv_bench_reencode lame|gogo IN.mp3 OUT.mp3\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[2]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    try {
        ReencodeBookFile(std::strcmp(argv[1], "lame") == 0 ? 0 : 1, in, QString::fromLocal8Bit(argv[3]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
