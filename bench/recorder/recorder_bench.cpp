// Runs one recording job per card at once, as the recorder does for four
// card-reader slots: each job writes the book of its storage folder (with the
// measuring pass, the playlist, the flushes and the issue row) onto its card
// folder. Timed from outside by hyperfine against cp + sync.
//
// zlv_bench_recorder STORAGE CARDS COUNT
// STORAGE holds books.mdb and the book folders 1 .. COUNT; CARDS holds the
// card folders 1 .. COUNT. The statistics database is made in STORAGE.

#include "RecorderThread.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/lang/LocalizedTexts.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s STORAGE CARDS COUNT\n", argv[0]);
        return 2;
    }
    const QString storage = QString::fromLocal8Bit(argv[1]) + u'/';
    const QString cards = QString::fromLocal8Bit(argv[2]) + u'/';
    const int count = QString::fromLocal8Bit(argv[3]).toInt();

    const QString statistics = storage + StatisticsDatabaseFileName;
    QFile::remove(statistics);
    CreateDatabaseFromTemplate(StatisticsDatabaseFileName, statistics);
    TUserData reader;
    reader.Code = QStringLiteral("bench");
    reader.Surname = QStringLiteral("Reader");
    reader.GUID = NewGuidString();
    LocalizedTexts texts;

    std::vector<std::unique_ptr<TRecorderThread>> threads;
    Database catalogue(storage + BooksDatabaseFileName);
    for (int n = 1; n <= count; ++n) {
        TBookData book;
        book.ID = n;
        book.BasePath = storage;
        book.Title = QStringLiteral("Book %1").arg(n);
        book.Author = QStringLiteral("Zelvor");
        book.GUID = NewGuidString();
        catalogue.Execute(QStringLiteral("INSERT OR REPLACE INTO BOOKS (ID, Title, Author, GUID) VALUES (?, ?, ?, ?)"),
                          {book.ID, book.Title, book.Author, book.GUID});
        TRecordParameters job;
        job.JobID = NewGuidString();
        job.Slot = n;
        job.Drive = cards + QString::number(n) + u'/';
        job.User = reader;
        job.Books = {book};
        job.BookCount = 1;
        threads.push_back(std::make_unique<TRecorderThread>(
            job, RecordingSettings{QStringLiteral(".m3u"), false, statistics, QStringLiteral("bench")}, texts));
    }
    for (auto& t : threads)
        t->start();
    int failed = 0;
    for (auto& t : threads) {
        t->wait();
        if (t->Failed()) {
            std::fprintf(stderr, "job %s: %s\n", qPrintable(t->Job().JobID), qPrintable(t->ErrorText()));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
