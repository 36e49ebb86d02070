#include "shared/base/LogUtils.h"

#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Orders the lines of this process's threads; other processes are kept apart
// by O_APPEND alone.
QMutex logMutex;

QString processLogFileName()
{
    QString exe = QCoreApplication::applicationFilePath();
    QString base = exe.isEmpty() ? QStringLiteral("Zelvor") : QFileInfo(exe).completeBaseName();
    return base + QStringLiteral(".log");
}
} // namespace

QString GetLogFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return IncludeTrailingPathDelimiter(state) + QStringLiteral("Varnholt/Zelvor/");
}

ProgramLog::ProgramLog(const QString& fileName)
    : FFileName(fileName), FTimeStamped(fileName.compare(QLatin1String("ZlvImport.log"), Qt::CaseInsensitive) == 0)
{
}

QString ProgramLog::FilePath() const
{
    return GetLogFolder() + FFileName;
}

ProgramLog ProcessLog()
{
    return ProgramLog(processLogFileName());
}

QString GetLogFilePath()
{
    return ProcessLog().FilePath();
}

bool WriteLog(const QString& text)
{
    return ProcessLog().Write(text);
}

bool ProgramLog::Write(const QString& text) const
{
    const QString path = FilePath();
    QByteArray line =
        FTimeStamped
            ? (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + text).toUtf8()
            : text.toUtf8();
    line.append('\n');

    QMutexLocker lock(&logMutex);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const FileHandle file = FileHandle::Open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    // O_APPEND with one write per line: lines of other threads and programs
    // land before or after this one, never inside it.
    return file.valid() && WriteAll(file.get(), line);
}
