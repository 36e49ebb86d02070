#pragma once
// The local HTTP server of the download tests (http_test_server.py beside
// this file) on 127.0.0.1 and a port the system picks; stopped when the
// owner goes. See the script for the paths it serves. With Tls it speaks
// HTTPS with a self-signed certificate made for the run, which no client
// that checks certificates accepts.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class HttpTestServer
{
public:
    explicit HttpTestServer(bool tls = false) : FScheme(tls ? "https" : "http")
    {
        QStringList arguments{QStringLiteral(ZLV_SOURCE_DIR "/tests/common/http_test_server.py")};
        if (tls) {
            const QString cert = FKeys.filePath(QStringLiteral("cert.pem"));
            const QString key = FKeys.filePath(QStringLiteral("key.pem"));
            if (QProcess::execute(QStringLiteral("openssl"),
                                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                   "/CN=127.0.0.1", "-keyout", key, "-out", cert}) != 0)
                return;
            arguments << cert << key;
        }
        // Debian's own interpreter: the tests run where another python3 may
        // come first on PATH.
        FProcess.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (FProcess.waitForStarted(10000) && FProcess.waitForReadyRead(10000))
            FPort = QString::fromLatin1(FProcess.readLine().trimmed()).toInt();
    }
    ~HttpTestServer()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool Running() const { return FPort > 0; }
    QString Url(const QString& path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(FScheme).arg(FPort).arg(path);
    }

    // What /file and /chunked serve: Size bytes of i % 251.
    static QByteArray Body(int size)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % 251);
        return bytes;
    }
    static constexpr int FileSize = 100000;

private:
    QString FScheme;
    QTemporaryDir FKeys;
    QProcess FProcess;
    int FPort = 0;
};
