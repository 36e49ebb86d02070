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

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// An open descriptor that closes itself.
class Fd
{
public:
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return FFd; }
    bool ok() const { return FFd >= 0; }

private:
    int FFd;
};

QStringList splitPath(const QString& relative)
{
    QString r = relative;
    r.replace(u'\\', u'/');
    return r.split(u'/', Qt::SkipEmptyParts);
}

} // namespace

void RaiseFileError(int errorCode, const QString& action)
{
    throw ECardFileError(errorCode, action + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorCode)));
}

quint32 ReadFileAttributes(int fd, const struct stat& st, const QString& path)
{
    quint32 attrs = S_ISDIR(st.st_mode) ? FatAttr::Directory : 0;
    __u32 fat = 0;
    if (fd >= 0 && ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) {
        attrs |= fat & (FatAttr::ReadOnly | FatAttr::Hidden | FatAttr::System | FatAttr::Archive);
    } else {
        if (!(st.st_mode & S_IWUSR))
            attrs |= FatAttr::ReadOnly;
        const qsizetype slash = path.lastIndexOf(u'/');
        if (path.mid(slash + 1).startsWith(u'.'))
            attrs |= FatAttr::Hidden;
    }
    return attrs ? attrs : FatAttr::Normal;
}

quint32 ReadFileAttributes(const QString& path)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return 0;
    Fd fd(::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    return ReadFileAttributes(fd.get(), st, path);
}

bool WriteFileAttributes(const QString& path, quint32 attributes)
{
    const QByteArray name = native(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return false;
    const bool readOnly = attributes != FatAttr::Normal && (attributes & FatAttr::ReadOnly);
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (S_ISDIR(st.st_mode))
        mode |= S_IRUSR | S_IXUSR;
    bool ok = mode == (st.st_mode & 07777) || ::chmod(name.constData(), mode) == 0;

    // FAT keeps hidden, system and archive bits that no permission shows.
    // Changing the system bit needs a capability the user may not have; the
    // other bits are then set alone.
    Fd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    __u32 old = 0;
    if (fd.ok() && ::ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &old) == 0) {
        const __u32 keep = old & ~__u32(FatAttr::ReadOnly | FatAttr::Hidden | FatAttr::System | FatAttr::Archive);
        __u32 wanted = keep;
        if (attributes != FatAttr::Normal)
            wanted |= attributes & (FatAttr::ReadOnly | FatAttr::Hidden | FatAttr::System | FatAttr::Archive);
        if (::ioctl(fd.get(), FAT_IOCTL_SET_ATTRIBUTES, &wanted) != 0 && errno == EPERM) {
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
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return files;
}

QString ResolveNoCase(const QString& folder, const QString& relative)
{
    QString current = folder.endsWith(u'/') && folder.size() > 1 ? folder.chopped(1) : folder;
    const QStringList parts = splitPath(relative);
    if (parts.isEmpty())
        return QFileInfo::exists(current) ? current : QString();
    for (const QString& part : parts) {
        const QString name = ResolvePathCaseInsensitive(current, part);
        if (name.isEmpty())
            return {};
        current += u'/' + name;
    }
    return current;
}

void RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = native(from), b = native(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        RaiseFileError(errno, QStringLiteral("Cannot rename \"%1\" to \"%2\"").arg(from, to));
    // A file system without the flag: check, then rename.
    struct stat st;
    if (::lstat(b.constData(), &st) == 0)
        RaiseFileError(EEXIST, QStringLiteral("Cannot rename \"%1\" to \"%2\"").arg(from, to));
    if (::rename(a.constData(), b.constData()) != 0)
        RaiseFileError(errno, QStringLiteral("Cannot rename \"%1\" to \"%2\"").arg(from, to));
}

void RenameReplace(const QString& from, const QString& to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        RaiseFileError(errno, QStringLiteral("Cannot rename \"%1\" to \"%2\"").arg(from, to));
}

void RemoveFileOrRaise(const QString& path)
{
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        RaiseFileError(errno, QStringLiteral("Cannot delete \"%1\"").arg(path));
}

void SyncPath(const QString& path)
{
    Fd fd(::open(native(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        RaiseFileError(errno, QStringLiteral("Cannot open \"%1\"").arg(path));
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        RaiseFileError(errno, QStringLiteral("Cannot flush \"%1\"").arg(path));
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QString temp = path + QStringLiteral(".zlvtmp");
    {
        Fd fd(::open(native(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd.ok())
            RaiseFileError(errno, QStringLiteral("Cannot create \"%1\"").arg(temp));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int err = errno;
                ::unlink(native(temp).constData());
                RaiseFileError(err, QStringLiteral("Cannot write \"%1\"").arg(temp));
            }
            done += n;
        }
        if (::fsync(fd.get()) != 0) {
            const int err = errno;
            ::unlink(native(temp).constData());
            RaiseFileError(err, QStringLiteral("Cannot flush \"%1\"").arg(temp));
        }
    }
    try {
        RenameReplace(temp, path);
    } catch (...) {
        ::unlink(native(temp).constData());
        throw;
    }
    SyncPath(QFileInfo(path).absolutePath());
}

namespace {

// The short name of one entry of a folder, through the FAT driver's
// directory reading that returns both names; empty where there is none.
QString shortNameOf(const QString& folder, const QString& longName)
{
    Fd fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok())
        return {};
    struct __fat_dirent entries[2];
    for (;;) {
        std::memset(entries, 0, sizeof entries);
        const int r = ::ioctl(fd.get(), VFAT_IOCTL_READDIR_BOTH, entries);
        if (r <= 0 || entries[0].d_reclen == 0)
            return {};
        const char* longPart = entries[1].d_reclen ? entries[1].d_name : entries[0].d_name;
        if (QString::compare(QFile::decodeName(longPart), longName, Qt::CaseInsensitive) == 0)
            return QFile::decodeName(entries[0].d_name);
    }
}

} // namespace

QString ShortRelativePath(const QString& root, const QString& relative)
{
    QString folder = root;
    QStringList out;
    for (const QString& part : splitPath(relative)) {
        const QString shortName = shortNameOf(folder, part);
        out.append(shortName.isEmpty() ? part : shortName);
        folder += u'/' + part;
    }
    return out.join(u'\\');
}
