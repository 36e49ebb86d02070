#pragma once
// TFTPDownloader: one FTP connection (libcurl) to one server, in binary
// mode, for the folder operations and file transfers of the FTP import: change
// folder, list names, ask a size, fetch a file with resume and reconnects.
//
// It belongs to the thread that made it; only Stop may be called from another
// thread. The credentials go to libcurl as options, never into a URL, and no
// error text carries them.

#include "import/ftp/FtpServers.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct FtpTimeouts {
    int ConnectMs = 30000;
    // A transfer slower than LowSpeedBytes a second for LowSpeedSeconds
    // counts as a broken connection.
    int LowSpeedBytes = 1;
    int LowSpeedSeconds = 60;
    // Broken connections one file survives, and the pause before each
    // reconnect.
    int Reconnects = 5;
    int ReconnectPauseMs = 100;
};

class TFTPDownloader
{
public:
    // Called in the downloader's thread on every change of the sizes or the
    // status.
    using ProgressCallback = std::function<void(const TFTPDownloader&)>;

    // Sets the connection up without connecting yet, so that a Stop from
    // another thread can reach a connect that hangs.
    explicit TFTPDownloader(const TFtpServerData& server, FtpTimeouts timeouts = {}, ProgressCallback onProgress = {});
    // Connects and logs in, then changes to the server's Folder when it is
    // not empty. Throws EExtraInfoException with the connection's error.
    void Connect();
    ~TFTPDownloader();
    TFTPDownloader(const TFTPDownloader&) = delete;
    TFTPDownloader& operator=(const TFTPDownloader&) = delete;

    // Changes into Folder, relative to the current folder ("/" first: from
    // the server's root). Throws when the server refuses it.
    void ChangeDir(const QString& folder);
    // The names in the current folder (or in Folder, changing back
    // afterwards), as the server lists them.
    QStringList ListFiles(const QString& folder = QString());
    // The server's size of a file of the current folder; -1 when the server
    // knows no such file.
    qint64 FileSize(const QString& remoteName);
    // Fetches a file of the current folder into LocalPath: raises "Файл не
    // существует: " + name when its size is not positive; with Resume (or
    // without a local file) it continues after the bytes already there, else
    // it starts anew. A broken connection reconnects and resumes up to
    // Reconnects times. RemoteName must be a plain file name.
    void Download(const QString& remoteName, const QString& localPath, bool resume);
    // Ends the transfer and the connection at the next chance; any thread.
    void Stop();
    bool StopRequested() const { return FStop.load(); }

    qint64 CurrentTotal() const { return FCurrentTotal.load(); }
    qint64 CurrentDone() const { return FCurrentDone.load(); }
    void ResetCurrent();
    QString Status() const;

    // The libcurl handle and the sink of the running transfer (opaque).
    struct Handle;

private:
    void setStatus(const QString& status);
    void report();
    QByteArray urlOf(const QStringList& folder, const QString& file = QString()) const;
    // Operation names the step in the log's English; Key and BuiltIn give the
    // librarian's text of a failure (see FtpError), Args its "%s".
    void perform(const QByteArray& url, const QString& operation, const char* key, const char* builtIn,
                 const QVariantList& args = {});
    void fetchOnce(const QString& remoteName, const QString& localPath, qint64 offset, qint64 size);
    bool pauseBeforeReconnect();

    TFtpServerData FServer;
    FtpTimeouts FTimeouts;
    ProgressCallback FOnProgress;
    std::unique_ptr<Handle> FHandle;
    QStringList FFolder; // path segments below the login folder ("/" first: the root)
    std::atomic<bool> FStop{false};
    std::atomic<qint64> FCurrentTotal{0};
    std::atomic<qint64> FCurrentDone{0};
    qint64 FResumeOffset = 0;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    QString FStatus;
};

// Whether a name the server lists may become a local file name: a plain name
// of one component (no "/", "\", "." or "..", no control characters).
bool IsPlainRemoteName(const QString& name);
