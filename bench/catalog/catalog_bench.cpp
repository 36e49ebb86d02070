// Catalogue searches over several storages: the full list that the main
// window loads at start (every book, sorted by author) and the three
// duplicate lists. run-catalog.sh compares the full list with one sqlite3
// query over the same files attached.
//
//   zlv_catalog_bench generate DIR STORAGES BOOKS   makes DIR/S01 ... with BOOKS books each
//   zlv_catalog_bench DIR [benchmark flags]         runs on the storages in DIR (5 and 10 of them)
//   zlv_catalog_bench once DIR COUNT WHAT [RUNS]    RUNS timed runs (1) of WHAT (FullList, TitleSearch,
//                                                   DuplicatesByAuthorTitle, ...) over COUNT storages in
//                                                   a new process: the first on fresh memory, as a
//                                                   program's first listing; prints "wall_ms cpu_ms rows"
//                                                   per run

#include "common/BookGenerator.h"
#include "common/Clocks.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/Catalogue.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <random>

namespace
{

QString StorageFolder(const QString& dir, int index)
{
    return QStringLiteral("%1/S%2/").arg(dir).arg(index + 1, 2, 10, QLatin1Char('0'));
}

// Books of one storage. About one in twenty is a copy of a book that the
// neighbouring storages hold too (same author and title in varying case,
// same GUID, same size): storage i draws them from the shared books
// 400 i .. 400 i + 1199, so the duplicate groups keep their size however
// many storages there are.
void GenerateStorage(const QString& folder, int index, int books)
{
    QDir().mkpath(folder);
    QFile::remove(folder + BooksDatabaseFileName);
    CreateDatabaseFromTemplate(BooksDatabaseFileName, folder + BooksDatabaseFileName);
    Database db(folder + BooksDatabaseFileName);
    WriteBooks(db, books, 1000 + unsigned(index), [index](std::mt19937& rng, int) -> std::optional<BookIdentity> {
        if (rng() % 20 != 0)
            return std::nullopt;
        // A shared book: everything derives from its number in the pool.
        const int shared = 400 * index + int(rng() % 1200u);
        std::mt19937 b{unsigned(shared)};
        BookIdentity book;
        book.Author = RandomAuthor(b);
        book.Title = RandomTitle(b) + u' ' + QString::number(shared);
        book.Guid = QStringLiteral("{00000000-0000-0000-0000-%1}").arg(shared, 12, 10, QChar('0'));
        book.Files = int(5 + b() % 200);
        book.SizeKB = int(10000 + b() % 900000);
        if (rng() % 2)
            book.Author = book.Author.toUpper();
        if (rng() % 2)
            book.Title = book.Title.toLower();
        return book;
    });
}

StorageList Storages(const QString& dir, int count)
{
    StorageList list;
    for (int i = 0; i < count; ++i)
        list.append(Storage{StorageFolder(dir, i), QStringLiteral("S%1").arg(i + 1), true});
    return list;
}

using Query = BookRecordset (*)(const StorageList&);

BookRecordset FullList(const StorageList& s)
{
    return SelectBooks(s, CatalogueFilter::All());
}

// The search window's title search: Unicode case ignored ("Мир", "МИРОВАЯ").
BookRecordset TitleSearch(const StorageList& s)
{
    return SelectBooks(s, CatalogueFilter().Contains(QStringLiteral("Title"), QString::fromUtf8("мир")));
}

const struct {
    const char* name;
    Query run;
} kQueries[] = {
    {"FullList", FullList},
    {"TitleSearch", TitleSearch},
    {"DuplicatesByAuthorTitle", SelectDuplicatesByAuthorTitle},
    {"DuplicatesByGUID", SelectDuplicatesByGUID},
    {"DuplicatesBySize", SelectDuplicatesBySize},
};

// Runs WHAT `runs` times in this process: the first run is a program's first
// listing (fresh memory), the later ones the listings after it.
int Once(const QString& dir, int count, const char* what, int runs)
{
    for (const auto& q : kQueries) {
        if (qstrcmp(q.name, what) != 0)
            continue;
        const StorageList storages = Storages(dir, count);
        for (int r = 0; r < runs; ++r) {
            const double wall = WallMs();
            const double cpu = CpuMs();
            const int rows = q.run(storages).RecordCount();
            std::printf("%.1f %.1f %d\n", WallMs() - wall, CpuMs() - cpu, rows);
        }
        return 0;
    }
    std::fprintf(stderr, "unknown query %s\n", what);
    return 2;
}

void Register(const QString& dir, int count)
{
    const StorageList storages = Storages(dir, count);
    auto add = [&](const char* name, Query run) {
        benchmark::RegisterBenchmark(QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(count).toUtf8().constData(),
                                     [storages, run](benchmark::State& state) {
                                         int rows = 0;
                                         for (auto _ : state)
                                             rows = run(storages).RecordCount();
                                         state.counters["rows"] = rows;
                                     })
            ->Unit(benchmark::kMillisecond);
    };
    for (const auto& q : kQueries)
        add(q.name, q.run);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the program folder, where the templates lie
    try {
        if (argc >= 5 && qstrcmp(argv[1], "generate") == 0) {
            const QString dir = QString::fromLocal8Bit(argv[2]);
            for (int i = 0; i < atoi(argv[3]); ++i)
                GenerateStorage(StorageFolder(dir, i), i, atoi(argv[4]));
            return 0;
        }
        if (argc >= 5 && qstrcmp(argv[1], "once") == 0)
            return Once(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), argv[4], argc >= 6 ? atoi(argv[5]) : 1);
        if (argc < 2) {
            std::fprintf(stderr, "usage: %s generate DIR STORAGES BOOKS | %s DIR [benchmark flags]\n", argv[0],
                         argv[0]);
            return 2;
        }
        const QString dir = QString::fromLocal8Bit(argv[1]);
        for (int count : {5, 10})
            if (QFileInfo::exists(StorageFolder(dir, count - 1) + BooksDatabaseFileName))
                Register(dir, count);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
