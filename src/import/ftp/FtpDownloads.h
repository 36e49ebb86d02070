#pragma once
// The FTP downloads of the import program, run from its GUI thread: each
// server downloads its first queued book by priority in a thread of its own
// (a book of higher priority takes the server over); a finished download
// becomes a catalogue book of its target storage at once, with its
// playlist, and the server's next book starts.
//
// A task downloads into its work folder, named by the task's GUID as every
// task's is, so two servers' books of one ID never share a folder and the
// start-up sweep keeps what a resumed download needs.

#include "import/ftp/FtpImportThread.h"

#include <QObject>

#include <functional>

class ProgramContext;
class SecretStore;

struct FtpDownloadsHooks {
    // A running download's progress, for the window's FTP node.
    std::function<void(const QString& guid, qint64 total, qint64 done)> Progress;
    // A download ended: the window reloads its FTP and finished groups.
    std::function<void()> Reload;
    // The bytes waiting for the storages changed.
    std::function<void()> PendingSizesChanged;
    // The program is ending: no download starts any more.
    std::function<bool()> Exiting;
};

class FtpDownloads : public QObject
{
    Q_OBJECT
public:
    FtpDownloads(ProgramContext& context, const QString& queuePath, SecretStore& secrets, FtpDownloadsHooks hooks,
                 FtpTimeouts timeouts = {}, QObject* parent = nullptr);
    // Stops every download and waits for its thread.
    ~FtpDownloads() override;

    // For every server: its first queued book by priority starts unless it
    // already runs; a server busy with another book is stopped first.
    void StartFtpDownloads();
    // Stops every download and waits for the threads (at most TimeoutMs in
    // all); no download starts afterwards.
    void StopAll(int timeoutMs);
    // Stops the book's download and waits until its thread has let go of its
    // files; false when it did not end in time.
    bool StopBook(const QString& guid, int timeoutMs);

    TRunningFtpThreads& Running() { return FRunning; }

Q_SIGNALS:
    // A download's thread ended and its end was handled.
    void DownloadEnded(const QString& guid);

private:
    void startServer(qint32 serverID);
    void FtpDownloadFinished(TFtpImportThread* thread);
    qint32 placeBook(TFtpImportThread& thread);
    // The task keeps the error; the book's catalogue row is gone already.
    void FtpTaskFailed(TFtpImportThread& thread, const QString& text);
    static bool waitFor(const QList<QPointer<TFtpImportThread>>& threads, int timeoutMs);

    ProgramContext& FContext;
    const QString FQueuePath;
    SecretStore& FSecrets;
    FtpDownloadsHooks FHooks;
    const FtpTimeouts FTimeouts;
    TRunningFtpThreads FRunning;
    bool FStopped = false;
};
