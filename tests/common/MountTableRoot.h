#pragma once
// A mount table of the test's own under a root that the test gives to the
// code it checks (a program context's SystemRoot, MountTable::Load), so that
// no test depends on how the machine it runs on is mounted (a chroot or a
// container shows tables without "/"). The default is a single ext4 root: a
// folder below /media, /mnt or /run/media then has no volume of its own.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class MountTableRoot
{
public:
    explicit MountTableRoot(const QString& lines = QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"))
    {
        Write(lines);
    }
    MountTableRoot(const MountTableRoot&) = delete;
    MountTableRoot& operator=(const MountTableRoot&) = delete;

    // The folder that stands for "/" when the table is read.
    QString Root() const { return FDir.path(); }

    // Replaces the table's lines (mountinfo format).
    void Write(const QString& lines) const
    {
        QDir().mkpath(FDir.path() + QStringLiteral("/proc/self"));
        QFile file(FDir.path() + QStringLiteral("/proc/self/mountinfo"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(lines.toUtf8());
    }

private:
    QTemporaryDir FDir;
};
