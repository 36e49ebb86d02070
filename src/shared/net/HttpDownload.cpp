/*
 * Downloads one URL over http or https into a file with libcurl, announcing Connecting and
 * Progress signals and keeping any failure in FError. Fetch sets up one easy handle whose write
 * and progress callbacks share a Transfer record, then performs the request hop by hop, following
 * redirects itself only to absolute http or https targets and refusing the body of any answer
 * other than 200. After the last hop it checks the byte count against Content-Length before
 * handing the written file to PlaceUnflushedFiles. Cancellation comes from a caller-owned atomic
 * flag polled by the progress callback.
 */
#include "shared/net/HttpDownload.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"

#include <QElapsedTimer>
#include <QHash>

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

// Built once on first use and shared; a code absent from the table, such as 306, gets the fallback
// text from HttpStatusPhrase instead.
const QHash<int, QString>& statusPhrases()
{
    static const QHash<int, QString> phrases = {
        {100, QStringLiteral("The request can be continued.")},
        {101, QStringLiteral("The server has switched protocols in an upgrade header.")},
        {200, QStringLiteral("The request completed successfully.")},
        {201, QStringLiteral("The request has been fulfilled and resulted in the creation of a new resource.")},
        {202, QStringLiteral("The request has been accepted for processing, but the processing has not been "
                             "completed.")},
        {203, QStringLiteral("The returned meta information in the entity-header is not the definitive set "
                             "available from the origin server.")},
        {204, QStringLiteral("The server has fulfilled the request, but there is no new information to send back.")},
        {205, QStringLiteral("The request has been completed, and the client program should reset the document "
                             "view that caused the request to be sent to allow the user to easily initiate another "
                             "input action.")},
        {206, QStringLiteral("The server has fulfilled the partial GET request for the resource.")},
        {300, QStringLiteral("The server couldn't decide what to return.")},
        {301, QStringLiteral("The requested resource has been assigned to a new permanent URI (Uniform Resource "
                             "Identifier), and any future references to this resource should be done using one of "
                             "the returned URIs.")},
        {302, QStringLiteral("The requested resource resides temporarily under a different URI (Uniform Resource "
                             "Identifier).")},
        {303, QStringLiteral("The response to the request can be found under a different URI (Uniform Resource "
                             "Identifier) and should be retrieved using a GET HTTP verb on that resource.")},
        {304, QStringLiteral("The requested resource has not been modified.")},
        {305, QStringLiteral("The requested resource must be accessed through the proxy given by the location "
                             "field.")},
        {307, QStringLiteral("The redirected request keeps the same HTTP verb. HTTP/1.1 behavior.")},
        {400, QStringLiteral("The request could not be processed by the server due to invalid syntax.")},
        {401, QStringLiteral("The requested resource requires user authentication.")},
        {402, QStringLiteral("Not currently implemented in the HTTP protocol.")},
        {403, QStringLiteral("The server understood the request, but is refusing to fulfill it.")},
        {404, QStringLiteral("The server has not found anything matching the requested URI (Uniform Resource "
                             "Identifier).")},
        {405, QStringLiteral("The HTTP verb used is not allowed.")},
        {406, QStringLiteral("No responses acceptable to the client were found.")},
        {407, QStringLiteral("Proxy authentication required.")},
        {408, QStringLiteral("The server timed out waiting for the request.")},
        {409, QStringLiteral("The request could not be completed due to a conflict with the current state of the "
                             "resource. The user should resubmit with more information.")},
        {410, QStringLiteral("The requested resource is no longer available at the server, and no forwarding "
                             "address is known.")},
        {411, QStringLiteral("The server refuses to accept the request without a defined content length.")},
        {412, QStringLiteral("The precondition given in one or more of the request header fields evaluated to "
                             "false when it was tested on the server.")},
        {413, QStringLiteral("The server is refusing to process a request because the request entity is larger "
                             "than the server is willing or able to process.")},
        {414, QStringLiteral("The server is refusing to service the request because the request URI (Uniform "
                             "Resource Identifier) is longer than the server is willing to interpret.")},
        {415, QStringLiteral("The server is refusing to service the request because the entity of the request is "
                             "in a format not supported by the requested resource for the requested method.")},
        {449, QStringLiteral("The request should be retried after doing the appropriate action.")},
        {500, QStringLiteral("The server encountered an unexpected condition that prevented it from fulfilling the "
                             "request.")},
        {501, QStringLiteral("The server does not support the functionality required to fulfill the request.")},
        {502, QStringLiteral("The server, while acting as a gateway or proxy, received an invalid response from the "
                             "upstream server it accessed in attempting to fulfill the request.")},
        {503, QStringLiteral("The service is temporarily overloaded.")},
        {504, QStringLiteral("The request was timed out waiting for a gateway.")},
        {505, QStringLiteral("The server does not support, or refuses to support, the HTTP protocol version that "
                             "was used in the request message.")},
    };
    return phrases;
}

// The operation name attached to every exception Fetch raises, so all its failures are reported
// under one operation.
const QString DownloadOperation = QStringLiteral("DownloadFile");

// Curl's text for Code with trailing blanks, control characters and full
// stops cut, and the code: "%s(%d)". The librarian reads the text of the
// code in the chosen language ("HttpDownloadForm.Messages.CurlError<code>",
// with "%d" for the code) where the language file has one; curl's own is
// English.
[[noreturn]] void raiseCurlError(CURLcode code)
{
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    // Trims from the end only: "Some text." followed by a line break loses the break and the full
    // stop, leaving "Some text"; blanks and stops in the middle stay.
    while (!text.isEmpty() && (text.back().isSpace() || text.back() < QChar(0x20) || text.back() == u'.'))
        text.chop(1);
    const QString english = DelphiFormat(QStringLiteral("%s(%d)"), {text, int(code)});
    // The localized default doubles each "%" of curl's text so it is not read as a format spec,
    // then appends "(%d)", filled from the code; code 7 with text "X" gives the key
    // "HttpDownloadForm.Messages.CurlError7" and the default "X(%d)".
    throw LocalizedError(DownloadOperation, english,
                         QStringLiteral("HttpDownloadForm.Messages.CurlError%1").arg(int(code)),
                         QString(text).replace(u'%', QStringLiteral("%%")) + QStringLiteral("(%d)"), {int(code)});
}

void initCurlOnce()
{
    static std::once_flag once;
    // curl_global_init must run before any easy handle and is not thread-safe, so call_once lets
    // concurrent downloads share a single initialization.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr free the easy handle and the header list on every exit from Fetch,
// exceptions included.
struct CurlDeleter {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks of one request share.
struct Transfer {
    HttpDownload* Owner = nullptr;
    CURL* Curl = nullptr;
    int Descriptor = -1;
    const std::atomic<bool>* Cancelled = nullptr;
    qint64 Received = 0;
    // The body of an answer other than 200 (a redirect, an error page) is not
    // ours to keep: the transfer is stopped at its first byte.
    bool BodyRefused = false;
    // errno is copied right after the failing write, before later calls can overwrite it, so Fetch
    // can report the write's own cause.
    int WriteErrno = 0;
    // -1 means nothing reported yet, so the first progress call reports at once, even with 0 bytes
    // received.
    qint64 LastReported = -1;
    QElapsedTimer SinceReport;
};

// -1 when curl cannot tell the length, either because the answer gave none or the query failed;
// callers read -1 as unknown.
qint64 contentLength(CURL* curl)
{
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length;
}

// 0 until a response line has arrived, since the query's result is ignored and the code starts at
// 0.
long responseCode(CURL* curl)
{
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// Returning fewer bytes than handed in makes curl abort with a write error, so both refusal paths
// return 0. Received counts only bytes actually written, so it matches the file.
size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (responseCode(t->Curl) != 200) {
        t->BodyRefused = true;
        return 0;
    }
    if (!WriteAll(t->Descriptor, QByteArray::fromRawData(data, static_cast<qsizetype>(bytes)))) {
        t->WriteErrno = errno;
        return 0;
    }
    t->Received += static_cast<qint64>(bytes);
    return bytes;
}

// Also called while nothing arrives, so a cancel is seen on a stalled
// connection too. Progress is reported at most every 50 ms, and once more
// when the last byte came.
int transferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return makes curl abort the transfer; Fetch then checks the flag itself and raises
    // the cancel text rather than curl's abort error.
    if (t->Cancelled->load())
        return 1;
    if (t->Received != t->LastReported && (t->SinceReport.elapsed() >= 50 || t->LastReported < 0)) {
        t->LastReported = t->Received;
        t->SinceReport.restart();
        // The total is given only for a 200 answer; for a redirect, an error page or a status not
        // yet known, -1 goes out, so no foreign length is shown.
        Q_EMIT t->Owner->Progress(t->Received, responseCode(t->Curl) == 200 ? contentLength(t->Curl) : -1);
    }
    return 0;
}

} // namespace

QString HttpStatusPhrase(int code)
{
    const auto it = statusPhrases().constFind(code);
    // Example: 404 gives its table phrase, 306 gives "Unknown HTTP status code 306".
    return it != statusPhrases().constEnd() ? *it : QStringLiteral("Unknown HTTP status code ") + QString::number(code);
}

QString HttpStatusErrorText(int code)
{
    return QStringLiteral("HTTP Status Code ") + QString::number(code) + u'\n' + HttpStatusPhrase(code);
}

bool IsAllowedRedirect(const QUrl& target)
{
    if (!target.isValid() || target.isRelative() || target.host().isEmpty())
        return false;
    const QString scheme = target.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString DownloadConnectingText(const QString& url)
{
    return QStringLiteral("Connecting to ") + url;
}

// With 500 received of 1000: "Downloading ", a line break, the url, a line break, then "500 of
// 1000 bytes"; a negative total drops the " of 1000" part.
QString DownloadProgressText(const QString& url, qint64 received, qint64 total)
{
    QString text = QStringLiteral("Downloading \n") + url + u'\n' + QString::number(received);
    if (total >= 0)
        text += QStringLiteral(" of ") + QString::number(total);
    return text + QStringLiteral(" bytes");
}

// FCancelled is bound to the caller's flag, which must outlive this object; it is only read here.
HttpDownload::HttpDownload(QString url, QString fileName, const std::atomic<bool>& cancelled)
    : FUrl(std::move(url)), FFileName(std::move(fileName)), FCancelled(cancelled)
{
}

void HttpDownload::Run()
{
    try {
        Fetch();
    } catch (...) {
        // Every exception, including non-standard ones, is kept in FError instead of leaving Run,
        // for whoever reads FError afterwards.
        FError = std::current_exception();
    }
}

void HttpDownload::Fetch()
{
    initCurlOnce();
    Q_EMIT Connecting(FUrl);
    CurlHandle curl(curl_easy_init());
    if (!curl)
        raiseCurlError(CURLE_FAILED_INIT);
    CurlList headers(curl_slist_append(nullptr, DownloadExtraHeader.toUtf8().constData()));
    // The file is handed to PlaceUnflushedFiles only after every check below has passed, so an
    // exception on any earlier step leaves it unplaced.
    auto files = std::vector<std::unique_ptr<UnflushedFile>>();
    files.push_back(std::make_unique<UnflushedFile>(FFileName));

    Transfer t;
    t.Owner = this;
    t.Curl = curl.get();
    t.Descriptor = files.front()->Descriptor();
    t.Cancelled = &FCancelled;
    t.SinceReport.start();

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_USERAGENT, DownloadAgentName.toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Only http and https may be used, for the first address and for every later hop.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Automatic redirects are off; the loop below follows them itself, so each target passes
    // IsAllowedRedirect and the hop limit.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending for a minute counts as gone.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // curl calls transferInfo only with this off, and that callback is where a cancel is noticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, transferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    QByteArray url = FUrl.toUtf8();
    for (int hop = 0;; ++hop) {
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        // Reset on each hop, so a refusal on an earlier redirect does not excuse a curl error on
        // this one.
        t.BodyRefused = false;
        const CURLcode result = curl_easy_perform(c);
        // Checked first, so a cancel that made curl abort is reported as the cancel; the write
        // error comes next for the same reason, ahead of curl's own write error.
        if (FCancelled.load())
            throw EExtraInfoException(DownloadOperation, DownloadCancelledText);
        if (t.WriteErrno != 0)
            RaiseFileError(t.WriteErrno, FileAction::Write, files.front()->TempPath());
        // A refused body ends with curl's write error, which is expected here; the status decides
        // what happens next.
        if (result != CURLE_OK && !t.BodyRefused)
            raiseCurlError(result);
        const long status = responseCode(c);
        if (status >= 300 && status < 400) {
            // The body of a redirect was refused, so curl has not worked out
            // the next address: it comes from the Location header, resolved
            // against the address asked.
            curl_header* location = nullptr;
            // A 3xx answer without Location falls through to the status check below and fails with
            // its status text.
            if (curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK && location) {
                const QUrl target =
                    QUrl::fromEncoded(url).resolved(QUrl::fromEncoded(QByteArray(location->value).trimmed()));
                if (!IsAllowedRedirect(target))
                    throw EExtraInfoException(DownloadOperation,
                                              QStringLiteral("Redirect refused: ") + target.toDisplayString());
                // The target is checked before the hop count, so a forbidden target is reported as
                // refused even at the limit; hops 0 to MaxRedirects-1 are followed, so at most
                // MaxRedirects redirects are taken.
                if (hop >= MaxRedirects)
                    throw EExtraInfoException(DownloadOperation, QStringLiteral("Too many redirects"));
                url = target.toEncoded();
                continue;
            }
        }
        if (status != 200)
            throw EExtraInfoException(DownloadOperation, HttpStatusErrorText(static_cast<int>(status)));
        break;
    }
    const qint64 length = contentLength(c);
    // An unknown length (-1) skips the check; with Content-Length 1000 and 990 bytes written it
    // raises "Received 990 of 1000 bytes". Received holds only the final 200 answer's bytes, since
    // other bodies are refused before any write.
    if (length >= 0 && t.Received != length)
        throw EExtraInfoException(DownloadOperation,
                                  DelphiFormat(QStringLiteral("Received %d of %d bytes"), {t.Received, length}));
    Q_EMIT Progress(t.Received, length);
    PlaceUnflushedFiles(files);
}
