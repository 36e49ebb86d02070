#include "shared/base/SystemInfo.h"

#include "shared/base/DelphiFormat.h"

#include <QFile>
#include <QList>
#include <QSysInfo>

#include <sys/utsname.h>

QString ProgramVersionText()
{
    return DelphiFormat(QStringLiteral("%u.%u.%u.%u"),
                        {ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR, ZLV_VERSION_RELEASE, ZLV_VERSION_BUILD});
}

std::optional<quint64> MemAvailableKB(const QByteArray& meminfo)
{
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> fields = line.mid(13).simplified().split(' ');
        bool ok = false;
        const quint64 value = fields.value(0).toULongLong(&ok);
        // The kernel writes "kB"; a line in any other unit is not trusted.
        if (!ok || (fields.size() > 1 && fields.at(1) != "kB"))
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<quint64> ReadMemAvailableKB()
{
    // /proc files report size 0: read until the end, not by size.
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return MemAvailableKB(file.readAll());
}

QString OperatingSystemText(const QString& name, const QString& release, const QString& build)
{
    if (!build.isEmpty())
        return DelphiFormat(QStringLiteral("%s (Build %s: %s)"), {name, release, build});
    return DelphiFormat(QStringLiteral("%s (Build %s)"), {name, release});
}

QString ReadOperatingSystemText()
{
    utsname names{};
    QString build;
    if (uname(&names) == 0)
        build = QString::fromLocal8Bit(names.version);
    return OperatingSystemText(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(), build);
}
