/*
 * Downloads one book's folder on a worker thread, and keeps a GUI-side registry of running
 * downloads. run catches whatever download throws and keeps it as the fatal error unless a stop
 * was asked for, so a stopped download ends quietly. Stop can be called from any thread: FLock
 * guards the stop flag and the pointer to the downloader living on download's stack, so Stop can
 * break off a transfer in progress. TRunningFtpThreads allows one entry per book, matching GUIDs
 * without case, and one per server. Its Stop methods remove entries and hand back the threads for
 * the caller to wait on.
 */
#include "import/ftp/FtpImportThread.h"

#include "shared/base/Exceptions.h"
#include "shared/base/SilentAbort.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>

namespace
{

// The window hears of a download at most so often.
constexpr int ProgressIntervalMs = 200;

} // namespace

TFtpImportThread::TFtpImportThread(const QString& localFolder, const TFtpServerData& server, const TBookData& book,
                                   FtpTimeouts timeouts, QObject* parent)
    : QThread(parent), FLocalFolder(localFolder), FServer(server), FBook(book), FTimeouts(timeouts)
{
}

// Stops, then waits, because destroying a QThread that is still running is not allowed; the stop
// keeps the wait short.
TFtpImportThread::~TFtpImportThread()
{
    Stop();
    wait();
}

void TFtpImportThread::Stop()
{
    QMutexLocker lock(&FLock);
    FStopRequested = true;
    if (FDownloader)
        FDownloader->Stop();
}

bool TFtpImportThread::IsStopped() const
{
    QMutexLocker lock(&FLock);
    return FStopRequested;
}

void TFtpImportThread::run()
{
    try {
        download();
    } catch (const EAbort&) {
        // A stop that broke off a transfer is no failure.
        if (!IsStopped())
            FFatal = std::current_exception();
    } catch (...) {
        if (!IsStopped())
            FFatal = std::current_exception();
    }
    // Leaves no downloader pointer behind, whichever way download ended.
    QMutexLocker lock(&FLock);
    FDownloader = nullptr;
}

void TFtpImportThread::download()
{
    // The book's folder lies in the library folder (the log-in folder when
    // none is set, never the server's root).
    FServer.Folder = FServer.Folder.isEmpty() ? QString::number(FBook.ID)
                                              : FServer.Folder + QStringLiteral("/") + QString::number(FBook.ID);
    // total is the sum of the listed sizes; completed grows by each finished file's size, and
    // progress adds the current file's bytes. Example: files of 300 and 700 with 100 of the second
    // fetched report 400 of 1000.
    qint64 total = 0;
    qint64 completed = 0;
    QElapsedTimer sinceReport;
    const auto onProgress = [&](const TFTPDownloader& d) {
        // A call within 200 ms of the last report is dropped. The first call always reports, since
        // the timer starts invalid. The final emit after the loop is not throttled.
        if (sinceReport.isValid() && sinceReport.elapsed() < ProgressIntervalMs)
            return;
        sinceReport.start();
        Q_EMIT Progress(FBook.GUID, total, completed + d.CurrentDone());
    };
    TFTPDownloader downloader(FServer, FTimeouts, onProgress);
    {
        // Published before the stop check, so a Stop that arrives after this block reaches the
        // downloader.
        QMutexLocker lock(&FLock);
        FDownloader = &downloader;
        if (FStopRequested)
            return;
    }
    // Declared after the downloader, so it clears the pointer before the downloader is destroyed.
    struct Release {
        TFtpImportThread& t;
        ~Release()
        {
            QMutexLocker lock(&t.FLock);
            t.FDownloader = nullptr;
        }
    } release{*this};
    downloader.Connect();

    const QStringList names = downloader.ListFiles();
    // Each name becomes a file of the work folder: a name that is no plain
    // file name fails the book before a byte is written.
    for (const QString& name : names)
        if (!IsPlainRemoteName(name))
            throw EExtraInfoException(
                QStringLiteral("TFtpImportThread"),
                QStringLiteral("The server names a file \"%1\" that cannot be a local file name").arg(name));
    for (const QString& name : names)
        total += std::max<qint64>(downloader.FileSize(name), 0);
    for (const QString& name : names) {
        downloader.Download(name, FLocalFolder + name, true);
        completed += downloader.CurrentTotal();
        downloader.ResetCurrent();
        // A stop between files ends without error, and the files fetched so far stay for a later
        // run.
        if (IsStopped())
            return;
    }
    Q_EMIT Progress(FBook.GUID, total, completed);
}

// ---------------------------------------------------------------- registry

void TRunningFtpThreads::Add(TFtpImportThread* thread, const QString& guid, qint32 serverID)
{
    // The book is checked before the server, so a book already running on its own server reports
    // the book.
    if (IsBookRunning(guid))
        throw ZelvorError(QStringLiteral("Книга ") + guid + QStringLiteral(" уже закачивается."));
    if (IsServerBusy(serverID))
        throw ZelvorError(QStringLiteral("Сервер ") + QString::number(serverID) + QStringLiteral(" уже используется."));
    FEntries.append({thread, guid, serverID});
}

bool TRunningFtpThreads::Remove(const QString& guid)
{
    // Removes only the first match; Add keeps GUIDs unique.
    for (qsizetype i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].GUID.compare(guid, Qt::CaseInsensitive) == 0) {
            FEntries.removeAt(i);
            return true;
        }
    return false;
}

bool TRunningFtpThreads::IsBookRunning(const QString& guid) const
{
    for (const auto& e : FEntries)
        if (e.GUID.compare(guid, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TRunningFtpThreads::IsServerBusy(qint32 serverID) const
{
    // Busy means an entry with this ID whose GUID is not empty.
    return !ServerBook(serverID).isEmpty();
}

QString TRunningFtpThreads::ServerBook(qint32 serverID) const
{
    for (const auto& e : FEntries)
        if (e.ServerID == serverID)
            return e.GUID;
    return {};
}

template <class Match> QList<QPointer<TFtpImportThread>> TRunningFtpThreads::stopWhere(Match match)
{
    QList<QPointer<TFtpImportThread>> stopped;
    // Walks backwards so removeAt does not shift entries still to visit. An entry whose thread is
    // already destroyed is removed without being returned.
    for (qsizetype i = FEntries.size() - 1; i >= 0; --i) {
        if (!match(FEntries[i]))
            continue;
        if (FEntries[i].Thread) {
            FEntries[i].Thread->Stop();
            stopped.append(FEntries[i].Thread);
        }
        FEntries.removeAt(i);
    }
    return stopped;
}

QList<QPointer<TFtpImportThread>> TRunningFtpThreads::StopBook(const QString& guid)
{
    return stopWhere([&](const TRunningFtpThread& e) { return e.GUID.compare(guid, Qt::CaseInsensitive) == 0; });
}

QList<QPointer<TFtpImportThread>> TRunningFtpThreads::StopServer(qint32 serverID)
{
    return stopWhere([&](const TRunningFtpThread& e) { return e.ServerID == serverID; });
}

QList<QPointer<TFtpImportThread>> TRunningFtpThreads::StopAll()
{
    return stopWhere([](const TRunningFtpThread&) { return true; });
}
