#pragma once
// TFtpImportThread downloads one queued FTP book: every file of the book's
// folder on the server ("Folder/<book ID on the server>") into the task's
// work folder, resuming what an earlier run of this program left there.
// TRunningFtpThreads is the registry of running downloads: at most one per
// server and one per book. Both are used from the GUI thread; the thread
// reports through queued signals.

#include "import/ftp/FtpDownloader.h"
#include "shared/catalogue/BookRecordset.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <exception>

class TFtpImportThread : public QThread
{
    Q_OBJECT
public:
    // Book.ID is the book's ID on the server; LocalFolder ends with "/".
    TFtpImportThread(const QString& localFolder, const TFtpServerData& server, const TBookData& book,
                     FtpTimeouts timeouts = {}, QObject* parent = nullptr);
    ~TFtpImportThread() override;

    // Asks the thread to end at its next chance; the files stay for a
    // resumed download. Any thread.
    void Stop();
    bool IsStopped() const;

    const TBookData& Book() const { return FBook; }
    const QString& LocalFolder() const { return FLocalFolder; }
    qint32 ServerID() const { return FServer.ID; }
    // The error that ended the thread (null when none). Read after it ended.
    std::exception_ptr FatalException() const { return FFatal; }

Q_SIGNALS:
    // GUID, the size of all files of the book, the bytes fetched of them.
    void Progress(const QString& guid, qint64 total, qint64 done);

protected:
    void run() override;

private:
    void download();

    const QString FLocalFolder;
    TFtpServerData FServer;
    const TBookData FBook;
    const FtpTimeouts FTimeouts;
    mutable QMutex FLock;
    bool FStopRequested = false;
    TFTPDownloader* FDownloader = nullptr; // under FLock
    std::exception_ptr FFatal;
};

class TRunningFtpThreads
{
public:
    // Throws ZelvorError "Книга GUID уже закачивается." or "Сервер ID уже
    // используется." when the book or the server has a download already.
    void Add(TFtpImportThread* thread, const QString& guid, qint32 serverID);
    bool Remove(const QString& guid);
    bool IsBookRunning(const QString& guid) const;
    bool IsServerBusy(qint32 serverID) const;
    // The GUID of the server's running book; empty when none.
    QString ServerBook(qint32 serverID) const;
    // Ask the entry's thread to stop and remove the entry; the stopped threads
    // are returned so the caller may wait for them.
    QList<QPointer<TFtpImportThread>> StopBook(const QString& guid);
    QList<QPointer<TFtpImportThread>> StopServer(qint32 serverID);
    QList<QPointer<TFtpImportThread>> StopAll();
    int Count() const { return int(FEntries.size()); }

private:
    struct TRunningFtpThread {
        QPointer<TFtpImportThread> Thread;
        QString GUID;
        qint32 ServerID = 0;
    };
    template <class Match> QList<QPointer<TFtpImportThread>> stopWhere(Match match);
    QList<TRunningFtpThread> FEntries;
};
