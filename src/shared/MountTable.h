#pragma once
// The kernel's table of mounted file systems (/proc/self/mountinfo), read
// under a root folder that tests replace. Used to tell which volume a path
// lies on: the storage checks and the card routines (which block device, and
// so which USB port, a card's mount path belongs to).

#include <QList>
#include <QString>
#include <optional>

struct MountEntry
{
    int MountId = 0;
    int ParentId = 0;
    quint32 Major = 0; // device numbers of the mounted block device (0 for
    quint32 Minor = 0; // virtual file systems such as proc or tmpfs)
    QString Root;       // folder of the file system mounted here ("/" for the whole volume)
    QString MountPoint; // absolute path, escapes (\040 for a blank) decoded
    QString MountOptions;
    QString FsType;
    QString Source; // "/dev/sdb1", or a name such as "tmpfs"
    QString SuperOptions;

    // The mount, or the file system under it, is read-only.
    bool IsReadOnly() const;
};

class MountTable
{
public:
    // Parses the text of a mountinfo file; malformed lines are skipped.
    static MountTable Parse(const QString& text);
    // Reads root + "/proc/self/mountinfo" ("/" in production). An unreadable
    // file gives an empty table.
    static MountTable Load(const QString& root = QStringLiteral("/"));

    const QList<MountEntry>& Entries() const { return FEntries; }

    // The mount that holds Path: the deepest mount point that is Path or one
    // of its parent folders, the later mount winning over one it covers.
    // Path is taken as given (absolute, no symbolic links resolved).
    std::optional<MountEntry> FindMountFor(const QString& path) const;

    // Mounts of the whole volume of a block device (Root "/"), in table order.
    QList<MountEntry> MountsOfDevice(quint32 major, quint32 minor) const;

private:
    QList<MountEntry> FEntries;
};
