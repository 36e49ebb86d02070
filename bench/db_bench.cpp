// Catalogue reads through our SQLite layer: a full scan into book rows and a
// Unicode LIKE search on Title. run-db.sh compares them with the sqlite3 tool
// on the same file.
//
//   zlv_db_bench generate FILE [COUNT]   makes FILE from the catalogue template
//   zlv_db_bench FILE [benchmark flags]  runs the benchmarks on FILE

#include "common/BookGenerator.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <vector>

namespace
{

QString gCatalogue;

// One catalogue row as the programs hold it.
struct BookRow {
    int ID = 0;
    double AddDate = 0;
    QString Title, Author, Subject, Publisher, Publish_date, Publish_place, Udk, Bbk, Isbn, Issn, Page_num, Annotation,
        Announcer;
    int File_num = 0;
    int Total_size_KB = 0;
    int Total_length_SEC = 0;
    QString GUID, SubTitle, RecordSource, BookPrintInfo;
};

BookRow ReadRow(const Statement& st)
{
    BookRow r;
    r.ID = st.GetInt(0);
    r.AddDate = st.GetDouble(1);
    r.Title = st.GetText(2);
    r.Author = st.GetText(3);
    r.Subject = st.GetText(4);
    r.Publisher = st.GetText(5);
    r.Publish_date = st.GetText(6);
    r.Publish_place = st.GetText(7);
    r.Udk = st.GetText(8);
    r.Bbk = st.GetText(9);
    r.Isbn = st.GetText(10);
    r.Issn = st.GetText(11);
    r.Page_num = st.GetText(12);
    r.Annotation = st.GetText(13);
    r.Announcer = st.GetText(14);
    r.File_num = st.GetInt(15);
    r.Total_size_KB = st.GetInt(16);
    r.Total_length_SEC = st.GetInt(17);
    r.GUID = st.GetText(18);
    r.SubTitle = st.GetText(19);
    r.RecordSource = st.GetText(20);
    r.BookPrintInfo = st.GetText(21);
    return r;
}

// Into one Recordset: every value decoded once into its buffers.
size_t RunIntoRecordset(Database& db, const char* sql, const QString& pattern = {})
{
    const Recordset rs =
        pattern.isNull() ? db.Select(QString::fromUtf8(sql)) : db.Select(QString::fromUtf8(sql), {pattern});
    benchmark::DoNotOptimize(rs.RecordCount());
    return size_t(rs.RecordCount());
}

// Into one struct of QStrings per row: an allocation per text value.
size_t RunIntoBookRows(Database& db, const char* sql, const QString& pattern = {})
{
    std::vector<BookRow> rows;
    rows.reserve(100000);
    Statement st(db, QString::fromUtf8(sql));
    if (!pattern.isNull())
        st.Bind(1, pattern);
    while (st.Step())
        rows.push_back(ReadRow(st));
    benchmark::DoNotOptimize(rows.data());
    return rows.size();
}

const char* const kScan = "SELECT * FROM BOOKS";
const char* const kLike = "SELECT * FROM BOOKS WHERE Title LIKE ?";

void Query(benchmark::State& state, size_t (*run)(Database&, const char*, const QString&), const char* sql,
           const char* pattern)
{
    Database db(gCatalogue);
    size_t n = 0;
    for (auto _ : state)
        n = run(db, sql, pattern ? QString::fromUtf8(pattern) : QString());
    state.counters["rows"] = double(n);
}

void Recordsets(benchmark::State& state, const char* sql, const char* pattern)
{
    Query(state, RunIntoRecordset, sql, pattern);
}

void BookRows(benchmark::State& state, const char* sql, const char* pattern)
{
    Query(state, RunIntoBookRows, sql, pattern);
}

// First in the process: the result's buffers are fresh memory, as on a
// program's first listing; later runs reuse the buffers of earlier results.
BENCHMARK_CAPTURE(Recordsets, ScanIntoRecordsetFirst, kScan, nullptr)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK_CAPTURE(Recordsets, ScanIntoRecordset, kScan, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Recordsets, LikeCyrillic, kLike, "%мир%")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Recordsets, LikeLatin, kLike, "%world%")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BookRows, ScanIntoBookRows, kScan, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BookRows, LikeCyrillicIntoBookRows, kLike, "%мир%")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- data

int Generate(const QString& path, int count)
{
    QFile::remove(path);
    CreateDatabaseFromTemplate(QStringLiteral("books.mdb"), path);
    Database db(path);
    WriteBooks(db, count, 20240601);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the program folder, where the templates lie
    if (argc >= 3 && qstrcmp(argv[1], "generate") == 0) {
        try {
            return Generate(QString::fromLocal8Bit(argv[2]), argc >= 4 ? atoi(argv[3]) : 100000);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s generate FILE [COUNT] | %s FILE [benchmark flags]\n", argv[0], argv[0]);
        return 2;
    }
    gCatalogue = QString::fromLocal8Bit(argv[1]);
    if (qEnvironmentVariableIsSet("ZLV_BENCH_KEEP_HEAP")) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
