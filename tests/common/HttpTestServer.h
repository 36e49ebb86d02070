#pragma once
// The local HTTP server of the download tests (http_test_server.py beside
// this file) on 127.0.0.1 and a port the system picks; stopped when the
// owner goes. See the script for the paths it serves.

#include <QByteArray>
#include <QProcess>
#include <QString>

class HttpTestServer
{
public:
    HttpTestServer()
    {
        // Debian's own interpreter: the tests run where another python3 may
        // come first on PATH.
        FProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(ZLV_SOURCE_DIR "/tests/common/http_test_server.py")});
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
    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path); }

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
    QProcess FProcess;
    int FPort = 0;
};
