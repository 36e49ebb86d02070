#include "shared/devices/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The kernel escapes blank, tab, line feed and backslash in paths as "\ooo";
// the result is the path's bytes, which are UTF-8 on our desktops.
QByteArray decodeEscapes(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
            isOctal(text[i + 3])) {
            out.append(char(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            i += 3;
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

QString decodePath(const QByteArray& text)
{
    return QString::fromUtf8(decodeEscapes(text));
}

QString normalizedMountPoint(const QString& path)
{
    QString clean = QDir::cleanPath(path);
    return clean.isEmpty() ? QStringLiteral("/") : clean;
}

QString withoutTrailingSlash(const QString& root)
{
    QString result = root;
    while (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

} // namespace

QString DecodeMountInfoPath(const QString& text)
{
    return decodePath(text.toUtf8());
}

bool MountEntry::IsReadOnly() const
{
    return mountOptions.split(QLatin1Char(',')).contains(QStringLiteral("ro"));
}

bool MountEntry::IsOptical() const
{
    if (fsType == QLatin1String("iso9660"))
        return true;
    return source.startsWith(QLatin1String("/dev/sr")) || source.startsWith(QLatin1String("/dev/scd")) ||
           source.startsWith(QLatin1String("/dev/cdrom"));
}

MountTable MountTable::Parse(const QString& text)
{
    MountTable table;
    const QByteArray bytes = text.toUtf8();
    for (const QByteArray& line : bytes.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        // id, parent, device, root, mount point, options, optional fields..., "-", type, source[, super options]
        const qsizetype dash = fields.indexOf("-", 6);
        if (fields.size() < 6 || dash < 0 || dash + 2 >= fields.size())
            continue;
        bool okId = false;
        bool okParent = false;
        MountEntry entry;
        entry.mountId = fields[0].toInt(&okId);
        entry.parentId = fields[1].toInt(&okParent);
        if (!okId || !okParent || !fields[4].startsWith('/'))
            continue;
        entry.device = QString::fromLatin1(fields[2]);
        entry.root = decodePath(fields[3]);
        entry.mountPoint = normalizedMountPoint(decodePath(fields[4]));
        entry.mountOptions = QString::fromUtf8(fields[5]);
        entry.fsType = decodePath(fields[dash + 1]);
        entry.source = decodePath(fields[dash + 2]);
        if (dash + 3 < fields.size())
            entry.superOptions = QString::fromUtf8(fields[dash + 3]);
        table.FEntries.push_back(std::move(entry));
    }
    return table;
}

MountTable MountTable::Load(const QString& root)
{
    QFile file(withoutTrailingSlash(root) + QStringLiteral("/proc/self/mountinfo"));
    // mountinfo reports size 0: read to the end rather than by size.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Parse(QString::fromUtf8(file.readAll()));
}

const MountEntry* MountTable::FindMountFor(const QString& path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return nullptr;
    const QString clean = QDir::cleanPath(path);
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : FEntries) {
        // ">=" lets a later mount on the same point win: it is the one on top.
        if (IsPathAtOrBelow(clean, entry.mountPoint) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = &entry;
    }
    return best;
}

bool IsPathAtOrBelow(const QString& path, const QString& parent)
{
    if (parent == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == parent || (path.startsWith(parent) && path.at(parent.size()) == QLatin1Char('/'));
}

const QStringList& RemovableMountRoots()
{
    static const QStringList roots = {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
    return roots;
}

QString NearestExistingFolder(const QString& path, QString* rest)
{
    if (rest)
        rest->clear();
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    QString current = QDir::cleanPath(path);
    QString below;
    while (current != QLatin1String("/") && !QFileInfo(current).isDir()) {
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        const QString name = current.mid(slash + 1);
        below = below.isEmpty() ? name : name + QLatin1Char('/') + below;
        current = slash == 0 ? QStringLiteral("/") : current.left(slash);
    }
    if (rest)
        *rest = below;
    const QString canonical = QFileInfo(current).canonicalFilePath();
    return canonical.isEmpty() ? current : canonical;
}

FolderVolume ClassifyFolderVolume(const MountTable& table, const QString& existingFolder, const QString& restBelow)
{
    if (!existingFolder.startsWith(QLatin1Char('/')))
        return FolderVolume::fvNoPath;
    const QString full =
        QDir::cleanPath(restBelow.isEmpty() ? existingFolder : existingFolder + QLatin1Char('/') + restBelow);
    const MountEntry* mount = table.FindMountFor(existingFolder);
    // No entry covers the folder: a chroot or a container whose table lacks
    // "/", or a table that could not be read. Nothing then says a volume is
    // missing, and an existing parent is all the old drive test asked for.
    if (!mount)
        return FolderVolume::fvUsable;
    if (mount->IsOptical())
        return FolderVolume::fvOptical;
    for (const QString& removable : RemovableMountRoots()) {
        if (full == removable || !IsPathAtOrBelow(full, removable))
            continue;
        // Below /media and the like, a folder belongs on a volume mounted at
        // the root or below it (a share is often mounted on /mnt itself). When
        // the nearest existing folder is held by a file system mounted above
        // the root, that volume is missing: creating the folder would quietly
        // fill the system disk, and the books would vanish behind the volume
        // once it is mounted again.
        if (!IsPathAtOrBelow(mount->mountPoint, removable))
            return FolderVolume::fvNotMounted;
        break;
    }
    return FolderVolume::fvUsable;
}

FolderVolume TestFolderVolume(const QString& folder)
{
    return TestFolderVolume(folder, MountTable::Load());
}

FolderVolume TestFolderVolume(const QString& folder, const MountTable& table)
{
    QString rest;
    const QString existing = NearestExistingFolder(folder, &rest);
    if (existing.isEmpty())
        return FolderVolume::fvNoPath;
    return ClassifyFolderVolume(table, existing, rest);
}
