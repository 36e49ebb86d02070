// Imports one book of files that need no re-encoding, the way the import
// program does (the queue row, the copy from each file's first frame under a
// temporary name, the flushes, the catalogue row, the playlist). Timed from
// outside by hyperfine against cp of the same files.
//
// zlv_bench_import book WORK COUNT SECONDS   makes WORK/book/ with COUNT files
// zlv_bench_import queue WORK                a fresh storage and queue holding the book
// zlv_bench_import run WORK                  imports it; fails unless it is whole
// zlv_bench_import start WORK                the program's start and the engine made,
//                                            no task: the share of a Qt program's start
// zlv_bench_import check WORK COUNT          the last import's book: its catalogue
//                                            row, COUNT files as the sources from
//                                            their first frame, and its playlist
// zlv_bench_import check-reencoded WORK COUNT the same for a book that was
//                                            re-encoded: the row, COUNT files in
//                                            its folder and the playlist (their
//                                            format is the caller's to check)

#include "cards/Mp3FilesInfo.h"
#include "import/QueueDatabase.h"
#include "import/ZlvImport.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/Storage.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// Constant 48 kbit/s, 22050 Hz, mono: the format the catalogue keeps.
QByteArray EncodeSpeech(double seconds)
{
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, 22050);
    lame_set_out_samplerate(gf, 22050);
    lame_set_num_channels(gf, 1);
    lame_set_mode(gf, MONO);
    lame_set_brate(gf, 48);
    lame_set_quality(gf, 7);
    lame_set_write_id3tag_automatic(gf, 0);
    lame_init_params(gf);
    const int samples = int(seconds * 22050);
    std::vector<short> pcm(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        pcm[size_t(i)] = short(8000 * std::sin(2 * M_PI * (200.0 + 300.0 * i / samples) * i / 22050));
    std::vector<unsigned char> out(size_t(1.25 * samples + 7200));
    QByteArray mp3;
    const int chunk = 8192;
    for (int pos = 0; pos < samples; pos += chunk) {
        const int n = std::min(chunk, samples - pos);
        const int w = lame_encode_buffer(gf, pcm.data() + pos, pcm.data() + pos, n, out.data(), int(out.size()));
        mp3.append(reinterpret_cast<const char*>(out.data()), w);
    }
    mp3.append(reinterpret_cast<const char*>(out.data()), lame_encode_flush(gf, out.data(), int(out.size())));
    lame_close(gf);
    return mp3;
}

// A small ID3v2 block before the audio, as books from shops carry; the
// engine drops it.
QByteArray Id3v2Block()
{
    QByteArray id3v2("ID3\x03\x00\x00\x00\x00\x08\x00", 10);
    id3v2.append(QByteArray(1024, '\0'));
    return id3v2;
}

int MakeBook(const QString& work, int count, double seconds)
{
    const QString folder = work + "/book/";
    QDir().mkpath(folder);
    const QByteArray audio = EncodeSpeech(seconds);
    const QByteArray id3v2 = Id3v2Block();
    for (int i = 1; i <= count; ++i) {
        QFile file(folder + QStringLiteral("%1.mp3").arg(i, 3, 10, QChar('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(id3v2 + audio) < 0)
            return 1;
    }
    return 0;
}

ImportEngineSettings Settings(const QString& work)
{
    ImportEngineSettings settings;
    settings.QueueDatabasePath = work + "/import.mdb";
    settings.TempImportFolder = work + "/TempImport/";
    return settings;
}

int MakeQueue(const QString& work, const LocalizedTexts& texts)
{
    QDir(work + "/Library").removeRecursively();
    QFile::remove(work + "/import.mdb");
    const QString storage = work + "/Library/";
    QDir().mkpath(storage);
    CreateDatabaseFromTemplate(BooksDatabaseFileName, storage + BooksDatabaseFileName);
    CreateDatabaseFromTemplate(ImportDatabaseFileName, work + "/import.mdb");
    UpgradeQueueTables(work + "/import.mdb");
    QueueTaskData data;
    data.BasePath = storage;
    BuildMP3Info(texts, data.BookInfo, work + "/book", QString(), false, 0);
    QueueDatabase(work + "/import.mdb").AddToQueue(data);
    return 0;
}

int Import(ProgramContext& context, const QString& work)
{
    TZlvImport engine(context, Settings(work));
    TZlvImport::TaskOutcome outcome = TZlvImport::TaskOutcome::Failed;
    QObject::connect(&engine, &TZlvImport::TaskEnded, [&](const QString&, TZlvImport::TaskOutcome o) { outcome = o; });
    engine.ProcessNextTask();
    return outcome == TZlvImport::TaskOutcome::Finished ? 0 : 1;
}

// What a librarian would look at after the run: one catalogue row that
// counts COUNT files, its folder holding exactly those files, each the
// source without its ID3v2 block, and a playlist line for each.
int Check(const QString& work, int count, bool reencoded)
{
    const QString storage = work + "/Library/";
    Database db(StorageDatabasePath(storage));
    const Recordset rows = db.Select(QStringLiteral("SELECT ID, File_num FROM BOOKS"));
    if (rows.RecordCount() != 1 || rows.GetInt64(0, 1) != count) {
        std::fprintf(stderr, "check: expected one catalogue row of %d files\n", count);
        return 1;
    }
    const QString id = QString::number(rows.GetInt64(0, 0));
    const QStringList sources = QDir(work + "/book").entryList({"*.mp3"}, QDir::Files, QDir::Name);
    const QStringList targets = QDir(storage + id).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (sources.size() != count || targets.size() != count) {
        std::fprintf(stderr, "check: %lld files in the book's folder, expected %d\n", qlonglong(targets.size()), count);
        return 1;
    }
    for (int i = 0; i < count && !reencoded; ++i) {
        QFile source(work + "/book/" + sources[i]);
        QFile target(storage + id + "/" + targets[i]);
        if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::ReadOnly) ||
            source.readAll().mid(Id3v2Block().size()) != target.readAll()) {
            std::fprintf(stderr, "check: %s differs from its source\n", qPrintable(targets[i]));
            return 1;
        }
    }
    QFile playList(storage + id + ".m3u");
    if (!playList.open(QIODevice::ReadOnly) || playList.readAll().count('\n') != count) {
        std::fprintf(stderr, "check: the playlist does not list %d files\n", count);
        return 1;
    }
    std::printf("checked: %d files%s, their playlist and the catalogue row\n", count,
                reencoded ? "" : " equal to their sources from the first frame");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s book|queue|run|start|check|check-reencoded WORK [COUNT [SECONDS]]\n", argv[0]);
        return 2;
    }
    const QString work = QDir(args[2]).absolutePath();
    try {
        if (args[1] == "book" && args.size() == 5)
            return MakeBook(work, args[3].toInt(), args[4].toDouble());
        if ((args[1] == "check" || args[1] == "check-reencoded") && args.size() == 4)
            return Check(work, args[3].toInt(), args[1] == "check-reencoded");
        ProgramContext context({"ZlvImport", "org.varnholt.ZlvImport", "ZlvImport"},
                               std::make_shared<UnattendedPromptService>(ProgramLog("ZlvImport.log")));
        if (args[1] == "queue")
            return MakeQueue(work, context.Texts());
        if (args[1] == "run")
            return Import(context, work);
        if (args[1] == "start") {
            TZlvImport engine(context, Settings(work));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
