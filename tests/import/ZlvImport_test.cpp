// The engine from the outside: real queue and catalogue databases, a storage
// and source books in a temporary folder, MP3 files made by libmp3lame. Each
// test reads what the librarian and the peers see afterwards: the book's
// folder and files, its playlist, its catalogue row and the queue's rows.

#include "import/ZlvImport.h"

#include "cards/Mp3FilesInfo.h"
#include "cards/Mp3Fixture.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "import/ImportCatalogue.h"
#include "import/ImportStreams.h"
#include "import/QueueDatabase.h"
#include "import/schedule/FreeSpaceWatch.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/catalogue/ExportQueue.h"
#include "shared/catalogue/Playlist.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

const QString BookGuid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// A source book: each file an ID3v2 block, the audio and an ID3v1 tag that
// names the part, so every target can be told from the others.
struct SourceBook {
    QString Folder;
    QStringList Files;
    QList<QByteArray> FromFirstFrame; // what each target must hold when copied
};

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Audio of several blocks of the engine's copy, so a stop or a kill can fall
// inside a file: one short stream repeated (MPEG frames follow each other).
QByteArray LongAudio()
{
    const QByteArray stream = RecordingFormatMp3(30.0);
    return stream.repeated(int(2 * KernelCopyBlockSize / stream.size() + 1));
}

class ImportEngine : public ::testing::Test
{
protected:
    void SetUp() override { Prepare(dir.path()); }

    // The world under Root: a storage "Library/" with its catalogue, the queue
    // database and the engine's settings. The child of the kill test builds
    // its engine over the same folder.
    void Prepare(const QString& root)
    {
        storage = root + "/Library/";
        queuePath = root + "/import.mdb";
        settings.QueueDatabasePath = queuePath;
        settings.TempImportFolder = root + "/TempImport/";
        if (QFileInfo::exists(queuePath))
            return;
        QDir().mkpath(storage);
        CreateDatabaseFromTemplate(BooksDatabaseFileName, storage + BooksDatabaseFileName);
        CreateDatabaseFromTemplate(ImportDatabaseFileName, queuePath);
        UpgradeQueueTables(queuePath);
    }

    SourceBook MakeBook(const QString& name, const QList<QByteArray>& audio)
    {
        SourceBook book;
        book.Folder = dir.path() + "/Source/" + name;
        QDir().mkpath(book.Folder);
        for (int i = 0; i < audio.size(); ++i) {
            const QByteArray title = "Part " + QByteArray::number(i + 1);
            const QByteArray tail = audio[i] + Id3v1Tag(title, "Reader", "Album", "2001", "", i + 1, 101);
            const QString file = book.Folder + QStringLiteral("/%1 part.mp3").arg(i + 1, 2, 10, QChar('0'));
            WriteBytes(file, Id3v2Tag(300) + tail);
            book.Files.append(file);
            book.FromFirstFrame.append(tail);
        }
        return book;
    }

    QString QueueBook(const SourceBook& book, const QString& guid = BookGuid)
    {
        QueueTaskData data;
        data.BasePath = storage;
        BuildMP3Info(test.texts(), data.BookInfo, book.Folder, QString(), false, 0);
        data.BookInfo.GUID = guid;
        QueueDatabase queue(queuePath);
        const AddToQueueResult added = queue.AddToQueue(data);
        EXPECT_EQ(added.Outcome, AddToQueueOutcome::Added);
        return added.GUID;
    }

    // Asks the engine to stop, from its worker, once more than BYTES of the
    // task are written.
    static void StopAfter(TZlvImport& engine, qint64 bytes)
    {
        QObject::connect(
            &engine, &TZlvImport::TaskProgress, &engine,
            [&engine, bytes](const QString&, qint64, qint64 done) {
                if (done > bytes)
                    engine.Stop();
            },
            Qt::DirectConnection);
    }

    // Runs the engine in its worker until the queue has no task left.
    void RunToEnd(TZlvImport& engine)
    {
        ASSERT_TRUE(engine.StartRun());
        ASSERT_TRUE(engine.Wait(120000));
        QCoreApplication::processEvents();
    }

    QList<qint64> CatalogueIDs(const QString& guid)
    {
        Database db(storage + BooksDatabaseFileName);
        Statement s = db.Prepare("SELECT ID FROM BOOKS WHERE GUID = ? ORDER BY ID");
        s.Bind(1, guid);
        QList<qint64> ids;
        while (s.Step())
            ids.append(s.GetInt64(0));
        return ids;
    }

    // The Done rows of a GUID: (PercentDone, FileList lines), oldest first.
    QList<QPair<int, QStringList>> DoneRows(const QString& guid)
    {
        Database db(queuePath);
        Statement s = db.Prepare("SELECT PercentDone, FileList FROM Done WHERE GUID = ? ORDER BY ID");
        s.Bind(1, guid);
        QList<QPair<int, QStringList>> rows;
        while (s.Step())
            rows.append({s.GetInt(0), s.GetText(1).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts)});
        return rows;
    }

    QVariant QueueValue(const QString& guid, const QString& column)
    {
        Database db(queuePath);
        return db.QueryValue("SELECT " + column + " FROM Queue WHERE GUID = ?", {guid});
    }

    int QueueRows(const QString& guid)
    {
        Database db(queuePath);
        return db.QueryValue("SELECT COUNT(*) FROM Queue WHERE GUID = ?", {guid}).toInt();
    }

    QString BookFolder(qint64 id) { return storage + QString::number(id) + "/"; }

    QStringList PlayList(qint64 id)
    {
        return SplitPlayListLines(QString::fromLatin1(ReadBytes(storage + QString::number(id) + ".m3u")));
    }

    static QStringList Numbered(int count, const QString& prefix = {})
    {
        QStringList names;
        for (int i = 1; i <= count; ++i)
            names.append(prefix + QStringLiteral("%1.mp3").arg(i, 4, 10, QChar('0')));
        return names;
    }

    // A task stopped after FILES whole files: no catalogue row yet, one
    // Done row listing them, and just them in the work folder.
    void ExpectStoppedWith(const QSignalSpy& ended, const QString& guid, int files)
    {
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended[0][1].value<TZlvImport::TaskOutcome>(), TZlvImport::TaskOutcome::Stopped);
        EXPECT_TRUE(CatalogueIDs(guid).isEmpty());
        const auto done = DoneRows(guid);
        ASSERT_EQ(done.size(), 1);
        EXPECT_EQ(done[0].second.size(), files);
        EXPECT_EQ(FolderEntries(GetTaskWorkFolder(storage, guid)), Numbered(files));
    }

    // The whole finished book: files 0001..N with the sources' audio, its
    // playlist in numbering order, and no other file.
    void ExpectBook(qint64 id, const SourceBook& book)
    {
        const int n = int(book.Files.size());
        EXPECT_EQ(FolderEntries(BookFolder(id)), Numbered(n));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(ReadBytes(BookFolder(id) + Numbered(n)[i]), book.FromFirstFrame[i]) << i;
        EXPECT_EQ(PlayList(id), Numbered(n, QString::number(id) + "\\"));
    }

    QTemporaryDir dir;
    TestContext test;
    QString storage;
    QString queuePath;
    ImportEngineSettings settings;
};

TEST_F(ImportEngine, ImportsABookEndToEnd)
{
    const SourceBook book =
        MakeBook("Book", {RecordingFormatMp3(1.0), RecordingFormatMp3(2.0), RecordingFormatMp3(1.0)});
    const QString guid = QueueBook(book);
    TZlvImport engine(test.context, settings);
    // What a window sees when it reloads its groups on the end of a task:
    // checked as the signal is sent, before the run goes on.
    bool busyAtEnd = true;
    QString guidAtEnd = "unset";
    QObject::connect(
        &engine, &TZlvImport::TaskEnded, &engine,
        [&] {
            busyAtEnd = engine.Busy();
            guidAtEnd = engine.RunningGUID();
        },
        Qt::DirectConnection);
    QSignalSpy started(&engine, &TZlvImport::TaskStarted);
    QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
    QSignalSpy progress(&engine, &TZlvImport::TaskProgress);
    RunToEnd(engine);

    const QList<qint64> ids = CatalogueIDs(guid);
    ASSERT_EQ(ids.size(), 1);
    ExpectBook(ids[0], book);
    const TBookData row = ReadBookDataByID(int(ids[0]), storage, {});
    EXPECT_EQ(row.Title, "Part 1");
    EXPECT_EQ(row.Announcer, "Reader");
    EXPECT_EQ(row.File_num, 3);

    const auto done = DoneRows(guid);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0].first, 100);
    EXPECT_EQ(done[0].second.size(), 3);
    EXPECT_EQ(QueueRows(guid), 0);
    EXPECT_FALSE(QFileInfo::exists(GetTaskWorkFolder(storage, guid)));

    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].toString(), guid);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][1].value<TZlvImport::TaskOutcome>(), TZlvImport::TaskOutcome::Finished);
    ASSERT_FALSE(progress.isEmpty());
    qint64 written = 0;
    for (const QByteArray& audio : book.FromFirstFrame)
        written += audio.size();
    EXPECT_EQ(progress.last()[2].toLongLong(), written);
    EXPECT_FALSE(engine.Busy());
    EXPECT_TRUE(engine.RunningGUID().isEmpty());
    EXPECT_FALSE(busyAtEnd);
    EXPECT_TRUE(guidAtEnd.isEmpty());
}

TEST_F(ImportEngine, NamesHoldingABackslashImportLikeAnyOther)
{
    // A file whose name holds "\\", as Linux allows, queued from its folder.
    SourceBook book = MakeBook("Backslash", {RecordingFormatMp3(1.0), RecordingFormatMp3(2.0)});
    const QString renamed = book.Folder + "/02 a\\b.mp3";
    ASSERT_TRUE(QFile::rename(book.Files[1], renamed));
    book.Files[1] = renamed;
    const QString guid = QueueBook(book);
    // Such a path is kept as it stands; the others keep the Windows form.
    EXPECT_EQ(QueueValue(guid, "FileList").toString(),
              QString(book.Files[0]).replace('/', '\\') + "\r\n" + book.Files[1]);

    // A folder whose name holds one, its files chosen one by one, and
    // another queued as a folder.
    const SourceBook chosen = MakeBook("Back\\slash", {RecordingFormatMp3(1.0)});
    QueueTaskData data;
    data.BasePath = storage;
    data.BookInfo.SetFilePaths(chosen.Files);
    BuildMP3Info(test.texts(), data.BookInfo, QString(), QString(), true, 0);
    data.BookInfo.GUID = "{6F9619FF-8B86-D011-B42D-00C04FC96500}";
    ASSERT_EQ(QueueDatabase(queuePath).AddToQueue(data).Outcome, AddToQueueOutcome::Added);
    const SourceBook folder = MakeBook("Folder\\of a book", {RecordingFormatMp3(1.0), RecordingFormatMp3(2.0)});
    const QString folderGuid = QueueBook(folder, "{6F9619FF-8B86-D011-B42D-00C04FC96501}");

    TZlvImport engine(test.context, settings);
    RunToEnd(engine);

    for (const auto& [g, b] :
         {std::pair(guid, book), std::pair(data.BookInfo.GUID, chosen), std::pair(folderGuid, folder)}) {
        SCOPED_TRACE(b.Folder.toStdString());
        EXPECT_EQ(QueueRows(g), 0) << QueueValue(g, "ErrorString").toString().toStdString();
        const QList<qint64> ids = CatalogueIDs(g);
        ASSERT_EQ(ids.size(), 1);
        ExpectBook(ids[0], b);
    }
}

TEST_F(ImportEngine, OneFileInAnotherFormatReencodesTheWholeBook)
{
    Mp3Spec stereo;
    stereo.sampleRate = 44100;
    stereo.channels = 2;
    stereo.bitrate = 128;
    stereo.seconds = 1.0;
    const SourceBook book = MakeBook("Mixed", {RecordingFormatMp3(1.0), EncodeMp3(stereo)});
    const QString guid = QueueBook(book);
    TZlvImport engine(test.context, settings);
    RunToEnd(engine);

    const QList<qint64> ids = CatalogueIDs(guid);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(FolderEntries(BookFolder(ids[0])), Numbered(2));
    qint64 size = 0;
    for (const QString& name : Numbered(2)) {
        const QByteArray bytes = ReadBytes(BookFolder(ids[0]) + name);
        const TAudioInfoW info = AnalyseMp3(bytes);
        EXPECT_EQ(info.Header.SampleRate, 22050) << name.toStdString();
        EXPECT_EQ(info.Header.Bitrate, 48) << name.toStdString();
        EXPECT_EQ(info.Header.GetChannelModeName(), "Mono") << name.toStdString();
        // Re-encoded, not copied: the first file's ID3v1 tag is gone.
        EXPECT_NE(bytes, book.FromFirstFrame[0]);
        size += bytes.size();
    }
    // The catalogue keeps the size of what was written, not of the sources.
    EXPECT_EQ(ReadBookDataByID(int(ids[0]), storage, {}).Total_size_KB, SizeInKB(size));
}

// Several files of a book are re-encoded at once; each target must still
// hold its own source, in the book's order, in the catalogue's format. The
// sources last 1.5 s, 2.5 s, ... so each target tells which one it came from.
class ImportReencoding : public ImportEngine
{
protected:
    SourceBook MakeStereoBook(const QString& name, int files)
    {
        QList<QByteArray> audio;
        for (int i = 0; i < files; ++i) {
            Mp3Spec stereo;
            stereo.sampleRate = 44100;
            stereo.channels = 2;
            stereo.bitrate = 128;
            stereo.seconds = i + 1.5;
            audio.append(EncodeMp3(stereo));
        }
        return MakeBook(name, audio);
    }

    void ExpectReencodedBook(qint64 id, const SourceBook& book)
    {
        const int n = int(book.Files.size());
        EXPECT_EQ(FolderEntries(BookFolder(id)), Numbered(n));
        for (int i = 0; i < n; ++i) {
            const TAudioInfoW info = AnalyseMp3(ReadBytes(BookFolder(id) + Numbered(n)[i]));
            EXPECT_EQ(info.Header.SampleRate, 22050) << i;
            EXPECT_EQ(info.Header.Bitrate, 48) << i;
            EXPECT_EQ(info.Header.GetChannelModeName(), "Mono") << i;
            EXPECT_EQ(info.Duration, AnalyseMp3(book.FromFirstFrame[i]).Duration) << i;
        }
        EXPECT_EQ(PlayList(id), Numbered(n, QString::number(id) + "\\"));
    }
};

TEST_F(ImportReencoding, ManyFilesAtOnceKeepTheirOrder)
{
    const SourceBook book = MakeStereoBook("Stereo", 9);
    const QString guid = QueueBook(book);
    TZlvImport engine(test.context, settings);
    RunToEnd(engine);

    const QList<qint64> ids = CatalogueIDs(guid);
    ASSERT_EQ(ids.size(), 1);
    ExpectReencodedBook(ids[0], book);
}

// A stop while the second file is in hand, the next ones already being
// re-encoded: only the first file is recorded, nothing of the others stays
// (not even hidden), and the resumed run writes the rest in their numbers.
TEST_F(ImportReencoding, AStopDropsTheFilesReencodedAheadAndAResumeCompletesTheBook)
{
    const SourceBook book = MakeStereoBook("Stopped", 6);
    const QString guid = QueueBook(book);
    TZlvImport engine(test.context, settings);
    StopAfter(engine, QFileInfo(book.Files[0]).size() + QFileInfo(book.Files[1]).size() / 2);
    QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
    RunToEnd(engine);

    ASSERT_NO_FATAL_FAILURE(ExpectStoppedWith(ended, guid, 1));

    QObject::disconnect(&engine, &TZlvImport::TaskProgress, &engine, nullptr);
    RunToEnd(engine);
    const QList<qint64> ids = CatalogueIDs(guid);
    ASSERT_EQ(ids.size(), 1);
    ExpectReencodedBook(ids[0], book);
}

// On a machine of many cores many files are re-encoded ahead of the one in
// hand; each is written before its own turn comes, so the question before a
// file counts every file re-encoded ahead with it. The free-space watch says
// yes once; whatever the run writes must be within what that yes covered.
TEST_F(ImportReencoding, TheFreeSpaceQuestionCountsTheFilesReencodedAhead)
{
    const SourceBook book = MakeStereoBook("Ahead", 5);
    const QString guid = QueueBook(book);
    const QString workFolder = GetTaskWorkFolder(storage, guid);
    ASSERT_TRUE(QDir().mkpath(workFolder));
    // Every file made in the work folder, hidden parts included, even one
    // that is removed again.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(workFolder).constData(), IN_CREATE), 0);

    settings.Cores = 32;
    TZlvImport engine(test.context, settings);
    QList<qint64> asked;
    engine.SetFileGate([&asked](const QString&, qint64 bytes) {
        asked.append(bytes);
        return asked.size() == 1;
    });
    QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
    RunToEnd(engine);
    ASSERT_NO_FATAL_FAILURE(ExpectStoppedWith(ended, guid, 1));

    QSet<int> made; // running numbers
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
            const QRegularExpressionMatch number =
                QRegularExpression("(\\d{4})\\.mp3")
                    .match(QString::fromLocal8Bit(reinterpret_cast<inotify_event*>(p)->name));
            if (number.hasMatch())
                made.insert(number.captured(1).toInt());
        }
    ::close(watch);
    ASSERT_FALSE(made.isEmpty());
    qint64 written = 0;
    for (const int number : std::as_const(made))
        written += QFileInfo(book.Files.at(number - 1)).size();
    EXPECT_LE(written, asked.first()) << made.size() << " files written";
}

TEST_F(ImportEngine, AStopInTheMiddleOfAFileIsNoFailureAndAResumeCompletesTheBook)
{
    const QByteArray audio = LongAudio();
    const SourceBook book = MakeBook("Long", {audio, audio, audio, audio});
    const QString guid = QueueBook(book);
    TZlvImport engine(test.context, settings);
    const qint64 stopAt = book.FromFirstFrame[0].size() * 5 / 2;
    StopAfter(engine, stopAt);
    QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
    RunToEnd(engine);

    // The interrupted third file left nothing, not even its hidden part.
    ASSERT_NO_FATAL_FAILURE(ExpectStoppedWith(ended, guid, 2));
    EXPECT_TRUE(QueueValue(guid, "ErrorString").isNull());
    // The stored progress counts the two recorded files, not the part of
    // the third that the resumed run writes again.
    EXPECT_EQ(QueueValue(guid, "Progress").toLongLong(), 2 * book.FromFirstFrame[0].size());

    QObject::disconnect(&engine, &TZlvImport::TaskProgress, &engine, nullptr);
    QSignalSpy progress(&engine, &TZlvImport::TaskProgress);
    EXPECT_TRUE(engine.ProcessNextTask());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last()[2].toLongLong(), 4 * book.FromFirstFrame[0].size());
    const QList<qint64> ids = CatalogueIDs(guid);
    ASSERT_EQ(ids.size(), 1);
    // Both runs' files are in the playlist, in their numbers.
    ExpectBook(ids[0], book);
    EXPECT_EQ(DoneRows(guid)[0].first, 100);
}

// A run paused between two files, by the schedule's stop asked while the
// second file is written or by the free-space watch refusing the third: the
// file in hand is kept whole, and the next run goes on with the one after it.
TEST_F(ImportEngine, ARunPausedBetweenFilesKeepsTheFileInHandAndResumesAtTheNextOne)
{
    const QByteArray audio = RecordingFormatMp3(30.0);
    for (const bool bySchedule : {true, false}) {
        SCOPED_TRACE(bySchedule ? "scheduled stop" : "no room");
        const SourceBook book = MakeBook(bySchedule ? "Scheduled" : "Full", {audio, audio, audio, audio});
        const QString guid = QueueBook(book, bySchedule ? BookGuid : "{6F9619FF-8B86-D011-B42D-00C04FC964FE}");
        const qint64 fileSize = book.FromFirstFrame[0].size();
        TZlvImport engine(test.context, settings);
        int asked = 0;
        if (bySchedule)
            QObject::connect(
                &engine, &TZlvImport::TaskProgress, &engine,
                [&engine, fileSize](const QString&, qint64, qint64 done) {
                    if (done > fileSize * 3 / 2)
                        engine.StopAfterFile();
                },
                Qt::DirectConnection);
        else
            engine.SetFileGate([&asked, this](const QString& folder, qint64 bytes) {
                EXPECT_EQ(folder, storage);
                EXPECT_GT(bytes, 0);
                return ++asked != 3;
            });
        QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
        RunToEnd(engine);

        ASSERT_NO_FATAL_FAILURE(ExpectStoppedWith(ended, guid, 2));
        EXPECT_EQ(QueueValue(guid, "Progress").toLongLong(), 2 * fileSize);

        QObject::disconnect(&engine, &TZlvImport::TaskProgress, &engine, nullptr);
        RunToEnd(engine);
        const QList<qint64> ids = CatalogueIDs(guid);
        ASSERT_EQ(ids.size(), 1);
        ExpectBook(ids[0], book);
        EXPECT_EQ(DoneRows(guid)[0].first, 100);
    }
}

// The engine asking the free-space watch before each file, on a disk that
// holds two and a half of the book's files: the run pauses before the third,
// the librarian hears of it once, and when room is made the run takes up the
// third file; no file is lost or written twice.
TEST_F(ImportEngine, AFillingStoragePausesTheRunBeforeTheFileAndRoomResumesIt)
{
    const QByteArray audio = RecordingFormatMp3(30.0);
    const SourceBook book = MakeBook("Big", {audio, audio, audio, audio});
    const QString guid = QueueBook(book);
    const qint64 fileSize = book.FromFirstFrame[0].size();
    const QString workFolder = GetTaskWorkFolder(storage, guid);
    const QString disk = QFileInfo(dir.path()).canonicalFilePath();
    const MountTableRoot mounts("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / " + disk + " rw - ext4 /dev/sdb1 rw\n");
    std::atomic<qint64> capacity = fileSize * 5 / 2;
    FreeSpaceWatch::Environment environment;
    environment.Mounts = [&] { return MountTable::Load(mounts.Root()); };
    environment.FreeBytes = [&](const QString&, int& error) -> std::optional<qint64> {
        error = 0;
        qint64 used = 0;
        for (const QFileInfo& file : QDir(workFolder).entryInfoList(QDir::Files | QDir::Hidden))
            used += file.size();
        return capacity - used;
    };
    environment.IntervalMs = 3600000;
    FreeSpaceWatch watch(environment);
    QSignalSpy low(&watch, &FreeSpaceWatch::LowFreeSpace);
    QSignalSpy room(&watch, &FreeSpaceWatch::SpaceForResume);
    {
        Database queue(queuePath);
        watch.RestartFreeSpaceWatch({{storage, "Library", true}}, ReadPendingImports(queue), 0);
    }
    ASSERT_EQ(watch.Monitors().size(), 1u);
    EXPECT_EQ(watch.Monitors()[0]->Volume, disk);
    // The whole book does not fit: the librarian hears so at once.
    EXPECT_EQ(low.size(), 1);

    TZlvImport engine(test.context, settings);
    engine.SetFileGate([&watch](const QString& folder, qint64 bytes) { return watch.MayWrite(folder, bytes); });
    QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
    RunToEnd(engine);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][1].value<TZlvImport::TaskOutcome>(), TZlvImport::TaskOutcome::Stopped);
    EXPECT_EQ(FolderEntries(workFolder), Numbered(2));
    EXPECT_EQ(DoneRows(guid)[0].second.size(), 2);
    watch.Check(disk);
    EXPECT_EQ(low.size(), 1);
    EXPECT_EQ(room.size(), 0);

    capacity = capacity + 2 * fileSize;
    watch.Check(disk);
    ASSERT_EQ(room.size(), 1);
    RunToEnd(engine);
    const QList<qint64> ids = CatalogueIDs(guid);
    ASSERT_EQ(ids.size(), 1);
    ExpectBook(ids[0], book);
}

TEST_F(ImportEngine, AFailedTaskTakesBackOnlyTheCatalogueRowItAdded)
{
    // A book of the same GUID imported long ago.
    qint64 earlier = 0;
    {
        Database db(storage + BooksDatabaseFileName);
        db.Execute("INSERT INTO BOOKS (Title, GUID) VALUES ('Earlier copy', ?)", {BookGuid});
        earlier = db.LastInsertRowId();
    }
    const SourceBook book = MakeBook("Book", {RecordingFormatMp3(1.0), RecordingFormatMp3(1.0)});
    const QString guid = QueueBook(book);
    // The last step fails: the preview cannot be copied into the book folder.
    QueueDatabase(queuePath).SetPreviewFile(guid, dir.path() + "/gone/book.preview");
    TZlvImport engine(test.context, settings);
    QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
    RunToEnd(engine);

    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][1].value<TZlvImport::TaskOutcome>(), TZlvImport::TaskOutcome::Failed);
    EXPECT_FALSE(QueueValue(guid, "ErrorString").toString().isEmpty());
    EXPECT_EQ(CatalogueIDs(guid), QList<qint64>{earlier});
    // The written files are back in the work folder; no book folder, no
    // playlist under the ID that was taken back.
    EXPECT_EQ(FolderEntries(GetTaskWorkFolder(storage, guid)), Numbered(2));
    EXPECT_EQ(QDir(storage).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              QStringList({"Import", BooksDatabaseFileName}));

    // Resumed with the preview found again, the book is placed from the
    // files already written.
    QueueDatabase queue(queuePath);
    queue.SetPreviewFile(guid, QString());
    queue.ResumeTask(guid);
    EXPECT_TRUE(engine.ProcessNextTask());
    const QList<qint64> ids = CatalogueIDs(guid);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], earlier);
    ExpectBook(ids[1], book);
}

TEST_F(ImportEngine, AnEarlierFinishedImportOfTheSameGuidIsNotTheTasks)
{
    const SourceBook book =
        MakeBook("Book", {RecordingFormatMp3(1.0), RecordingFormatMp3(1.0), RecordingFormatMp3(1.0)});
    TZlvImport engine(test.context, settings);
    QueueBook(book);
    RunToEnd(engine);
    // The same book queued again: its numbering, its catalogue row and its
    // playlist are its own, not a continuation of the finished one.
    QueueBook(book);
    RunToEnd(engine);

    const QList<qint64> ids = CatalogueIDs(BookGuid);
    ASSERT_EQ(ids.size(), 2);
    ExpectBook(ids[0], book);
    ExpectBook(ids[1], book);
    const auto done = DoneRows(BookGuid);
    ASSERT_EQ(done.size(), 2);
    for (const auto& row : done) {
        EXPECT_EQ(row.first, 100);
        EXPECT_EQ(row.second.size(), 3);
    }
}

TEST_F(ImportEngine, AnEmptyGuidNamesNoFolder)
{
    // Another task's work folder already lies in the storage import folder.
    const QString importFolder = GetStorageImportFolder(storage);
    QDir().mkpath(importFolder + "{11111111-2222-3333-4444-555555555555}");
    WriteBytes(importFolder + "{11111111-2222-3333-4444-555555555555}/0001.mp3", "other task");
    const SourceBook book = MakeBook("Book", {RecordingFormatMp3(1.0)});
    const QString guid = QueueBook(book);
    Database(queuePath).Execute("UPDATE Queue SET GUID = '' WHERE GUID = ?", {guid});

    TZlvImport engine(test.context, settings);
    QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
    RunToEnd(engine);

    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][1].value<TZlvImport::TaskOutcome>(), TZlvImport::TaskOutcome::Failed);
    EXPECT_FALSE(QueueValue("", "ErrorString").toString().isEmpty());
    EXPECT_EQ(QDir(importFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"{11111111-2222-3333-4444-555555555555}"});
    EXPECT_EQ(ReadBytes(importFolder + "{11111111-2222-3333-4444-555555555555}/0001.mp3"), QByteArray("other task"));
}

TEST_F(ImportEngine, ExportsACatalogueBookAsTheMainProgramQueuedIt)
{
    const SourceBook book = MakeBook("Book", {RecordingFormatMp3(1.0), RecordingFormatMp3(1.0)});
    QueueBook(book);
    TZlvImport engine(test.context, settings);
    RunToEnd(engine);
    const QList<qint64> ids = CatalogueIDs(BookGuid);
    ASSERT_EQ(ids.size(), 1);
    WriteBytes(BookFolder(ids[0]) + "book.preview", "preview");

    const QString listFile = dir.path() + "/Export/list.xml";
    QDir().mkpath(dir.path() + "/Export");
    ExportOptions options;
    options.Storages = {{storage, "Library", true}};
    ASSERT_TRUE(
        QueueXmlExport(test.context, listFile, queuePath, SelectBookByID(int(ids[0]), storage, "Library"), options));
    QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
    RunToEnd(engine);

    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][1].value<TZlvImport::TaskOutcome>(), TZlvImport::TaskOutcome::Finished);
    const QString exported = dir.path() + "/Export/";
    EXPECT_EQ(FolderEntries(exported), QStringList({"1.m3u", "list.xml"}));
    EXPECT_EQ(FolderEntries(exported + "1"), QStringList({"0001.mp3", "0002.mp3", "book.preview"}));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ReadBytes(exported + "1/" + Numbered(2)[i]), book.FromFirstFrame[i]);
    EXPECT_EQ(ReadBytes(exported + "1/book.preview"), QByteArray("preview"));
    EXPECT_EQ(SplitPlayListLines(QString::fromLatin1(ReadBytes(exported + "1.m3u"))), Numbered(2, "1\\"));
    // The export has its own finished row beside the import's.
    const auto done = DoneRows(BookGuid);
    ASSERT_EQ(done.size(), 2);
    EXPECT_EQ(done[1].first, 100);
    EXPECT_EQ(done[1].second.size(), 4);
    EXPECT_EQ(QueueRows(BookGuid), 0);
    // The catalogue book is untouched.
    EXPECT_EQ(FolderEntries(BookFolder(ids[0])), QStringList({"0001.mp3", "0002.mp3", "book.preview"}));
    EXPECT_EQ(PlayList(ids[0]), Numbered(2, QString::number(ids[0]) + "\\"));
}

TEST_F(ImportEngine, AStoppedExportGoesOnFromTheStorageFolderWhenResumed)
{
    const QByteArray audio = RecordingFormatMp3(30.0); // several copy blocks
    const SourceBook book = MakeBook("Book", {audio, audio, audio});
    QueueBook(book);
    TZlvImport engine(test.context, settings);
    RunToEnd(engine);
    const QList<qint64> ids = CatalogueIDs(BookGuid);
    ASSERT_EQ(ids.size(), 1);
    const QString listFile = dir.path() + "/Export/list.xml";
    QDir().mkpath(dir.path() + "/Export");
    ExportOptions options;
    options.Storages = {{storage, "Library", true}};
    ASSERT_TRUE(
        QueueXmlExport(test.context, listFile, queuePath, SelectBookByID(int(ids[0]), storage, "Library"), options));

    const qint64 stopAt = book.FromFirstFrame[0].size() * 3 / 2;
    StopAfter(engine, stopAt);
    QSignalSpy ended(&engine, &TZlvImport::TaskEnded);
    RunToEnd(engine);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][1].value<TZlvImport::TaskOutcome>(), TZlvImport::TaskOutcome::Stopped);
    const QString exported = dir.path() + "/Export/1/";
    EXPECT_EQ(FolderEntries(exported), QStringList{"0001.mp3"});
    EXPECT_TRUE(QueueValue(BookGuid, "ErrorString").isNull());

    QObject::disconnect(&engine, &TZlvImport::TaskProgress, &engine, nullptr);
    EXPECT_TRUE(engine.ProcessNextTask());
    EXPECT_EQ(FolderEntries(exported), Numbered(3));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadBytes(exported + Numbered(3)[i]), book.FromFirstFrame[i]);
    EXPECT_EQ(SplitPlayListLines(QString::fromLatin1(ReadBytes(dir.path() + "/Export/1.m3u"))), Numbered(3, "1\\"));
    EXPECT_EQ(QueueRows(BookGuid), 0);
}

// The kill test: a child process (this test program again, running only the
// child test below) imports a six-file book and blocks in the middle of the
// third file; it is killed there with SIGKILL, and the engine run again in
// this process must finish the book with nothing lost and nothing doubled.
// Copied files are recorded in batches: the kill falls just after a recorded
// batch, or inside one whose first two files are whole but not recorded.
const char* const KillChildEnv = "ZLV_IMPORT_KILL_CHILD";
const char* const KillAtEnv = "ZLV_IMPORT_KILL_AT";
const char* const KillBatchEnv = "ZLV_IMPORT_KILL_BATCH";

struct KillCase {
    int BatchFiles;
    int RecordedAtKill;
};

class ImportEngineKill : public ImportEngine, public ::testing::WithParamInterface<KillCase>
{
};

TEST_P(ImportEngineKill, KilledInTheMiddleOfABookResumesAtTheRightFile)
{
    const QByteArray audio = LongAudio();
    const SourceBook book = MakeBook("Long", {audio, audio, audio, audio, audio, audio});
    const QString guid = QueueBook(book);
    const QString marker = dir.path() + "/child-blocked";

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(KillChildEnv, dir.path());
    environment.insert(KillAtEnv, QString::number(book.FromFirstFrame[0].size() * 5 / 2));
    environment.insert(KillBatchEnv, QString::number(GetParam().BatchFiles));
    // The child's own temporary home goes with this test's folder.
    QDir().mkpath(dir.path() + "/tmp");
    environment.insert("TMPDIR", dir.path() + "/tmp");
    child.setProcessEnvironment(environment);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({"--gtest_filter=ImportEngineKillChild.ImportsUntilKilled"});
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool blocked =
        WaitUntil([&] { return QFileInfo::exists(marker) || child.state() == QProcess::NotRunning; }, 120000);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    ASSERT_TRUE(blocked && QFileInfo::exists(marker)) << "the child never reached the third file";

    // Killed with the third file half written, the two before it recorded
    // or still under their hidden names.
    const int recorded = GetParam().RecordedAtKill;
    if (recorded == 0) {
        EXPECT_TRUE(DoneRows(guid).isEmpty());
    } else {
        ASSERT_EQ(DoneRows(guid).size(), 1);
        EXPECT_EQ(DoneRows(guid)[0].second.size(), recorded);
    }
    const QStringList left = FolderEntries(GetTaskWorkFolder(storage, guid));
    EXPECT_EQ(left.size(), 3);
    EXPECT_EQ(left.contains("0001.mp3") && left.contains("0002.mp3"), recorded == 2);

    TZlvImport engine(test.context, settings);
    EXPECT_TRUE(engine.ProcessNextTask());
    const QList<qint64> ids = CatalogueIDs(guid);
    ASSERT_EQ(ids.size(), 1);
    ExpectBook(ids[0], book);
    const auto done = DoneRows(guid);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0].first, 100);
    QStringList names;
    for (const QString& target : done[0].second)
        names.append(target.mid(std::max(target.lastIndexOf('/'), target.lastIndexOf('\\')) + 1));
    EXPECT_EQ(names, Numbered(6));
    EXPECT_EQ(QueueRows(guid), 0);
}

INSTANTIATE_TEST_SUITE_P(Batches, ImportEngineKill, ::testing::Values(KillCase{2, 2}, KillCase{32, 0}));

class ImportEngineKillChild : public ImportEngine
{
protected:
    void SetUp() override {}
};

TEST_F(ImportEngineKillChild, ImportsUntilKilled)
{
    const QString root = qEnvironmentVariable(KillChildEnv);
    if (root.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill test";
    Prepare(root);
    const qint64 blockAt = qEnvironmentVariable(KillAtEnv).toLongLong();
    settings.BatchFiles = qEnvironmentVariableIntValue(KillBatchEnv);
    TZlvImport engine(test.context, settings);
    QSemaphore never;
    QObject::connect(
        &engine, &TZlvImport::TaskProgress, &engine,
        [&](const QString&, qint64, qint64 done) {
            if (done > blockAt) {
                WriteBytes(root + "/child-blocked", "");
                never.acquire(); // until the parent kills this process
            }
        },
        Qt::DirectConnection);
    engine.ProcessNextTask();
    FAIL() << "the child was not blocked";
}

} // namespace
