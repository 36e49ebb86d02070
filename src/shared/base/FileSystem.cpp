#include "shared/base/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

QByteArray NativePath(const QString& path)
{
    return QFile::encodeName(path);
}

QString PathFromNative(const char* native)
{
    return QFile::decodeName(native);
}

void RaiseFileError(int errorCode, const QString& action)
{
    throw FileSystemError(errorCode, action + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorCode)));
}

void RaiseFileError(int errorCode, FileAction action, const QString& path, const QString& reason)
{
    QString tried;
    switch (action) {
    case FileAction::Open:
        tried = QStringLiteral("Cannot open \"%1\"");
        break;
    case FileAction::Read:
        tried = QStringLiteral("Cannot read \"%1\"");
        break;
    case FileAction::Copy:
        tried = QStringLiteral("Cannot copy \"%1\"");
        break;
    case FileAction::Write:
        tried = QStringLiteral("Cannot write \"%1\"");
        break;
    case FileAction::CreateFolder:
        tried = QStringLiteral("Cannot create the folder \"%1\"");
        break;
    case FileAction::Delete:
        tried = QStringLiteral("Cannot delete \"%1\"");
        break;
    case FileAction::Flush:
        tried = QStringLiteral("Cannot flush \"%1\"");
        break;
    case FileAction::Replace:
        tried = QStringLiteral("Cannot replace \"%1\"");
        break;
    case FileAction::Rename: // RaiseRenameError names both paths
    case FileAction::Other:
        tried = QStringLiteral("Cannot use \"%1\"");
        break;
    }
    const QString why = errorCode ? QString::fromLocal8Bit(std::strerror(errorCode)) : reason;
    throw FileSystemError(errorCode, action, path,
                          tried.arg(path) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

void RaiseFileErrorAs(int errorCode, FileAction action, const QString& path, const QString& message)
{
    throw FileSystemError(errorCode, action, path, message);
}

namespace
{

[[noreturn]] void RaiseRenameError(int errorCode, const QString& from, const QString& to)
{
    throw FileSystemError(errorCode, from, to,
                          QStringLiteral("Cannot rename \"%1\" to \"%2\": %3")
                              .arg(from, to, QString::fromLocal8Bit(std::strerror(errorCode))));
}

// A step of writing Path that the librarian is told about as its write;
// Tried says the step for the log.
[[noreturn]] void RaiseWriteStepError(int errorCode, const QString& path, const QString& tried)
{
    RaiseFileErrorAs(errorCode, FileAction::Write, path,
                     tried.arg(path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorCode)));
}

} // namespace

// ---------------------------------------------------------------- descriptors

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        FFd = other.Release();
    }
    return *this;
}

FileHandle FileHandle::Open(const QString& path, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::open(NativePath(path).constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return FileHandle(fd);
}

int FileHandle::Release() noexcept
{
    const int fd = FFd;
    FFd = -1;
    return fd;
}

int FileHandle::Close() noexcept
{
    if (FFd < 0)
        return 0;
    const int saved = errno;
    const int r = ::close(FFd);
    FFd = -1;
    if (r == 0)
        errno = saved;
    return r;
}

bool FileHandle::Sync() const noexcept
{
    int r;
    do
        r = ::fsync(FFd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool ReadAll(int fd, QByteArray& bytes)
{
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, n);
    }
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void SyncPath(const QString& path)
{
    const FileHandle fd = FileHandle::Open(path, O_RDONLY);
    if (!fd.valid())
        RaiseFileError(errno, FileAction::Open, path);
    if (!fd.Sync() && errno != EINVAL)
        RaiseFileError(errno, FileAction::Flush, path);
}

// ---------------------------------------------------------------- whole files

namespace
{

QString FolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

void Unlink(const QString& path) noexcept
{
    const int saved = errno;
    ::unlink(NativePath(path).constData());
    errno = saved;
}

// Hidden and beside the target: the rename stays inside one file system,
// and listings of the folder (a card's books, a storage's files) never show
// the half-written file. Temp gets the new file's name.
FileHandle CreateHiddenBeside(const QString& target, mode_t createMode, QString& temp)
{
    const QFileInfo info(target);
    const QString prefix = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.');
    FileHandle file;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temp = prefix + QString::number(QRandomGenerator::global()->generate(), 36);
        file = FileHandle::Open(temp, O_WRONLY | O_CREAT | O_EXCL, createMode);
        if (!file.valid() && errno != EEXIST)
            break;
    }
    if (!file.valid()) {
        const int error = errno;
        temp.clear();
        RaiseFileError(error, FileAction::Write, target);
    }
    return file;
}

} // namespace

PendingFile::PendingFile(const QString& target, const QByteArray& bytes, std::optional<mode_t> permissions)
    : FTarget(target)
{
    // A file system that keeps no modes (a share, FAT with fixed masks) may
    // refuse to set the old file's mode again; only asked bits must be set.
    const bool mustSetMode = permissions.has_value();
    if (!permissions) {
        struct stat old {
        };
        if (::stat(NativePath(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
            permissions = old.st_mode & 07777;
    }
    // open() leaves out what the umask forbids, so the file never has more
    // than the asked bits; fchmod() below sets them exactly.
    const mode_t createMode = permissions ? *permissions & 0777 : 0666;
    FFile = CreateHiddenBeside(target, createMode, FTemp);
    try {
        if (!WriteAll(FFile.get(), bytes))
            RaiseFileError(errno, FileAction::Write, target);
        if (permissions && ::fchmod(FFile.get(), *permissions & 07777) != 0 && mustSetMode)
            RaiseWriteStepError(errno, target, QStringLiteral("Cannot set the permissions of \"%1\""));
        if (!FFile.Sync())
            RaiseFileError(errno, FileAction::Flush, target);
    } catch (...) {
        Unlink(FTemp); // no destructor runs for a constructor that throws
        throw;
    }
}

PendingFile::~PendingFile()
{
    if (!FDone && !FTemp.isEmpty())
        Unlink(FTemp);
}

struct stat PendingFile::Replace()
{
    if (::rename(NativePath(FTemp).constData(), NativePath(FTarget).constData()) != 0)
        RaiseFileError(errno, FileAction::Replace, FTarget);
    return Finish();
}

struct stat PendingFile::CreateNew()
{
    RenameNoReplace(FTemp, FTarget);
    return Finish();
}

struct stat PendingFile::Finish()
{
    FDone = true;
    struct stat st {
    };
    if (::fstat(FFile.get(), &st) != 0)
        RaiseWriteStepError(errno, FTarget, QStringLiteral("Cannot read the status of \"%1\""));
    // Until the folder is flushed, a power loss may bring back the old name.
    SyncPath(FolderOf(FTarget));
    return st;
}

void ReplaceFileAtomically(const QString& target, const QByteArray& bytes, std::optional<mode_t> permissions)
{
    PendingFile(target, bytes, permissions).Replace();
}

void CreateFileAtomically(const QString& target, const QByteArray& bytes, std::optional<mode_t> permissions)
{
    PendingFile(target, bytes, permissions).CreateNew();
}

UnflushedFile::UnflushedFile(const QString& target) : FTarget(target)
{
    FFile = CreateHiddenBeside(target, 0666, FTemp);
}

UnflushedFile::~UnflushedFile()
{
    if (!FDone && !FTemp.isEmpty())
        Unlink(FTemp);
}

void UnflushedFile::StartWriteBack() const noexcept
{
    // Pages already on their way are skipped: calling it again is cheap.
    ::sync_file_range(FFile.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void UnflushedFile::Replace()
{
    if (::rename(NativePath(FTemp).constData(), NativePath(FTarget).constData()) != 0)
        RaiseFileError(errno, FileAction::Replace, FTarget);
    FDone = true;
}

void PlaceUnflushedFiles(std::vector<std::unique_ptr<UnflushedFile>>& files)
{
    if (files.empty())
        return;
    // One flush of the whole file system: measured on ext4 with 200 files it
    // took 1.0 s where an fdatasync of each file, all started first, took
    // 1.7 s (each wait commits the journal again).
    for (const auto& file : files)
        file->StartWriteBack();
    if (::syncfs(files.front()->FFile.get()) != 0)
        RaiseFileError(errno, FileAction::Flush, files.front()->Target());
    QStringList folders;
    for (const auto& file : files) {
        file->Replace();
        const QString folder = FolderOf(file->Target());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // Until the folders are flushed, a power loss may lose the new names.
    for (const QString& folder : folders)
        SyncPath(folder);
}

// ---------------------------------------------------------------- renames

void RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = NativePath(from), b = NativePath(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        RaiseRenameError(errno, from, to);
    // The file system refuses the flag: link() fails on an existing name just
    // as well, and the unlink then drops the old name.
    if (::link(a.constData(), b.constData()) == 0) {
        Unlink(from);
        return;
    }
    const int error = errno;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS)
        RaiseRenameError(error, from, to);
    // No hard links either (FAT, some shares): check, then rename.
    struct stat st;
    if (::lstat(b.constData(), &st) == 0)
        RaiseRenameError(EEXIST, from, to);
    if (::rename(a.constData(), b.constData()) != 0)
        RaiseRenameError(errno, from, to);
}

void RenameReplace(const QString& from, const QString& to)
{
    if (::rename(NativePath(from).constData(), NativePath(to).constData()) != 0)
        RaiseRenameError(errno, from, to);
}

void RemoveFileOrRaise(const QString& path)
{
    if (::unlink(NativePath(path).constData()) != 0 && errno != ENOENT)
        RaiseFileError(errno, FileAction::Delete, path);
}

// ---------------------------------------------------------------- look-ups

bool NameLessNoCase(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

bool ReadFolderNames(const QString& folder, QStringList& names, int* error)
{
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, Closer> dir(
        ::opendir(NativePath(folder.isEmpty() ? QStringLiteral(".") : folder).constData()));
    if (!dir) {
        if (error)
            *error = errno;
        return false;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.append(PathFromNative(e->d_name));
    }
    std::sort(names.begin(), names.end(), NameLessNoCase);
    return true;
}

namespace
{

QString JoinName(const QString& folder, const QString& name)
{
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

QString ResolvePathCaseInsensitive(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    QString dir = folder;
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    auto reachable = [&dir](const QString& entry) {
        struct stat st;
        return ::lstat(NativePath(JoinName(dir, entry)).constData(), &st) == 0;
    };
    if (reachable(name))
        return name;
    QStringList names;
    if (!ReadFolderNames(dir, names))
        return {};
    // A name that is no valid UTF-8 decodes to a text that names nothing on
    // the disk: it is passed over rather than handed out as a path that
    // cannot be opened.
    for (const QString& candidate : std::as_const(names))
        if (QString::compare(candidate, name, Qt::CaseInsensitive) == 0 && reachable(candidate))
            return candidate;
    return {};
}

QString ResolveNoCase(const QString& folder, const QString& relative)
{
    QString current = folder.endsWith(u'/') && folder.size() > 1 ? folder.chopped(1) : folder;
    QString r = relative;
    r.replace(u'\\', u'/');
    const QStringList parts = r.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QFileInfo::exists(current) ? current : QString();
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue; // foreign playlists write ".\a.mp3"
        const QString name = ResolvePathCaseInsensitive(current, part);
        if (name.isEmpty())
            return {};
        current = JoinName(current, name);
    }
    return current;
}
