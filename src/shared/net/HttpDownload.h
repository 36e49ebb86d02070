#pragma once
// One file fetched over HTTP or HTTPS with libcurl, for a window that shows
// its progress. Run() works in a worker thread and reports through queued
// signals; the file named by the caller appears only when the whole answer
// has arrived (it is written under a hidden temporary name beside it and
// renamed at the end), so a cancel, a broken connection or a short answer
// leaves an existing file as it was.
//
// HTTPS peers are verified against the system's certificates. Redirects are
// followed here, one hop at a time, and only to http(s) addresses: a server
// must not send us to a file: or ftp: address or to another scheme curl
// happens to know.

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <exception>

// What the server is told about us. Curl sends one User-Agent line only: the
// extra header replaces the agent name, as the old updater's servers saw it.
inline const QString DownloadAgentName = QStringLiteral("Varnholt firmware updater");
inline const QString DownloadExtraHeader =
    QStringLiteral("User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)");
inline const QString DownloadCancelledText = QStringLiteral("Download terminated by user!");

// The reason phrase of an HTTP status code, or "Unknown HTTP status code "
// and the code.
QString HttpStatusPhrase(int code);
// The text of an answer other than 200: "HTTP Status Code " and the code, a
// line break and the phrase.
QString HttpStatusErrorText(int code);
// Whether a redirect may be followed to Target: an absolute http or https
// address with a host.
bool IsAllowedRedirect(const QUrl& target);

// The status line of the window while the connection is made, and while the
// body arrives (Total < 0: the server gave no length).
QString DownloadConnectingText(const QString& url);
QString DownloadProgressText(const QString& url, qint64 received, qint64 total);

class HttpDownload : public QObject
{
    Q_OBJECT
public:
    // Cancelled is read while the transfer runs; setting it ends Run with
    // DownloadCancelledText.
    HttpDownload(QString url, QString fileName, const std::atomic<bool>& cancelled);

    // Fetches the address into the file; any failure is kept in Error()
    // (nothing is raised). Called in the worker thread.
    void Run();
    std::exception_ptr Error() const { return FError; }

    // How many redirects are followed before the download fails.
    static constexpr int MaxRedirects = 10;

Q_SIGNALS:
    void Connecting(const QString& url);
    // Total is -1 while the length is not known.
    void Progress(qint64 received, qint64 total);

private:
    void Fetch();

    QString FUrl;
    QString FFileName;
    const std::atomic<bool>& FCancelled;
    std::exception_ptr FError;
};
