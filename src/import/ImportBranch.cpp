// The import branch: a queued book's files are written into the task's work
// folder as 0001, 0002, ... (copied from their first frame when the whole book
// is already in the catalogue's format, else re-encoded), the book is added to
// the storage's catalogue, the work folder becomes the book's folder, and the
// storage playlist is written beside it.

#include "import/ImportTask.h"

#include "cards/BookCopier.h"
#include "cards/CardLayout.h"
#include "cards/LameReencoder.h"
#include "cards/Mp3FilesInfo.h"
#include "import/ImportCatalogue.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/base/SilentAbort.h"
#include "shared/base/WideFileUtils.h"
#include "shared/catalogue/Playlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{

// The tests that kill the program while it files a book name the moment in
// this variable ("marked", "filed", "moved", "playlist", "preview"); the
// program kills itself there as a power cut would. Unset, nothing happens.
void KillPoint(const char* moment)
{
    static const QByteArray at = qgetenv("ZLV_IMPORT_KILL_AT");
    if (!at.isEmpty() && at == moment)
        std::raise(SIGKILL);
}

QString Extension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

bool WholeBookInRecordingFormat(const TaskRun& run, const QStringList& files)
{
    if (files.isEmpty())
        return true;
    TMP3FilesInfo info;
    info.SetFilePaths(files);
    BuildMP3Info(run.Texts, info, QString(), QString(), true, 0);
    for (const Mp3FileEntry& file : info.Files)
        if (!file.InRecordingFormat)
            return false;
    return true;
}

void FindPreview(TaskRun& run, const QStringList& files)
{
    if (!run.Task.PreviewFile.isEmpty())
        return;
    // A book's files mostly share one folder: each folder is searched once,
    // not once for each of its files.
    QSet<QString> searched;
    for (const QString& file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        if (searched.contains(folder))
            continue;
        searched.insert(folder);
        const QString preview = CardLayout::FindBookPreview(folder);
        if (!preview.isEmpty()) {
            run.Queue.SetPreviewFile(run.GUID(), preview);
            run.Task.PreviewFile = preview;
            return;
        }
    }
}

// The catalogue ID a work folder's files are being filed under, written
// before the catalogue row is committed: after a crash it names the row
// the task added, or a row that never came to be. It leaves the book folder
// as soon as the folder has its name.
const QString FiledMarkName = QStringLiteral(".filed");

// A crash while a file was written leaves its hidden temporary file behind;
// it must not travel into the book's folder.
void RemoveLeftoverTempFiles(const QString& workFolder)
{
    const QDir dir(workFolder);
    for (const QString& name : dir.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System))
        if (name != FiledMarkName)
            RemoveFileOrRaise(workFolder + name);
}

// Returns the bytes written.
qint64 CopyAudioFile(TaskRun& run, const QString& source, const UnflushedFile& file)
{
    // Through the descriptor the file was made with: no second open.
    const qint64 written = CopyFromFirstFrame(source, file.Descriptor(), run.FileProgress());
    file.StartWriteBack();
    return written;
}

// Re-encodes the files of a book a few at a time, each in a thread of its
// own, into hidden files beside their targets; the engine takes them in the
// book's order and makes each durable and recorded before the queue lists it,
// so a crash leaves at most hidden files, which the next run removes. One
// re-encoding keeps about two cores busy (decoder and encoder); a book is
// many files, so the machine's other cores work on the next ones.
class ReencodingAhead
{
public:
    ReencodingAhead(int reencoder, size_t parallel) : FReencoder(reencoder), FParallel(std::max<size_t>(parallel, 1)) {}

    // Cancels the re-encodings still running; their hidden files go with them.
    ~ReencodingAhead()
    {
        FCancel = true;
        for (Job& job : FJobs)
            job.Thread.join();
    }

    ReencodingAhead(const ReencodingAhead&) = delete;
    ReencodingAhead& operator=(const ReencodingAhead&) = delete;

    size_t Parallel() const { return FParallel; }

    void Start(const QString& source, std::unique_ptr<UnflushedFile> file)
    {
        Job& job = FJobs.emplace_back();
        job.File = std::move(file);
        try {
            job.Thread = std::thread([this, &job, source] { Run(job, source); });
        } catch (...) {
            FJobs.pop_back();
            throw;
        }
    }

    // Waits for the oldest re-encoding, calling Progress with its input
    // position now and then (Progress may raise EAbort), and answers its
    // file; its error is raised here.
    std::unique_ptr<UnflushedFile> TakeOldest(const StreamProgress& progress)
    {
        Job& job = FJobs.front();
        for (;;) {
            progress(job.Position.load());
            std::unique_lock lock(FMutex);
            if (FChanged.wait_for(lock, std::chrono::milliseconds(100), [&] { return job.Done; }))
                break;
        }
        progress(job.Position.load());
        job.Thread.join();
        std::unique_ptr<UnflushedFile> file = std::move(job.File);
        const std::exception_ptr error = job.Error;
        FJobs.pop_front();
        if (error)
            std::rethrow_exception(error);
        return file;
    }

private:
    struct Job {
        std::unique_ptr<UnflushedFile> File;
        std::atomic<qint64> Position{0};
        bool Done = false; // under FMutex
        std::exception_ptr Error;
        std::thread Thread;
    };

    void Run(Job& job, const QString& source)
    {
        try {
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly))
                RaiseFileError(0, FileAction::Open, source, in.errorString());
            // The re-encoders report the input's position; the bar follows
            // the source bytes, as the task's size counts them.
            ReencodeBookFile(FReencoder, in, job.File->TempPath(), [&](qint64 position, qint64) {
                job.Position = position;
                if (FCancel)
                    Abort();
            });
        } catch (...) {
            job.Error = std::current_exception();
        }
        {
            std::lock_guard lock(FMutex);
            job.Done = true;
        }
        FChanged.notify_all();
    }

    const int FReencoder;
    const size_t FParallel;
    std::atomic<bool> FCancel{false};
    std::mutex FMutex;
    std::condition_variable FChanged;
    // A deque keeps each job in place while later ones are added.
    std::deque<Job> FJobs;
};

// Re-encodings at once: about one for two of the machine's cores (Cores, or
// the system's count when 0).
size_t ParallelReencodings(unsigned cores)
{
    return std::max(1u, (cores > 0 ? cores : std::thread::hardware_concurrency()) / 2);
}

// The source bytes of the files From up to before To.
qint64 SourceBytes(const QStringList& files, qsizetype from, qsizetype to)
{
    qint64 bytes = 0;
    for (qsizetype j = from; j < to; ++j)
        bytes += QFileInfo(files.at(j)).size();
    return bytes;
}

// A re-encoded file takes far longer to make than to flush: it is flushed and
// recorded on its own.
void PlaceReencodedFile(TaskRun& run, const QString& source, std::unique_ptr<UnflushedFile> file)
{
    const QString target = file->Target();
    std::vector<std::unique_ptr<UnflushedFile>> one;
    one.push_back(std::move(file));
    PlaceUnflushedFiles(one);
    run.FileWritten(source, target);
}

// Copied files written since the last record: one flush and one queue
// transaction make all of them durable and recorded, so a file the queue
// lists is always whole on the disk.
struct CopyBatch {
    std::vector<std::unique_ptr<UnflushedFile>> Files;
    QList<QPair<QString, QString>> Written; // source line, target
    qint64 Bytes = 0;
    qint64 DoneBefore = 0; // the progress before the batch's first file

    void Commit(TaskRun& run)
    {
        if (!Files.empty()) {
            PlaceUnflushedFiles(Files);
            run.FilesWritten(Written);
        }
        Files.clear();
        Written.clear();
        Bytes = 0;
        DoneBefore = run.Progress.DoneBytes();
    }
};

// Re-encoded files are smaller than their sources: the catalogue gets the size
// of what was written.
void StoreWrittenSize(TaskRun& run, const QString& workFolder)
{
    run.Log(QStringLiteral("SET Total_size_KB"));
    TMP3FilesInfo written;
    try {
        BuildMP3Info(run.Texts, written, workFolder, QString(), false, 0);
    } catch (const std::exception&) {
        // What could be measured is still better than the source's size.
    }
    run.Queue.SetDoneTotalSizeKB(run.GUID(), SizeInKB(written.TotalSize));
    run.Log(QStringLiteral("SET Total_size_KB Finish"));
}

// The playlist lists every file the task wrote, in its running numbers, also
// those of the runs before a resume.
QStringList StoragePlayListLines(const QStringList& written, qint64 bookID)
{
    QMap<int, QString> byNumber;
    for (const QString& target : written)
        if (const int number = RunningNumberOf(target))
            byNumber.insert(number, ExtractFileNameW(target));
    QStringList lines;
    for (const QString& name : std::as_const(byNumber))
        lines.append(QString::number(bookID) + u'\\' + name);
    return lines;
}

// A book the task filed before the program ended: the catalogue row it
// added, and whether its work folder already became the book's folder.
struct Filing {
    qint64 ID = 0;
    bool Moved = false;
};

// A program ended between the catalogue row and the task's end leaves the
// row, and either the written files still in the work folder, whose mark
// names that row, with no folder of that ID yet; or the book folder of that
// ID (the last of the task's GUID) holding them, the work folder gone. The
// filing goes on from there under the same ID; anything else is filed anew.
std::optional<Filing> InterruptedFiling(TaskRun& run, const QString& workFolder)
{
    const QStringList written = run.Queue.ReadDoneFileList(run.GUID());
    if (written.isEmpty())
        return std::nullopt;
    const QString storage = IncludeTrailingPathDelimiter(run.Task.Book.BasePath);
    const QList<qint32> ids = BookIDsOfGUID(storage, run.GUID());
    if (ids.isEmpty())
        return std::nullopt;
    if (QFileInfo(workFolder).isDir()) {
        QFile mark(workFolder + FiledMarkName);
        const qint32 id = mark.open(QIODevice::ReadOnly) ? mark.readAll().trimmed().toInt() : 0;
        if (!ids.contains(id) || QFileInfo::exists(storage + QString::number(id)))
            return std::nullopt;
        return Filing{id, false};
    }
    const QString bookFolder = storage + QString::number(ids.last()) + u'/';
    for (const QString& target : written)
        if (!QFileInfo(bookFolder + ExtractFileNameW(target)).isFile())
            return std::nullopt;
    return Filing{ids.last(), true};
}

void PlaceBook(TaskRun& run, const QString& workFolder, const Filing& filing)
{
    const QString storage = IncludeTrailingPathDelimiter(run.Task.Book.BasePath);
    const QString bookFolder = storage + QString::number(filing.ID);
    if (!filing.Moved)
        RenameNoReplace(ExcludeTrailingPathDelimiter(workFolder), bookFolder);
    KillPoint("moved");
    RemoveFileW(bookFolder + u'/' + FiledMarkName);
    const QString playList = storage + QString::number(filing.ID) + run.Settings.PlayListFileExt;
    try {
        const QStringList lines = StoragePlayListLines(run.Queue.ReadDoneFileList(run.GUID()), filing.ID);
        ReplaceFileAtomically(playList, EncodePlayListLines(lines));
        KillPoint("playlist");
        if (!run.Task.PreviewFile.isEmpty())
            CopyBookFile(run.Task.PreviewFile, bookFolder + u'/' + QFileInfo(run.Task.PreviewFile).fileName());
        KillPoint("preview");
        run.Queue.FinishDoneRow(run.Task);
    } catch (...) {
        // The written files stay for a resumed run; the catalogue row goes
        // with the task's failure.
        RemoveFileW(playList);
        try {
            RenameNoReplace(bookFolder, ExcludeTrailingPathDelimiter(workFolder));
        } catch (const std::exception& e) {
            run.Log(QStringLiteral("Cannot move the book back to its work folder: ") + ExceptionText(e));
        }
        throw;
    }
}

} // namespace

qint64 AddToLibrary(TaskRun& run)
{
    const std::optional<TBookData> done = run.Queue.ReadDoneBook(run.GUID());
    if (!done)
        throw ZelvorError(QStringLiteral("Invalid GUID") + run.GUID() + QStringLiteral(" in AddToLibrary"));
    const QString workFolder = GetTaskWorkFolder(run.Task.Book.BasePath, run.GUID());
    const qint64 id = AddBookToStorage(run.Task.Book.BasePath, *done, run.Queue.FileName(), [&](qint32 newID) {
        ReplaceFileAtomically(workFolder + FiledMarkName, QByteArray::number(newID));
        KillPoint("marked");
    });
    if (id > 0)
        run.AddedBookID = id;
    return id;
}

BranchResult RunImportBranch(TaskRun& run)
{
    // Refuses a GUID that would name no folder of its own (an empty one names
    // the storage import folder itself).
    const QString workFolder = GetTaskWorkFolder(run.Task.Book.BasePath, run.GUID());
    const QStringList files = run.FileLines();
    const bool copy = WholeBookInRecordingFormat(run, files);
    FindPreview(run, files);

    int n = NextFileNumber(run.Queue.ReadDoneFileList(run.GUID()).join(u'\n'));
    if (QFileInfo(workFolder).isDir())
        RemoveLeftoverTempFiles(workFolder);
    // Files handed to the re-encoders: those of the lines up to this index.
    // Each line takes the next running number, so line j's target is known
    // before its turn.
    const int firstNumber = n + 1;
    qsizetype started = 0;
    // Declared before the batch: cancelled and joined only after the loop's
    // way out has recorded what is whole.
    std::optional<ReencodingAhead> reencoding;
    if (!copy)
        reencoding.emplace(run.Settings.Reencoder, ParallelReencodings(run.Settings.Cores));
    CopyBatch batch;
    batch.DoneBefore = run.Progress.DoneBytes();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& line = files.at(i);
        // Every file being re-encoded once this turn has started the next
        // ones is written before the next question, so the question counts
        // them all, not the file in hand alone (those already begun count in
        // full: what they wrote so far is free space no more).
        const qsizetype inFlightEnd = copy ? i + 1 : std::min(files.size(), i + qsizetype(reencoding->Parallel()));
        if (run.MayWriteFile && !run.MayWriteFile(SourceBytes(files, i, inFlightEnd))) {
            batch.Commit(run);
            run.Log(QStringLiteral("Import paused"));
            return BranchResult::Stopped;
        }
        ++n;
        // Nothing else removes the folder while the task runs: made once.
        if (i == 0 && !QDir().mkpath(workFolder))
            RaiseFileError(0, FileAction::CreateFolder, workFolder);
        const QString target = workFolder + CardLayout::AudioFileName(n, Extension(line));
        run.Progress.Report(0);
        try {
            if (!copy) {
                while (started < inFlightEnd) {
                    const QString& next = files.at(started);
                    reencoding->Start(
                        next, std::make_unique<UnflushedFile>(
                                  workFolder + CardLayout::AudioFileName(firstNumber + int(started), Extension(next))));
                    ++started;
                }
                PlaceReencodedFile(run, line, reencoding->TakeOldest(run.FileProgress()));
                batch.DoneBefore = run.Progress.DoneBytes();
            } else {
                auto file = std::make_unique<UnflushedFile>(target);
                batch.Bytes += CopyAudioFile(run, line, *file);
                batch.Files.push_back(std::move(file));
                batch.Written.append({line, target});
                run.Progress.EndFile();
                if (qsizetype(batch.Files.size()) >= run.Settings.BatchFiles ||
                    batch.Bytes >= run.Settings.BatchBytes || i + 1 == files.size())
                    batch.Commit(run);
            }
        } catch (const EAbort&) {
            if (!run.StopRequested()) {
                run.Progress.Rewind(batch.DoneBefore);
                throw;
            }
            // Nothing of the interrupted file is recorded: a resumed run
            // writes it again under the same number. The whole files before
            // it are kept.
            run.Progress.DropFile();
            try {
                batch.Commit(run);
            } catch (...) {
                run.Progress.Rewind(batch.DoneBefore);
                throw;
            }
            run.Log(QStringLiteral("Import stopped"));
            return BranchResult::Stopped;
        } catch (...) {
            // The batch's unrecorded files go with it and are written again.
            run.Progress.Rewind(batch.DoneBefore);
            throw;
        }
        if (run.StopRequested()) {
            batch.Commit(run);
            run.Log(QStringLiteral("Import stopped"));
            return BranchResult::Stopped;
        }
    }
    if (!copy)
        StoreWrittenSize(run, workFolder);

    std::optional<Filing> filing;
    if (files.isEmpty())
        filing = InterruptedFiling(run, workFolder);
    if (filing) {
        run.Log(QStringLiteral("Filing goes on under ID %1").arg(filing->ID));
        // Taken back, as a row of this run, when the task fails now.
        run.AddedBookID = filing->ID;
    } else {
        filing = Filing{AddToLibrary(run), false};
    }
    KillPoint("filed");
    PlaceBook(run, workFolder, *filing);
    run.Log(QStringLiteral("Successfully imported: ") + run.Task.Book.Title + QStringLiteral(", ") +
            run.Task.Book.Author);
    return BranchResult::Finished;
}
