// Catalogue reads through our SQLite layer: a full scan into book rows and a
// Unicode LIKE search on Title. run-db.sh compares them with the sqlite3 tool
// on the same file.
//
//   zlv_db_bench generate FILE [COUNT]   makes FILE from the catalogue template
//   zlv_db_bench FILE [benchmark flags]  runs the benchmarks on FILE

#include "shared/base/GuidUtils.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <random>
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
    benchmark::DoNotOptimize(rs.TextView(0, 2).data());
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

const char* const kRussianWords[] = {
    "Война",       "мир",     "Тихий",   "Дон",      "Мастер",      "Маргарита", "Белая",        "гвардия",
    "Капитанская", "дочка",   "Мёртвые", "души",     "Отцы",        "дети",      "Преступление", "наказание",
    "Идиот",       "Бесы",    "Обломов", "Ревизор",  "Шинель",      "Пиковая",   "дама",         "Герой",
    "нашего",      "времени", "Горе",    "от",       "ума",         "Мцыри",     "Демон",        "Вишнёвый",
    "сад",         "Чайка",   "Анна",    "Каренина", "Воскресение", "Детство",   "Отрочество",   "Юность",
    "Мать",        "Жизнь",   "Клима",   "Самгина",  "Тёмные",      "аллеи",     "Окаянные",     "дни",
    "Доктор",      "Живаго",  "Мы",      "Котлован", "Собачье",     "сердце",    "МИРОВАЯ",      "история",
    "Ёлка",        "Жуков",   "Щит",     "Юрий",     "Эхо",         "Миргород",
};
const char* const kEnglishWords[] = {
    "The",          "World",  "of",       "Silence", "Old",     "Man",   "and", "Sea",    "Great",
    "Expectations", "Hard",   "Times",    "Little",  "Women",   "Brave", "New", "worlds", "Animal",
    "Farm",         "Island", "Treasure", "Wind",    "Willows", "Night", "Day",
};
const char* const kSurnames[] = {"Толстой",   "Достоевский", "Чехов",   "Пушкин",   "Гоголь",  "Тургенев", "Бунин",
                                 "Булгаков",  "Шолохов",     "Горький", "Платонов", "Замятин", "Dickens",  "Orwell",
                                 "Hemingway", "Stevenson",   "Grahame", "Alcott",   "Huxley",  "Лермонтов"};
const char* const kSubjects[] = {"Художественная литература",
                                 "История",
                                 "Поэзия",
                                 "Детская литература",
                                 "Fiction",
                                 "Science",
                                 "Биографии",
                                 "Философия"};

int Generate(const QString& path, int count)
{
    QFile::remove(path);
    CreateDatabaseFromTemplate(QStringLiteral("books.mdb"), path);
    Database db(path);
    std::mt19937 rng(20240601);
    auto pick = [&](const auto& list) {
        return QString::fromUtf8(list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(rng)]);
    };
    auto words = [&](int from, int to, bool russian) {
        const int n = std::uniform_int_distribution<int>(from, to)(rng);
        QStringList w;
        for (int i = 0; i < n; ++i)
            w << (russian ? pick(kRussianWords) : pick(kEnglishWords));
        return w.join(QLatin1Char(' '));
    };
    Transaction t(db);
    Statement ins(db, QStringLiteral("INSERT INTO BOOKS (AddDate, Title, Author, Subject, Publisher, Publish_date, "
                                     "Publish_place, Udk, Bbk, Isbn, Issn, Page_num, Annotation, Announcer, File_num, "
                                     "Total_size_KB, Total_length_SEC, GUID, SubTitle, RecordSource, BookPrintInfo) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        const bool russian = (rng() % 4) != 0;
        ins.Reset();
        ins.Bind(1, 39000.0 + double(rng() % 6000) + double(rng() % 1000) / 1000.0);
        ins.Bind(2, words(1, 5, russian));
        ins.Bind(3, pick(kSurnames) + QStringLiteral(" ") + QChar(u'А' + int(rng() % 30)) + QStringLiteral("."));
        ins.Bind(4, pick(kSubjects));
        ins.Bind(5, russian ? QString::fromUtf8("Издательство «Книга»") : QStringLiteral("Penguin Books"));
        ins.Bind(6, QString::number(1900 + int(rng() % 120)));
        ins.Bind(7, russian ? QString::fromUtf8("Москва") : QStringLiteral("London"));
        ins.Bind(8, QStringLiteral("821.161.1"));
        ins.Bind(9, QString::fromUtf8("84(2Рос=Рус)1"));
        ins.Bind(10, QStringLiteral("978-5-%1").arg(rng() % 100000000, 8, 10, QLatin1Char('0')));
        ins.BindNull(11);
        ins.Bind(12, QString::number(100 + int(rng() % 900)));
        ins.Bind(13, words(20, 60, russian));
        ins.Bind(14, pick(kSurnames));
        ins.Bind(15, int(5 + rng() % 200));
        ins.Bind(16, int(10000 + rng() % 900000));
        ins.Bind(17, int(600 + rng() % 90000));
        ins.Bind(18, NewGuidString());
        ins.Bind(19, (rng() % 3) == 0 ? words(1, 3, russian) : QString());
        ins.BindNull(20);
        ins.BindNull(21);
        ins.Execute();
    }
    t.Commit();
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
