#pragma once
// A real FTP server for a test: ftp_server.py (pyftpdlib) in a child process
// on 127.0.0.1 with a port of its own, serving a folder the test fills. It
// serves the user "reader" with the password "secret"; the options break
// transfers, add names to listings or slow the data down (see the script).
// The child is killed when the object goes.

#include "import/ftp/FtpServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class FtpTestServer
{
public:
    explicit FtpTestServer(const QStringList& options = {})
    {
        FProcess.setProgram(QStringLiteral("/usr/bin/python3"));
        FProcess.setArguments(QStringList{QStringLiteral(ZLV_SOURCE_DIR "/tests/import/ftp/ftp_server.py"), Root()} +
                              options);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start();
        const QDeadlineTimer deadline(30000);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired() && FProcess.state() != QProcess::NotRunning) {
            FProcess.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            out += FProcess.readAllStandardOutput();
        }
        if (out.startsWith("PORT "))
            FPort = out.mid(5).trimmed().toInt();
        EXPECT_GT(FPort, 0) << "the FTP server did not start: " << FProcess.readAllStandardError().toStdString();
    }
    ~FtpTestServer()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }

    QString Root() const { return FRoot.path(); }
    int Port() const { return FPort; }

    // A server record for this server, with the library in Folder.
    TFtpServerData Server(const QString& folder = QStringLiteral("lib")) const
    {
        TFtpServerData data;
        data.Name = QStringLiteral("Test");
        data.Host = QStringLiteral("127.0.0.1");
        data.Port = FPort;
        data.UserName = QStringLiteral("reader");
        data.Password = QStringLiteral("secret");
        data.Folder = folder;
        return data;
    }

private:
    QTemporaryDir FRoot;
    QProcess FProcess;
    int FPort = 0;
};
