/*
 * Reads and writes FAT attributes of card files through the Linux FAT driver's ioctls, falling
 * back to POSIX permissions and dot-names where those calls fail. Folder listings go through the
 * wide-path find and list utilities. Long path components are mapped to the short names the FAT
 * driver reports. The attribute reader and writer handle the same four bits (read-only, hidden,
 * system, archive) and treat Normal as none set.
 */
#include "cards/CardFiles.h"

#include "shared/base/WideFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Accepts both separators and drops empty parts, so "A\B//c" gives A, B and c.
QStringList splitPath(const QString& relative)
{
    QString r = relative;
    r.replace(u'\\', u'/');
    return r.split(u'/', Qt::SkipEmptyParts);
}

} // namespace

quint32 ReadFileAttributes(int fd, const struct stat& st, const QString& path)
{
    quint32 attrs = S_ISDIR(st.st_mode) ? FatAttr::Directory : 0;
    __u32 fat = 0;
    // A negative fd from a failed open, or a file system without the FAT ioctl, makes this fail;
    // the attributes are then derived from the mode and the name.
    if (fd >= 0 && ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) {
        attrs |= fat & (FatAttr::ReadOnly | FatAttr::Hidden | FatAttr::System | FatAttr::Archive);
    } else {
        if (!(st.st_mode & S_IWUSR))
            attrs |= FatAttr::ReadOnly;
        // Without a slash, lastIndexOf gives -1, so mid(0) takes the whole path as the name.
        const qsizetype slash = path.lastIndexOf(u'/');
        if (path.mid(slash + 1).startsWith(u'.'))
            attrs |= FatAttr::Hidden;
    }
    // Normal stands for no bit set, so an existing file never reports 0; 0 is reserved for a
    // missing file.
    return attrs ? attrs : FatAttr::Normal;
}

quint32 ReadFileAttributes(const QString& path)
{
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0)
        return 0;
    // The open may fail, e.g. without read permission; the fd overload then uses its fallback.
    const FileHandle fd = FileHandle::Open(path, O_RDONLY | O_NONBLOCK);
    return ReadFileAttributes(fd.get(), st, path);
}

bool WriteFileAttributes(const QString& path, quint32 attributes)
{
    const QByteArray name = NativePath(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return false;
    // Normal clears everything, even if other bits are passed with it.
    const bool readOnly = attributes != FatAttr::Normal && (attributes & FatAttr::ReadOnly);
    mode_t mode = st.st_mode & 07777;
    // Only permission bits are kept; clearing read-only restores only the owner's write bit, while
    // setting it removes write for everyone.
    mode = readOnly ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    // A folder keeps owner read and search, so it stays listable even when marked read-only.
    if (S_ISDIR(st.st_mode))
        mode |= S_IRUSR | S_IXUSR;
    // chmod is skipped when the mode would not change.
    bool ok = mode == (st.st_mode & 07777) || ::chmod(name.constData(), mode) == 0;

    // FAT keeps hidden, system and archive bits that no permission shows.
    // Changing the system bit needs a capability the user may not have; the
    // other bits are then set alone.
    const FileHandle fd = FileHandle::Open(path, O_RDONLY | O_NONBLOCK);
    __u32 old = 0;
    if (fd.valid() && ::ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &old) == 0) {
        // Bits outside the four, such as Directory, are carried over from the old value unchanged.
        const __u32 keep = old & ~__u32(FatAttr::ReadOnly | FatAttr::Hidden | FatAttr::System | FatAttr::Archive);
        __u32 wanted = keep;
        if (attributes != FatAttr::Normal)
            wanted |= attributes & (FatAttr::ReadOnly | FatAttr::Hidden | FatAttr::System | FatAttr::Archive);
        if (::ioctl(fd.get(), FAT_IOCTL_SET_ATTRIBUTES, &wanted) != 0 && errno == EPERM) {
            // On EPERM the system bit is put back to its old value and the rest retried; the
            // result is also false if chmod failed.
            wanted = (wanted & ~__u32(FatAttr::System)) | (old & FatAttr::System);
            ok = ::ioctl(fd.get(), FAT_IOCTL_SET_ATTRIBUTES, &wanted) == 0 && ok;
        }
    }
    return ok;
}

QStringList ListFolderNoCase(const QString& folder, const QString& mask, EntryKind kind)
{
    // Hidden entries are not asked for, so they are skipped; the listing
    // comes sorted by name without regard to case.
    const int attr = faReadOnly | faSysFile | faArchive | (kind == EntryKind::Files ? 0 : faDirectory);
    QStringList names;
    TSearchRecW rec;
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    for (int r = FindFirstW(base + mask, attr, rec); r == 0; r = FindNextW(rec)) {
        const bool isFolder = rec.Attr & faDirectory;
        // In Folders mode, symbolic links to folders are skipped as well as files.
        if (kind == EntryKind::Folders && (!isFolder || (rec.Attr & faSymLink)))
            continue;
        names.append(rec.Name);
    }
    FindCloseW(rec);
    return names;
}

QStringList ListFilesTreeNoCase(const QString& folder, const QString& mask)
{
    QStringList files;
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    ListFilesW(base + mask, faReadOnly | faSysFile | faArchive, files, {}, {}, lfFullNames | lfRecursive, arAny);
    // Sorted afterwards with NameLessNoCase, so the order ignores case.
    std::sort(files.begin(), files.end(), NameLessNoCase);
    return files;
}

namespace {

// The short name of one entry of a folder, through the FAT driver's
// directory reading that returns both names; empty where there is none.
QString shortNameOf(const QString& folder, const QString& longName)
{
    const FileHandle fd = FileHandle::Open(folder, O_RDONLY | O_DIRECTORY);
    if (!fd.valid())
        return {};
    // VFAT_IOCTL_READDIR_BOTH fills two entries per call: the short name in the first, and the
    // long name in the second, whose d_reclen is 0 when there is no long name.
    struct __fat_dirent entries[2];
    for (;;) {
        std::memset(entries, 0, sizeof entries);
        const int r = ::ioctl(fd.get(), VFAT_IOCTL_READDIR_BOTH, entries);
        // The end of the folder or a failed call ends the search with no short name.
        if (r <= 0 || entries[0].d_reclen == 0)
            return {};
        const char* longPart = entries[1].d_reclen ? entries[1].d_name : entries[0].d_name;
        if (QString::compare(PathFromNative(longPart), longName, Qt::CaseInsensitive) == 0)
            return PathFromNative(entries[0].d_name);
    }
}

} // namespace

QString ShortRelativePath(const QString& root, const QString& relative)
{
    QString folder = root;
    QStringList out;
    // Each component's short name is looked up in the folder built from the long names so far; a
    // component without a short name keeps its long name.
    for (const QString& part : splitPath(relative)) {
        const QString shortName = shortNameOf(folder, part);
        out.append(shortName.isEmpty() ? part : shortName);
        folder += u'/' + part;
    }
    return out.join(u'\\');
}
