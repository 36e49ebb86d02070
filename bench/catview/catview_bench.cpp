// The main window's catalogue listing against the bare catalogue query it
// runs: run-catview.sh makes the storages, runs each in new processes and
// prints times and memory.
//
//   zlv_catview_bench generate DIR STORAGES BOOKS   makes DIR/S01 ... with BOOKS books each
//   zlv_catview_bench once DIR STORAGES WHAT [RUNS] WHAT = Query (SelectBooks of every book) or
//                                                   Window (a window with the catalogue panes made,
//                                                   shown, the catalogue listed and painted); prints
//                                                   "wall_ms cpu_ms rows rss_kb" per run, the first
//                                                   run on a fresh process
//   zlv_catview_bench phases DIR STORAGES           where the first query of a process spends its
//                                                   time, and the same steps repeated
//
// The settings folder is the one XDG_CONFIG_HOME names: the script points it
// at a folder of its own.

#include "common/BookGenerator.h"
#include "common/Clocks.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/Catalogue.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/ui/AccessibleControls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPaintEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <memory>

namespace
{

QString StorageFolder(const QString& dir, int index)
{
    return QStringLiteral("%1/S%2/").arg(dir).arg(index + 1, 2, 10, QLatin1Char('0'));
}

StorageList Storages(const QString& dir, int count)
{
    StorageList list;
    for (int i = 0; i < count; ++i)
        list.append(Storage{StorageFolder(dir, i), QStringLiteral("S%1").arg(i + 1), true});
    return list;
}

// The settings of a library with these storages, loaded as a program does
// at its start (not timed: the window comes after it).
bool LoadSettings(ProgramContext& ctx, const StorageList& storages)
{
    QDir().mkpath(GetSettingsFolder());
    QString folders;
    QString aliases;
    for (const Storage& s : storages) {
        folders += s.Folder + u';';
        aliases += s.Alias + u';';
    }
    QFile settings(GetSettingsFilePath());
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    settings.write(("[Common]\nLibPath=" + folders + "\nAliases=" + aliases +
                    "\nDefaultLibPath=" + storages.value(0).Folder + "\n")
                       .toUtf8());
    settings.close();
    return ctx.CreateOptionsAtStart();
}

// The frame's panes around the views, as the main window lays them out.
struct Window {
    explicit Window(ProgramContext& ctx)
    {
        auto* layout = new QVBoxLayout(&widget);
        panes.DetailedView = new TAccTntListView(&widget);
        panes.DetailedView->SetColumns({QString(), QString()});
        panes.AnnotationWindow = new TAccTntMemo(&widget);
        panes.SimpleViewRollOut = new QWidget(&widget);
        auto* rollOut = new QVBoxLayout(panes.SimpleViewRollOut);
        panes.SimpleViewNew = new QTreeView(panes.SimpleViewRollOut);
        rollOut->addWidget(panes.SimpleViewNew);
        panes.SimpleViewBucketNew = new QTreeView(&widget);
        layout->addWidget(panes.DetailedView);
        layout->addWidget(panes.AnnotationWindow);
        layout->addWidget(panes.SimpleViewRollOut, 1);
        layout->addWidget(panes.SimpleViewBucketNew);
        views = new CatalogueViews(ctx, panes, &widget);
        widget.resize(817, 668);
    }
    QWidget widget;
    CataloguePanes panes;
    CatalogueViews* views;
};

// Turns the event loop until the catalogue tree has painted its rows.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* viewport) { viewport->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

int Once(const QString& dir, int count, const char* what, int runs)
{
    const StorageList storages = Storages(dir, count);
    ProgramContext ctx(
        {QStringLiteral("ZlvCatviewBench"), QStringLiteral("org.varnholt.ZlvCatviewBench"), QStringLiteral("bench")},
        std::make_shared<UnattendedPromptService>(ProgramLog(QStringLiteral("ZlvCatviewBench.log"))));
    const bool window = qstrcmp(what, "Window") == 0;
    if (!window && qstrcmp(what, "Query") != 0) {
        std::fprintf(stderr, "unknown listing %s\n", what);
        return 2;
    }
    if (!LoadSettings(ctx, storages))
        return 1;
    for (int r = 0; r < runs; ++r) {
        const double wall = WallMs();
        const double cpu = CpuMs();
        int rows = 0;
        long rss = 0;
        if (window) {
            Window w(ctx);
            PaintWatch watch(w.panes.SimpleViewNew->viewport());
            const double made = WallMs();
            w.widget.show();
            const double shown = WallMs();
            w.views->LoadCatalogue();
            const double listed = WallMs();
            while (!watch.painted)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // The steps, for finding where a slow listing spends its time.
            std::fprintf(stderr, "made %.1f, shown %.1f, listed %.1f, painted %.1f ms\n", made - wall, shown - made,
                         listed - shown, WallMs() - listed);
            rows = w.panes.SimpleViewNew->model()->rowCount();
            const double wallEnd = WallMs();
            const double cpuEnd = CpuMs();
            rss = RssKb();
            std::printf("%.1f %.1f %d %ld\n", wallEnd - wall, cpuEnd - cpu, rows, rss);
        } else {
            const BookRecordset set = SelectBooks(storages, CatalogueFilter::All());
            rows = set.RecordCount();
            const double wallEnd = WallMs();
            const double cpuEnd = CpuMs();
            rss = RssKb();
            std::printf("%.1f %.1f %d %ld\n", wallEnd - wall, cpuEnd - cpu, rows, rss);
        }
        std::fflush(stdout);
    }
    return 0;
}

// The steps of a listing one by one, first in this process and then again:
// what only the first listing pays shows as the difference.
int Phases(const QString& dir, int count)
{
    const StorageList storages = Storages(dir, count);
    for (int pass = 1; pass <= 2; ++pass) {
        double t = WallMs();
        auto lap = [&t](const char* step) {
            const double now = WallMs();
            std::printf("  %-34s %8.1f ms\n", step, now - t);
            t = now;
        };
        std::printf("pass %d\n", pass);
        std::vector<std::unique_ptr<Database>> dbs;
        for (const Storage& s : storages)
            dbs.push_back(std::make_unique<Database>(StorageDatabasePath(s.Folder)));
        lap("open connections");
        for (auto& db : dbs)
            db->Columns(BooksTableName);
        lap("read the schema (table columns)");
        std::vector<Statement> statements;
        for (auto& db : dbs)
            statements.push_back(db->Prepare(QStringLiteral("SELECT * , UFOLD(\"Author\") FROM \"BOOKS\"")));
        lap("prepare");
        qint64 bytes = 0;
        for (Statement& st : statements)
            while (st.Step())
                bytes += st.ColumnBytes(13).size();
        lap("step through every row");
        statements.clear();
        dbs.clear();
        lap("close");
        const int rows = SelectBooks(storages, CatalogueFilter::All()).RecordCount();
        lap("SelectBooks (whole listing)");
        std::printf("rows %d, annotation bytes %lld\n", rows, static_cast<long long>(bytes));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv); // the program folder, where the templates lie
    try {
        if (argc >= 5 && qstrcmp(argv[1], "generate") == 0) {
            const QString dir = QString::fromLocal8Bit(argv[2]);
            for (int i = 0; i < atoi(argv[3]); ++i) {
                const QString folder = StorageFolder(dir, i);
                QDir().mkpath(folder);
                QFile::remove(folder + BooksDatabaseFileName);
                CreateDatabaseFromTemplate(BooksDatabaseFileName, folder + BooksDatabaseFileName);
                Database db(folder + BooksDatabaseFileName);
                WriteBooks(db, atoi(argv[4]), 2000 + unsigned(i));
            }
            return 0;
        }
        if (argc >= 5 && qstrcmp(argv[1], "once") == 0)
            return Once(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), argv[4], argc >= 6 ? atoi(argv[5]) : 1);
        if (argc >= 4 && qstrcmp(argv[1], "phases") == 0)
            return Phases(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
        std::fprintf(stderr,
                     "usage: %s generate DIR STORAGES BOOKS | once DIR STORAGES Query|Window [RUNS] | "
                     "phases DIR STORAGES\n",
                     argv[0]);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
