#include "shared/base/LogUtils.h"

#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
QMutex logMutex;
QString logFileName;

QString defaultLogFileName()
{
    QString exe = QCoreApplication::applicationFilePath();
    QString base = exe.isEmpty() ? QStringLiteral("Zelvor") : QFileInfo(exe).completeBaseName();
    return base + QStringLiteral(".log");
}
} // namespace

void SetLogFileName(const QString& fileName)
{
    QMutexLocker lock(&logMutex);
    logFileName = fileName;
}

QString GetLogFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return IncludeTrailingPathDelimiter(state) + QStringLiteral("Varnholt/Zelvor/");
}

QString GetLogFilePath()
{
    QString name;
    {
        QMutexLocker lock(&logMutex);
        name = logFileName;
    }
    if (name.isEmpty())
        name = defaultLogFileName();
    return GetLogFolder() + name;
}

bool WriteLog(const QString& text)
{
    const QString path = GetLogFilePath();
    QByteArray line = text.toUtf8();
    line.append('\n');

    QMutexLocker lock(&logMutex);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const FileHandle file = FileHandle::Open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    // O_APPEND with one write per line: lines of other threads and programs
    // land before or after this one, never inside it.
    return file.valid() && WriteAll(file.get(), line);
}
