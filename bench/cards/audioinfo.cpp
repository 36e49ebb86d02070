// TAudioInfoW over a list of files, in one process: the best of ROUNDS
// passes is reported, and the durations of the last pass are written out.
//
// zlv_bench_audioinfo LISTFILE ROUNDS OUT.tsv

#include "cards/Mp3Info.h"

#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LISTFILE ROUNDS OUT.tsv\n", argv[0]);
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly))
        return 1;
    const QStringList files = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const int rounds = std::atoi(argv[2]);

    std::vector<qint64> durations(size_t(files.size()));
    double best = 1e9;
    TAudioInfoW info;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (qsizetype i = 0; i < files.size(); ++i) {
            info.LoadFromFile(files[i]);
            durations[size_t(i)] = info.Duration;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, s);
    }
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    for (qsizetype i = 0; i < files.size(); ++i)
        out.write(files[i].toUtf8() + '\t' + QByteArray::number(durations[size_t(i)] / 1000.0) + '\n');
    std::printf("TAudioInfoW: %lld files, best of %d: %.4f s (%.1f us/file)\n", static_cast<long long>(files.size()),
                rounds, best, best * 1e6 / double(files.size()));
    return 0;
}
