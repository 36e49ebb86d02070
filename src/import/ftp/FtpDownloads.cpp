/*
 * Runs the FTP downloads from the object's own thread. StartFtpDownloads reads every server ID
 * from the queue database and calls startServer for each; that reads the server's next task, skips
 * it while the book runs or a stopped thread of it is still ending, and otherwise starts a
 * TFtpImportThread that is registered in FRunning and parented to this object. The thread's
 * Progress signal feeds the hooks and the queue database. Its finished signal leads to
 * FtpDownloadFinished, which places the book or records the task's error, and then calls
 * StartFtpDownloads again so that the server's next book follows. FStopped, set by StopAll, blocks
 * both new starts and the placing of threads that end afterwards.
 */
#include "import/ftp/FtpDownloads.h"

#include "cards/Mp3FilesInfo.h"
#include "import/ImportCatalogue.h"
#include "import/ImportTask.h"
#include "import/QueueDatabase.h"
#include "import/ftp/SecretStore.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/base/WideFileUtils.h"
#include "shared/catalogue/Playlist.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/lang/MessageText.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

namespace
{

// The import engine's playlist extension when the context has options, else ".m3u".
QString PlayListFileExt(ProgramContext& context)
{
    return context.HasOptions() ? CurrentImportEngineSettings(context).PlayListFileExt : QStringLiteral(".m3u");
}

} // namespace

FtpDownloads::FtpDownloads(ProgramContext& context, const QString& queuePath, SecretStore& secrets,
                           FtpDownloadsHooks hooks, FtpTimeouts timeouts, QObject* parent)
    : QObject(parent), FContext(context), FQueuePath(queuePath), FSecrets(secrets), FHooks(std::move(hooks)),
      FTimeouts(timeouts)
{
}

FtpDownloads::~FtpDownloads()
{
    // The threads are children of this object, and Qt does not allow a QThread to be destroyed
    // while it still runs. So the destructor waits for them, at most 30000 ms in all.
    StopAll(30000);
}

void FtpDownloads::StartFtpDownloads()
{
    // FRunning, findChildren and the database reads are only used from this object's thread; a
    // call from a download thread trips the assert.
    Q_ASSERT(QThread::currentThread() == thread());
    // After StopAll, or while the program ends, nothing starts.
    if (FStopped || (FHooks.Exiting && FHooks.Exiting()))
        return;
    QList<qint32> servers;
    try {
        // All IDs are read and the connection is closed before any server starts. A failure here
        // is logged and starts no server.
        const std::unique_ptr<Database> db = OpenADOConnection(FQueuePath);
        const Recordset rs = db->Select(QStringLiteral("SELECT ID FROM FtpServers ORDER BY ID"));
        for (int i = 0; i < rs.RecordCount(); ++i)
            servers.append(rs.GetInt(i, 0));
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        return;
    }
    for (const qint32 id : servers) {
        try {
            startServer(id);
        } catch (const std::exception& e) {
            // Each server on its own: the others still start.
            const QString text = MessageText(FContext.Texts(), QStringLiteral("ZlvImport.Messages.StartDownloadingErr"),
                                             QStringLiteral("Error at start book downloading")) +
                                 QStringLiteral(": ") + FContext.UserText(e);
            FContext.WriteLog(QStringLiteral("Exception: ") + text);
            ShowError(FContext.Prompts(), text);
        }
    }
    if (FHooks.PendingSizesChanged)
        FHooks.PendingSizesChanged();
}

void FtpDownloads::startServer(qint32 serverID)
{
    // The server's next task; none means nothing is queued for it.
    const std::optional<QueueTask> task = QueueDatabase(FQueuePath).ReadNextFtpTask(serverID);
    if (!task)
        return;
    const QString guid = task->Book.GUID;
    // A stopped download of this book that is still ending holds its files.
    for (const TFtpImportThread* t : findChildren<TFtpImportThread*>())
        if (t->isRunning() && t->Book().GUID.compare(guid, Qt::CaseInsensitive) == 0 && t->IsStopped())
            return;
    // The GUID of the book running on this server, empty when the server is idle. The same book
    // compared without case means there is nothing to do.
    const QString running = FRunning.ServerBook(serverID);
    if (!running.isEmpty()) {
        if (running.compare(guid, Qt::CaseInsensitive) == 0)
            return;
        // A book of higher priority takes the server over; the stopped one
        // keeps its files and goes on later.
        FRunning.StopServer(serverID);
    }
    TFtpServerData server;
    // Without the server's data, the error is shown and nothing in the queue changes.
    if (!GetFtpServer(FQueuePath, FSecrets, serverID, server)) {
        ShowError(FContext.Prompts(),
                  MessageText(FContext.Texts(), QStringLiteral("ZlvImport.Messages.ServerInfoInaccessible"),
                              QStringLiteral("The information on the server is inaccessible")));
        return;
    }
    // mkpath succeeds on a folder that exists already, so a folder left by an earlier, stopped run
    // is kept and the thread can continue in it.
    const QString localFolder = GetTaskWorkFolder(task->Book.BasePath, guid);
    if (!QDir().mkpath(localFolder))
        RaiseFileError(0, FileAction::CreateFolder, localFolder);
    FContext.WriteLog(QDir(localFolder).exists() ? QStringLiteral("WideDirectoryExists")
                                                 : QStringLiteral("not WideDirectoryExists"));
    FContext.WriteLog(QStringLiteral("Import: ") + task->Book.Title + QStringLiteral(", ") + task->Book.Author);

    // A copy, so that ID can become the server's book ID (Queue.FtpBookID) for the thread;
    // task->Book keeps the queue row's ID and the GUID stays the same.
    TBookData book = task->Book;
    {
        // The book's folder on the server is its ID there.
        const std::unique_ptr<Database> db = OpenADOConnection(FQueuePath);
        book.ID =
            db->QueryValue(QStringLiteral("SELECT FtpBookID FROM Queue WHERE ID = ?"), {qint64(task->Book.ID)}).toInt();
    }
    // Parenting the thread to this object lets findChildren find it after FRunning has dropped it.
    auto* thread = new TFtpImportThread(localFolder, server, book, FTimeouts, this);
    FRunning.Add(thread, guid, serverID);
    // With this as the context object, the slot runs in this object's thread when the signal comes
    // from the download thread.
    connect(thread, &TFtpImportThread::Progress, this, [this](const QString& g, qint64 total, qint64 done) {
        // Once the program is ending, the next progress report stops the book instead of passing
        // the report on.
        if (FHooks.Exiting && FHooks.Exiting()) {
            FRunning.StopBook(g);
            return;
        }
        if (FHooks.Progress)
            FHooks.Progress(g, total, done);
        // A failed progress write is only logged; the download goes on.
        try {
            QueueDatabase(FQueuePath).UpdateProgress(g, total, done);
        } catch (const std::exception& e) {
            FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        }
    });
    // The thread pointer is captured so that the handler knows which download ended.
    connect(thread, &QThread::finished, this, [this, thread] { FtpDownloadFinished(thread); });
    thread->start(QThread::LowPriority);
}

void FtpDownloads::FtpDownloadFinished(TFtpImportThread* thread)
{
    // The GUID is read here because the thread is only scheduled for deletion further down.
    const QString guid = thread->Book().GUID;
    // A thread a stop took out of the registry may have been replaced by a
    // new download of the same book already.
    if (!thread->IsStopped())
        FRunning.Remove(guid);
    // A stopped thread, or any thread after StopAll, is neither placed nor marked failed. Its work
    // folder and task are left as they are.
    if (!thread->IsStopped() && !FStopped) {
        try {
            // An exception the thread kept is rethrown, so that it takes the same path as a
            // placement failure and ends up in FtpTaskFailed with the user's text.
            if (const std::exception_ptr fatal = thread->FatalException())
                std::rethrow_exception(fatal);
            placeBook(*thread);
        } catch (const std::exception& e) {
            FtpTaskFailed(*thread, FContext.UserText(e));
        }
    }
    // deleteLater, because the thread is still the sender of the signal being handled.
    thread->deleteLater();
    if (FHooks.Reload)
        FHooks.Reload();
    // Starts the server's next book; after StopAll this returns at once.
    StartFtpDownloads();
    // Emitted last, after the registry, the window and the next starts are up to date.
    Q_EMIT DownloadEnded(guid);
}

qint32 FtpDownloads::placeBook(TFtpImportThread& thread)
{
    const TBookData& queued = thread.Book();
    const QString storage = IncludeTrailingPathDelimiter(queued.BasePath);
    const qint32 id = AddBookToStorage(storage, queued, FQueuePath);
    try {
        const QString bookFolder = storage + QString::number(id);
        RenameNoReplace(ExcludeTrailingPathDelimiter(thread.LocalFolder()), bookFolder);
        const QString playList = bookFolder + PlayListFileExt(FContext);
        try {
            TMP3FilesInfo info;
            BuildMP3Info(FContext.Texts(), info, bookFolder, QString(), false, 0);
            QStringList lines;
            // Playlist lines are relative to the storage folder, in the order BuildMP3Info lists
            // the files.
            for (const QString& path : info.FilePaths())
                lines.append(QString::number(id) + u'\\' + ExtractFileNameW(path));
            ReplaceFileAtomically(playList, EncodePlayListLines(lines));
            // The task is finished only after the playlist is written, so a failure up to here is
            // still undone completely.
            QueueDatabase(FQueuePath).FinishFtpTask(queued.GUID);
        } catch (...) {
            // Any exception, std or not, removes the playlist, moves the folder back and is
            // rethrown unchanged. A failed move-back is only logged, so the original error is
            // kept.
            RemoveFileW(playList);
            try {
                RenameNoReplace(bookFolder, ExcludeTrailingPathDelimiter(thread.LocalFolder()));
            } catch (const std::exception& e) {
                FContext.WriteLog(QStringLiteral("Cannot move the book back to its work folder: ") + ExceptionText(e));
            }
            throw;
        }
    } catch (...) {
        // Also covers a failed rename, so the catalogue row never stays without its folder.
        DeleteBookByGUID(queued.GUID, storage, id);
        throw;
    }
    FContext.WriteLog(QStringLiteral("Successfully imported: ") + queued.Title + QStringLiteral(", ") + queued.Author);
    return id;
}

void FtpDownloads::FtpTaskFailed(TFtpImportThread& thread, const QString& errorText)
{
    // The error is logged and stored with the task. A failure to store it is only logged, so
    // FtpDownloadFinished still reloads the window and starts the next book.
    const QString text = TaskErrorText(FContext.Texts(), errorText);
    const TBookData& book = thread.Book();
    FContext.WriteLog(QStringLiteral("Import failed(") + book.Title + QStringLiteral(", ") + book.Author +
                      QStringLiteral("). Exception: ") + text);
    try {
        QueueDatabase(FQueuePath).SetTaskError(book.GUID, text);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Could not write Error Message into database. Exception: ") +
                          ExceptionText(e));
    }
}

bool FtpDownloads::waitFor(const QList<QPointer<TFtpImportThread>>& threads, int timeoutMs)
{
    // One deadline for all threads, so timeoutMs bounds the whole wait. With 30000 and three
    // threads, the wait ends after 30 s at most, however the time is split between them.
    const QDeadlineTimer deadline(timeoutMs);
    bool all = true;
    for (const QPointer<TFtpImportThread>& t : threads)
        if (t && !t->wait(deadline))
            all = false;
    return all;
}

void FtpDownloads::StopAll(int timeoutMs)
{
    // Set first, so that threads ending from now on are not placed and no new download starts.
    FStopped = true;
    QList<QPointer<TFtpImportThread>> threads = FRunning.StopAll();
    // Threads a stop took out of the registry earlier may still be ending.
    for (TFtpImportThread* t : findChildren<TFtpImportThread*>()) {
        // Stop reaches every child, including those FRunning returned; contains keeps each from
        // being waited on twice.
        t->Stop();
        if (!threads.contains(t))
            threads.append(t);
    }
    // A timeout is only logged, never thrown, so the destructor can call this safely.
    if (!waitFor(threads, timeoutMs))
        FContext.WriteLog(QStringLiteral("An FTP download did not stop in time"));
}

bool FtpDownloads::StopBook(const QString& guid, int timeoutMs)
{
    // Waits only for the threads FRunning.StopBook hands back; true when all of them ended in
    // time.
    return waitFor(FRunning.StopBook(guid), timeoutMs);
}
