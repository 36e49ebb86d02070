#include "shared/base/SystemInfo.h"

#include "shared/base/DelphiFormat.h"

#include <QFile>
#include <QList>
#include <QSysInfo>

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

QString OperatingSystemText(const QString& name, const QString& release)
{
    // A name made from the kernel itself ("Linux 6.1.0-18-amd64", where the
    // distribution says nothing) already holds the release.
    if (release.isEmpty() || name.contains(release))
        return name;
    return DelphiFormat(QStringLiteral("%s (Build %s)"), {name, release});
}

QString ReadOperatingSystemText()
{
    // The kernel's own build text ("#1 SMP PREEMPT_DYNAMIC ...") says
    // nothing to a person and is left out.
    return OperatingSystemText(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}
