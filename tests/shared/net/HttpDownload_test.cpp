// Downloads from a local HTTP server: the target appears only when the whole
// answer arrived, a failure or a cancel leaves an older file as it was, and
// no temporary file stays behind in any case.

#include "common/HttpTestServer.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/net/HttpDownload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// A missing file reads as empty, so the "/empty" case leans on entries() to show the target really
// exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class HttpDownloadTest : public ::testing::Test
{
protected:
    // Every test needs the local server; if it did not start, the test stops here instead of
    // failing on each download.
    void SetUp() override { ASSERT_TRUE(server.Running()); }

    // Runs one download into the folder's "firmware.zip"; the error text,
    // empty on success.
    QString download(const QString& path, const std::function<void(qint64)>& onProgress = {})
    {
        // The job holds the fixture's cancelled flag, which a progress callback may set while the
        // transfer runs.
        HttpDownload job(server.Url(path), target(), cancelled);
        if (onProgress)
            QObject::connect(&job, &HttpDownload::Progress, [&](qint64 received, qint64) { onProgress(received); });
        job.Run();
        return job.Error() ? ExceptionText(job.Error()) : QString();
    }
    QString target() const { return folder.filePath(QStringLiteral("firmware.zip")); }
    // Every entry of the folder, hidden ones too.
    QStringList entries() const
    {
        // Hidden and System entries are listed too, so a leftover temporary with a leading dot
        // would make the comparisons fail.
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    HttpTestServer server;
    QTemporaryDir folder;
    std::atomic<bool> cancelled{false};
};

} // namespace

TEST_F(HttpDownloadTest, CompleteAnswersReplaceTheTarget)
{
    const struct {
        const char* path;
        QByteArray expected;
    } cases[] = {
        {"/file", HttpTestServer::Body(HttpTestServer::FileSize)},
        {"/chunked", HttpTestServer::Body(HttpTestServer::FileSize)},
        {"/empty", QByteArray()},
        {"/redirect", HttpTestServer::Body(HttpTestServer::FileSize)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case starts from an older file, so success must replace it, a zero-length answer
        // included.
        writeFile(target(), "older firmware");
        EXPECT_EQ(download(QString::fromLatin1(c.path)), QString());
        EXPECT_EQ(readFile(target()), c.expected);
        // Only the target remains: the temporary file used during the download is gone.
        EXPECT_EQ(entries(), QStringList{"firmware.zip"});
    }
}

TEST_F(HttpDownloadTest, FailuresLeaveTheOlderFileAndNoTemporaryOne)
{
    const struct {
        const char* path;
        QString error;
    } cases[] = {
        {"/missing", HttpStatusErrorText(404)},
        // Curl sees the connection end before the announced length.
        {"/short", QStringLiteral("Transferred a partial file(18)")},
        {"/redirect-ftp", QStringLiteral("Redirect refused: ftp://127.0.0.1/firmware.zip")},
        {"/redirect-loop", QStringLiteral("Too many redirects")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // After each failure the older file must be unchanged and still the only entry.
        writeFile(target(), "older firmware");
        EXPECT_EQ(download(QString::fromLatin1(c.path)), c.error);
        EXPECT_EQ(readFile(target()), "older firmware");
        EXPECT_EQ(entries(), QStringList{"firmware.zip"});
    }
    // Without an older file nothing at all is left.
    QFile::remove(target());
    // With no older file a failed download leaves nothing, not even an empty target.
    EXPECT_FALSE(download(QStringLiteral("/short")).isEmpty());
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(HttpDownloadTest, ACancelMidwayEndsTheTransferAndKeepsTheOlderFile)
{
    writeFile(target(), "older firmware");
    qint64 seen = 0;
    // The callback records the latest count and raises the cancel flag at the first bytes
    // received.
    const QString error = download(QStringLiteral("/slow"), [&](qint64 received) {
        seen = received;
        if (received > 0)
            cancelled = true;
    });
    EXPECT_EQ(error, DownloadCancelledText);
    EXPECT_GT(seen, 0);
    // Progress stopped below this bound, so the transfer ended early rather than running to its
    // end.
    EXPECT_LT(seen, 10000000);
    EXPECT_EQ(readFile(target()), "older firmware");
    EXPECT_EQ(entries(), QStringList{"firmware.zip"});
}

TEST_F(HttpDownloadTest, AnUnreachableServerGivesCurlsTextAndCode)
{
    // Nothing answers on port 1 of the loopback address here, so curl fails to connect with its
    // code 7.
    HttpDownload job(QStringLiteral("http://127.0.0.1:1/firmware.zip"), target(), cancelled);
    job.Run();
    ASSERT_TRUE(job.Error());
    EXPECT_EQ(ExceptionText(job.Error()), QStringLiteral("Couldn't connect to server(7)"));
    EXPECT_TRUE(entries().isEmpty());
    // The librarian reads it in the chosen language; curl's text where the
    // language file has none for the code.
    try {
        // Rethrowing gives back the exception object that UserErrorText needs; the language key
        // carries the curl code, 7 here.
        std::rethrow_exception(job.Error());
    } catch (const std::exception& e) {
        LocalizedTexts russian;
        russian.Set(
            {{"HttpDownloadForm.Messages.CurlError7", QString::fromUtf8("Не удалось соединиться с сервером(%d)")}});
        EXPECT_EQ(UserErrorText(russian, e), QString::fromUtf8("Не удалось соединиться с сервером(7)"));
        // An empty LocalizedTexts has no text for the code, so curl's own text is shown.
        EXPECT_EQ(UserErrorText(LocalizedTexts(), e), QStringLiteral("Couldn't connect to server(7)"));
    }
}

TEST(HttpsDownload, AServerWhoseCertificateIsNotTrustedIsRefused)
{
    // Started with true, the server speaks HTTPS with a certificate curl rejects, its code 60.
    HttpTestServer server(true);
    ASSERT_TRUE(server.Running());
    QTemporaryDir folder;
    const std::atomic<bool> cancelled{false};
    HttpDownload job(server.Url(QStringLiteral("/file")), folder.filePath(QStringLiteral("firmware.zip")), cancelled);
    job.Run();
    ASSERT_TRUE(job.Error());
    EXPECT_EQ(ExceptionText(job.Error()), QStringLiteral("SSL peer certificate or SSH remote key was not OK(60)"));
    // AllEntries also counts folders: a refused download leaves nothing at all.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(HttpRedirect, OnlyAbsoluteHttpAddressesAreFollowed)
{
    const struct {
        const char* target;
        bool allowed;
    } cases[] = {
        {"https://www.example.org/fw.zip", true},
        {"http://mirror.example.org:8080/fw.zip", true},
        {"HTTPS://WWW.EXAMPLE.ORG/FW.ZIP", true},
        {"ftp://www.example.org/fw.zip", false},
        {"file:///etc/passwd", false},
        {"scp://host/fw.zip", false},
        {"/fw.zip", false},
        {"https:///fw.zip", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAllowedRedirect(QUrl(QString::fromLatin1(c.target))), c.allowed) << c.target;
}

TEST(HttpStatus, TextsNameTheCodeAndItsPhrase)
{
    EXPECT_EQ(HttpStatusErrorText(404),
              "HTTP Status Code 404\nThe server has not found anything matching the requested URI (Uniform Resource "
              "Identifier).");
    EXPECT_EQ(HttpStatusPhrase(503), "The service is temporarily overloaded.");
    // A code without a phrase gets a general text that includes the number.
    EXPECT_EQ(HttpStatusPhrase(306), "Unknown HTTP status code 306");
    EXPECT_EQ(DownloadProgressText("http://h/f", 10, 20), "Downloading \nhttp://h/f\n10 of 20 bytes");
    // A total of -1 stands for an unknown size, so the text drops its "of" part.
    EXPECT_EQ(DownloadProgressText("http://h/f", 10, -1), "Downloading \nhttp://h/f\n10 bytes");
}
