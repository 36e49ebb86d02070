/*
 * Downloads files from an FTP server through one libcurl easy handle that lives as long as the
 * downloader, so the log-in and later transfers may reuse its connection. The constructor checks
 * the host and sets the handle's options once. ChangeDir keeps the current folder as a list of
 * segments in FFolder, and urlOf builds each URL from that list; Connect starts the list from the
 * server's configured folder. Every transfer goes through perform, which turns libcurl failures
 * into a localized FtpError, or into EAbort after a stop. Download resumes partial files and
 * reconnects after broken connections, and Stop ends transfers and reconnect pauses from another
 * thread.
 */
#include "import/ftp/FtpDownloader.h"

#include "import/QueueDatabase.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/SilentAbort.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

#include <chrono>

namespace
{

// This operation name goes into every LocalizedError the downloader throws.
const char* const Operation = "TFTPDownloader";

struct CurlDeleter {
    // Lets unique_ptr free the easy handle when the Handle goes.
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The errors of a connection the server or the network broke: the transfer
// goes on after a reconnect.
bool IsBrokenConnection(CURLcode code)
{
    // Only these codes let Download retry over a fresh connection. Any other code, such as a
    // missing file or a refused log-in, fails at once.
    switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
        return true;
    default:
        return false;
    }
}

// A host name as a URL may carry it: no user part, port, path or space can
// be smuggled in through the server's settings.
bool IsPlainHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    // Only letters, digits, '.', '-' and '_' pass. ':', '@', '/' and spaces are refused, so the
    // host cannot add a user, port or path to the URL urlOf builds.
    for (const QChar c : host)
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_'))
            return false;
    return true;
}

// The librarian's texts of the downloader: the language file's key
// "FtpDownloader.Messages." + Key, BuiltIn when the file has none.
QString MessageKey(const char* key)
{
    // Example: the key "CantList" gives "FtpDownloader.Messages.CantList".
    return QLatin1String("FtpDownloader.Messages.") + QLatin1String(key);
}

[[noreturn]] void Fail(const QString& english, const char* key, const char* builtIn, const QVariantList& args = {})
{
    throw LocalizedError(QLatin1String(Operation), english, MessageKey(key), QString::fromUtf8(builtIn), args);
}

// A transfer that failed: the text names the step (English, with the
// client's reason, for the log), Code says why.
class FtpError : public LocalizedError
{
public:
    FtpError(const QString& text, CURLcode code, const char* key, const char* builtIn, const QVariantList& args)
        : LocalizedError(QLatin1String(Operation), text, MessageKey(key), QString::fromUtf8(builtIn), args), Code(code)
    {
    }
    // The libcurl code lets Download tell a broken connection apart, and lets FileSize tell a
    // missing file apart, from other failures.
    CURLcode Code;
};

} // namespace

struct TFTPDownloader::Handle {
    std::unique_ptr<CURL, CurlDeleter> Curl;
    // libcurl writes its reason text here through CURLOPT_ERRORBUFFER. perform clears the first
    // byte before each transfer.
    char Error[CURL_ERROR_SIZE] = {};
    // The sink of the running transfer: a listing, or a local file.
    QByteArray* Listing = nullptr;
    QFile* File = nullptr;
    // Set to size minus the resume offset, so the server cannot make the file larger than the size
    // it reported.
    qint64 FileLimit = 0; // the bytes a file may still take
    // Counts only the bytes of the current transfer; fetchOnce resets it, and the resume offset is
    // added to it to get the file's position.
    qint64 Received = 0;
    // Gives the C callbacks their way back to StopRequested.
    TFTPDownloader* Owner = nullptr;
};

namespace
{

// This is the libcurl write callback. Returning anything other than the bytes handed in makes
// libcurl end the transfer with an error.
size_t WriteToSink(char* data, size_t size, size_t count, void* user)
{
    auto* h = static_cast<TFTPDownloader::Handle*>(user);
    const size_t bytes = size * count;
    // After a stop the transfer ends here, and perform throws EAbort because the stop flag is set.
    if (h->Owner->StopRequested())
        return 0;
    if (h->Listing) {
        // A name list is small; a server that sends without end is cut off.
        if (h->Listing->size() + qint64(bytes) > 16 * 1024 * 1024)
            return 0;
        h->Listing->append(data, qsizetype(bytes));
        return bytes;
    }
    // Without a sink (a size or a change of folder) nothing is wanted; the
    // server's facts about a file may still arrive here.
    if (!h->File)
        return bytes;
    // Example: with size 1000 and offset 400 the limit is 600, and a block that would bring
    // Received past 600 ends the transfer.
    if (h->Received + qint64(bytes) > h->FileLimit)
        return 0;
    // A short write, such as a full disk, ends the transfer instead of leaving a gap in the file.
    if (h->File->write(data, qint64(bytes)) != qint64(bytes))
        return 0;
    h->Received += qint64(bytes);
    return bytes;
}

// This is the handle's default progress callback. fetchOnce replaces it during a download, and its
// InfoEnd puts it back.
int TransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Called during connects and transfers, at least once a second: a stop
    // ends any of them within that time.
    return static_cast<TFTPDownloader::Handle*>(user)->Owner->StopRequested() ? 1 : 0;
}

} // namespace

bool IsPlainRemoteName(const QString& name)
{
    // The name must also be a valid local name: the same rule as a task folder name, with NUL
    // refused as well.
    return IsTaskFolderName(name) && !name.contains(QChar(0));
}

TFTPDownloader::TFTPDownloader(const TFtpServerData& server, FtpTimeouts timeouts, ProgressCallback onProgress)
    : FServer(server), FTimeouts(timeouts), FOnProgress(std::move(onProgress)), FHandle(std::make_unique<Handle>())
{
    // The host is checked before any option is set, because it is pasted into every URL.
    if (!IsPlainHost(FServer.Host))
        Fail(QStringLiteral("The host name \"%1\" is not valid").arg(FServer.Host), "InvalidHost",
             "Имя сервера «%s» недопустимо", {FServer.Host});
    FHandle->Owner = this;
    FHandle->Curl.reset(curl_easy_init());
    if (!FHandle->Curl)
        Fail(QStringLiteral("libcurl cannot be initialised"), "NoClient", "Не удалось запустить FTP-клиент");
    CURL* c = FHandle->Curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, FHandle->Error);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only ftp URLs are accepted, so no URL can switch the handle to another protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(FTimeouts.ConnectMs));
    // A transfer slower than LowSpeedBytes per second for LowSpeedSeconds ends with
    // CURLE_OPERATION_TIMEDOUT, which IsBrokenConnection treats as a broken connection.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, long(FTimeouts.LowSpeedBytes));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(FTimeouts.LowSpeedSeconds));
    curl_easy_setopt(c, CURLOPT_FTP_RESPONSE_TIMEOUT, long(FTimeouts.LowSpeedSeconds));
    // Files are fetched in binary mode, so their bytes and sizes match the server's.
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    // A passive reply naming another host is not followed.
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    if (!FServer.PassiveMode)
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    if (!FServer.UserName.isEmpty()) {
        // libcurl keeps its own copy of string options, so the temporary UTF-8 arrays may go after
        // the call.
        curl_easy_setopt(c, CURLOPT_USERNAME, FServer.UserName.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, FServer.Password.toUtf8().constData());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteToSink);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, FHandle.get());
    // Must be 0 for libcurl to call the progress callback, which is what makes Stop work during
    // connects and transfers.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, FHandle.get());
}

void TFTPDownloader::Connect()
{
    // An absolute configured folder makes the path start with the root marker; a relative one
    // starts from the log-in folder.
    FFolder.clear();
    ChangeDir(FServer.Folder);
}

TFTPDownloader::~TFTPDownloader() = default;

QByteArray TFTPDownloader::urlOf(const QStringList& folder, const QString& file) const
{
    QByteArray url = "ftp://" + FServer.Host.toUtf8() + ':' + QByteArray::number(FServer.ConnectPort()) + '/';
    for (const QString& segment : folder)
        url += (segment == QStringLiteral("/") ? QByteArray("%2F") : QUrl::toPercentEncoding(segment)) + '/';
    if (!file.isEmpty())
        url += QUrl::toPercentEncoding(file);
    return url;
}

void TFTPDownloader::perform(const QByteArray& url, const QString& operation, const char* key, const char* builtIn,
                             const QVariantList& args)
{
    CURL* c = FHandle->Curl.get();
    // Clearing the buffer keeps a reason from an earlier transfer out of this error.
    FHandle->Error[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK)
        return;
    // A failure caused by Stop becomes EAbort, not FtpError, so Download's retry loop does not
    // catch it and callers see a stop.
    if (FStop.load())
        throw EAbort();
    const QString detail =
        FHandle->Error[0] ? QString::fromUtf8(FHandle->Error) : QString::fromUtf8(curl_easy_strerror(code));
    const QString english = operation + QStringLiteral(": ") + detail;
    // A server that cannot be reached or refuses the log-in is told as such:
    // the step that met it says nothing of the reason.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        throw FtpError(english, code, "NoConnection", "Не удалось соединиться с сервером %s", {FServer.Host});
    case CURLE_LOGIN_DENIED:
        throw FtpError(english, code, "LoginDenied", "Сервер %s не принял имя пользователя или пароль", {FServer.Host});
    default:
        throw FtpError(english, code, key, builtIn, args);
    }
}

void TFTPDownloader::ChangeDir(const QString& folder)
{
    // Example: from {"/", "a"}, the folder "b//c" gives {"/", "a", "b", "c"} (empty segments are
    // dropped), and "/x" gives {"/", "x"}.
    QStringList path = FFolder;
    if (folder.startsWith(u'/'))
        path = {QStringLiteral("/")};
    for (const QString& segment : folder.split(u'/', Qt::SkipEmptyParts))
        path.append(segment);
    CURL* c = FHandle->Curl.get();
    // Only the log-in and the changes of folder: nothing is listed.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 0L);
    try {
        perform(urlOf(path), QStringLiteral("Cannot change to the folder \"%1\"").arg(folder), "CantChangeFolder",
                "Не удалось открыть папку «%s» на сервере", {folder});
    } catch (...) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
        throw;
    }
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    // FFolder changes only after the server has accepted the folder, so a failed change keeps the
    // old one.
    FFolder = path;
}

QStringList TFTPDownloader::ListFiles(const QString& folder)
{
    // The folder argument is temporary: restore puts FFolder back after the listing, whether it
    // succeeded or failed.
    const QStringList before = FFolder;
    if (!folder.isEmpty())
        ChangeDir(folder);
    QByteArray listing;
    CURL* c = FHandle->Curl.get();
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    // A resume offset left on the handle would make the listing start in the middle.
    curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
    FHandle->Listing = &listing;
    const auto restore = [&] {
        FHandle->Listing = nullptr;
        curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 0L);
        FFolder = before;
    };
    try {
        perform(urlOf(FFolder), QStringLiteral("Cannot list the folder"), "CantList",
                "Не удалось получить список файлов папки на сервере");
    } catch (...) {
        restore();
        throw;
    }
    restore();
    QStringList names;
    // Name-list lines end in LF or CR LF. Empty lines are dropped, and names are read as UTF-8.
    for (const QByteArray& line : listing.split('\n')) {
        const QByteArray name = line.endsWith('\r') ? line.chopped(1) : line;
        if (!name.isEmpty())
            names.append(QString::fromUtf8(name));
    }
    return names;
}

qint64 TFTPDownloader::FileSize(const QString& remoteName)
{
    CURL* c = FHandle->Curl.get();
    // The size comes from a NOBODY request; libcurl reports it as the content length.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
    CURLcode code = CURLE_OK;
    try {
        perform(urlOf(FFolder, remoteName), QStringLiteral("Cannot get the size of \"%1\"").arg(remoteName),
                "CantGetSize", "Не удалось узнать размер файла «%s» на сервере", {remoteName});
    } catch (const FtpError& e) {
        code = e.Code;
        // A missing file returns -1 instead of throwing; any other failure is rethrown after
        // NOBODY is reset.
        if (code != CURLE_REMOTE_FILE_NOT_FOUND && code != CURLE_FTP_COULDNT_RETR_FILE) {
            curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
            throw;
        }
    } catch (...) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
        throw;
    }
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    if (code != CURLE_OK)
        return -1;
    curl_off_t size = -1;
    // size stays -1 when libcurl learned no length.
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    return qint64(size);
}

void TFTPDownloader::Download(const QString& remoteName, const QString& localPath, bool resume)
{
    // The name is checked before any network traffic.
    if (!IsPlainRemoteName(remoteName))
        Fail(QStringLiteral("The server names a file \"%1\" that cannot be a local file name").arg(remoteName),
             "BadRemoteName", "Сервер называет файл «%s», а такого имени у файла на этом компьютере быть не может",
             {remoteName});
    const qint64 size = FileSize(remoteName);
    // An empty file, an unknown size and a missing file all fail here as "does not exist".
    if (size <= 0)
        Fail(QStringLiteral("Файл не существует: ") + remoteName, "NoRemoteFile", "Файл не существует: %s",
             {remoteName});
    FCurrentTotal = size;
    FCurrentDone = 0;
    FResumeOffset = 0;
    report();
    // With resume, the local file's size becomes the offset; without it, an existing local file is
    // deleted first.
    if (QFile::exists(localPath)) {
        if (resume)
            FResumeOffset = QFileInfo(localPath).size();
        else if (!QFile::remove(localPath))
            RaiseFileError(0, FileAction::Delete, localPath);
    }
    // More than the server's size is no part of the file: start again.
    if (FResumeOffset > size) {
        QFile::remove(localPath);
        FResumeOffset = 0;
    }
    // Example: with Reconnects = 2, the first two broken connections retry and the third one
    // throws.
    int reconnects = FTimeouts.Reconnects;
    // When the local file is already as large as the server's file, the loop is skipped and
    // nothing is transferred.
    while (FResumeOffset < size) {
        setStatus(QStringLiteral("Скачивание \"%1\" -> \"%2\"").arg(remoteName, localPath));
        try {
            fetchOnce(remoteName, localPath, FResumeOffset, size);
            break;
        } catch (const FtpError& e) {
            if (!IsBrokenConnection(e.Code) || --reconnects < 0 || FStop.load())
                throw;
        }
        // The next attempt resumes from the bytes on disk, which fetchOnce flushed before
        // rethrowing.
        FResumeOffset = QFileInfo(localPath).size();
        setStatus(QStringLiteral("Установка соединения с сервером..."));
        // False means Stop came during the pause.
        if (!pauseBeforeReconnect())
            throw EAbort();
        // The broken connection is not used again.
        curl_easy_setopt(FHandle->Curl.get(), CURLOPT_FRESH_CONNECT, 1L);
    }
    // Later transfers may reuse the new connection again.
    curl_easy_setopt(FHandle->Curl.get(), CURLOPT_FRESH_CONNECT, 0L);
    FCurrentDone = size;
    setStatus(QStringLiteral("Завершено"));
}

void TFTPDownloader::fetchOnce(const QString& remoteName, const QString& localPath, qint64 offset, qint64 size)
{
    QFile file(localPath);
    // ReadWrite keeps the bytes already on disk and creates the file when it is missing.
    if (!file.open(QIODevice::ReadWrite))
        RaiseFileError(0, FileAction::Open, localPath, file.errorString());
    // Whatever the last transfer left beyond the offset goes.
    if (!file.resize(offset) || !file.seek(offset))
        RaiseFileError(0, FileAction::Write, localPath, file.errorString());
    CURL* c = FHandle->Curl.get();
    // The server is asked to start sending at the offset, and the bytes are written at the same
    // position in the file.
    curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(offset));
    FHandle->File = &file;
    FHandle->FileLimit = size - offset;
    FHandle->Received = 0;
    // On any exit, SinkEnd clears the file sink and the resume offset, so a later size or listing
    // request neither writes into this closed file nor starts mid-file.
    struct SinkEnd {
        Handle& h;
        ~SinkEnd()
        {
            h.File = nullptr;
            curl_easy_setopt(h.Curl.get(), CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
        }
    } sinkEnd{*FHandle};
    // The bytes arrive through the write callback; the progress is told
    // from here, between the calls of libcurl, about every 64 KiB.
    struct Reporter {
        TFTPDownloader& d;
        Handle& h;
        qint64 offset;
        qint64 told = -1;
    } reporter{*this, *FHandle, offset};
    // Reporter replaces the default callback for this transfer and still answers the stop request.
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &reporter);
    curl_easy_setopt(
        c, CURLOPT_XFERINFOFUNCTION, +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            auto* r = static_cast<Reporter*>(user);
            const qint64 done = r->offset + r->h.Received;
            // told starts at -1, so the first call always reports; after that, only changes of 64
            // KiB or more report. Example: told 100000 and done 160000 is skipped; done 165536 is
            // reported.
            if (done != r->told && (r->told < 0 || done - r->told >= 64 * 1024)) {
                r->told = done;
                r->d.FCurrentDone = done;
                r->d.report();
            }
            return r->d.StopRequested() ? 1 : 0;
        });
    // InfoEnd puts back the default callback and its Handle data, which later transfers need.
    struct InfoEnd {
        CURL* c;
        Handle* h;
        ~InfoEnd()
        {
            curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
            curl_easy_setopt(c, CURLOPT_XFERINFODATA, h);
        }
    } infoEnd{c, FHandle.get()};
    try {
        perform(urlOf(FFolder, remoteName), QStringLiteral("Cannot fetch \"%1\"").arg(remoteName), "CantFetch",
                "Не удалось скачать файл «%s»", {remoteName});
    } catch (...) {
        // The bytes received so far are flushed, so the size Download reads for its resume counts
        // them.
        file.flush();
        throw;
    }
    if (!file.flush())
        RaiseFileError(0, FileAction::Write, localPath, file.errorString());
    // A server that ends the data early but answers as if all went well has
    // still broken the file.
    if (offset + FHandle->Received < size)
        throw FtpError(QStringLiteral("Cannot fetch \"%1\": the transfer ended early").arg(remoteName),
                       CURLE_PARTIAL_FILE, "EndedEarly", "Не удалось скачать файл «%s»: передача прервалась",
                       {remoteName});
}

bool TFTPDownloader::pauseBeforeReconnect()
{
    std::unique_lock lock(FLock);
    // Waits for at most ReconnectPauseMs, but returns early when Stop is called. The predicate
    // also catches a Stop that came before the wait began.
    FWake.wait_for(lock, std::chrono::milliseconds(FTimeouts.ReconnectPauseMs), [this] { return FStop.load(); });
    return !FStop.load();
}

void TFTPDownloader::Stop()
{
    {
        // The flag is set under FLock so the pause cannot miss it between checking the flag and
        // starting to sleep.
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
}

void TFTPDownloader::ResetCurrent()
{
    // Clears the figures of the current file that the progress callback reads.
    FCurrentTotal = 0;
    FCurrentDone = 0;
    FResumeOffset = 0;
}

QString TFTPDownloader::Status() const
{
    std::lock_guard lock(FLock);
    return FStatus;
}

void TFTPDownloader::setStatus(const QString& status)
{
    {
        std::lock_guard lock(FLock);
        FStatus = status;
    }
    // report runs after the lock is released, so the callback may call Status.
    report();
}

void TFTPDownloader::report()
{
    // The callback runs in the thread doing the download.
    if (FOnProgress)
        FOnProgress(*this);
}
