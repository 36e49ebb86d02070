#pragma once
// The POSIX file work that every part of the system shares: names in the
// native encoding, owned descriptors, files replaced or created so that no
// reader ever sees half of one, renames that never replace, and paths looked
// up without regard to case.
//
// Failures raise FileSystemError with the system's error code and a text
// "<what was tried>: <the system's text>".

#include "shared/base/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// A path as the kernel takes it, and back. Names on the disk are bytes, taken
// as UTF-8; a name that is no valid UTF-8 (a foreign code page) decodes to a
// text that names nothing, so it can be listed but not opened by name.
QByteArray NativePath(const QString& path);
QString PathFromNative(const char* native);

// What a failed file operation tried, so that the edge can tell the
// librarian in the chosen language (the message stays the log's text).
enum class FileAction { Other, Open, Read, Write, CreateFolder, Delete, Rename, Flush, Replace, Copy };

class FileSystemError : public ZelvorError
{
public:
    FileSystemError(int errorCode, const QString& message) : ZelvorError(message), FErrorCode(errorCode) {}
    FileSystemError(int errorCode, FileAction action, const QString& path, const QString& message)
        : ZelvorError(message), FErrorCode(errorCode), FAction(action), FPath(path)
    {
    }
    // A rename: Path is the old name, NewPath the one asked for.
    FileSystemError(int errorCode, const QString& path, const QString& newPath, const QString& message)
        : ZelvorError(message), FErrorCode(errorCode), FAction(FileAction::Rename), FPath(path), FNewPath(newPath)
    {
    }
    int ErrorCode() const noexcept { return FErrorCode; }
    FileAction Action() const noexcept { return FAction; }
    const QString& Path() const noexcept { return FPath; }
    const QString& NewPath() const noexcept { return FNewPath; }

private:
    int FErrorCode;
    FileAction FAction = FileAction::Other;
    QString FPath;
    QString FNewPath;
};

// Raises FileSystemError: Action + ": " + the system's text for ErrorCode.
[[noreturn]] void RaiseFileError(int errorCode, const QString& action);
// The same for one of the actions a librarian is told about: the message
// names the action and Path ("Cannot open \"<path>\": <the system's text>").
// ErrorCode 0: the reason is Reason (a library's own text) or unknown.
[[noreturn]] void RaiseFileError(int errorCode, FileAction action, const QString& path,
                                 const QString& reason = QString());
// The same with the log's text given whole: a step the action names only
// roughly ("Cannot seek in the source: ..." is a read the librarian is told).
[[noreturn]] void RaiseFileErrorAs(int errorCode, FileAction action, const QString& path, const QString& message);

// An open file descriptor, closed when the owner goes.
class FileHandle
{
public:
    FileHandle() noexcept = default;
    explicit FileHandle(int fd) noexcept : FFd(fd) {}
    ~FileHandle() { Close(); }
    FileHandle(FileHandle&& other) noexcept : FFd(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // O_CLOEXEC is always added. An invalid handle on failure, errno as the
    // call left it.
    static FileHandle Open(const QString& path, int flags, mode_t mode = 0666);

    int get() const noexcept { return FFd; }
    bool valid() const noexcept { return FFd >= 0; }
    int Release() noexcept;
    // The result of close(2): a write-back error of NFS or a card shows here.
    int Close() noexcept;
    // fsync(2): true when the file's data is on the device; errno on failure.
    bool Sync() const noexcept;

private:
    int FFd = -1;
};

// Whole-buffer reads and writes that go on after EINTR and short counts;
// false with errno set on failure.
bool ReadAll(int fd, QByteArray& bytes);
bool WriteAll(int fd, const QByteArray& bytes);

// Flushes a file or a folder to the device (a file system that cannot flush
// a folder is no error).
void SyncPath(const QString& path);

// Bytes for Target written to a new hidden file beside it and flushed; the
// file gets Target's name only on Replace or CreateNew, and is removed if
// neither happens. Without Permissions a file that replaces another keeps
// the other's mode, and a new one gets what the umask leaves, as any new file
// of the user; with them the file has exactly those bits from its first
// moment (0600 for files no other account may read).
class PendingFile
{
public:
    PendingFile(const QString& target, const QByteArray& bytes, std::optional<mode_t> permissions = {});
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const QString& TempPath() const noexcept { return FTemp; }

    // Renames the file over Target and flushes the folder; returns the status
    // of the new file after the rename.
    struct stat Replace();
    // The same, but a Target that exists is kept and EEXIST raised.
    struct stat CreateNew();

private:
    struct stat Finish();

    QString FTarget;
    QString FTemp;
    FileHandle FFile;
    bool FDone = false;
};

// A file for Target that its writer fills through TempPath (a new hidden
// file beside Target, as PendingFile makes it) or through Descriptor (open
// for writing at its start), without a flush of its own: many files written
// in a row are made durable together by PlaceUnflushedFiles, at about the
// cost of one flush. Removed if never placed; its mode is what the umask
// leaves.
class UnflushedFile
{
public:
    explicit UnflushedFile(const QString& target);
    ~UnflushedFile();
    UnflushedFile(const UnflushedFile&) = delete;
    UnflushedFile& operator=(const UnflushedFile&) = delete;

    const QString& Target() const noexcept { return FTarget; }
    const QString& TempPath() const noexcept { return FTemp; }
    // Stays owned by the file: a writer that wraps it must not close it.
    int Descriptor() const noexcept { return FFile.get(); }

    // The writer is done: the device starts writing the file now, while the
    // next files are written, so the flush that places them waits for less.
    // Only a hint; the flush is what counts.
    void StartWriteBack() const noexcept;

private:
    friend void PlaceUnflushedFiles(std::vector<std::unique_ptr<UnflushedFile>>& files);
    void Replace();

    QString FTarget;
    QString FTemp;
    FileHandle FFile;
    bool FDone = false;
};

// Flushes the file system that holds the files (syncfs), then renames each over its Target and
// flushes their folders once: after a crash a Target is either whole or as
// it was before. A failure raises; files not yet renamed are removed with
// their owners.
void PlaceUnflushedFiles(std::vector<std::unique_ptr<UnflushedFile>>& files);

// Replaces Target by Bytes; on any failure the old file stays whole.
void ReplaceFileAtomically(const QString& target, const QByteArray& bytes,
                           std::optional<mode_t> permissions = std::nullopt);
// Creates Target with Bytes, complete or not at all; an existing Target is
// kept and EEXIST raised.
void CreateFileAtomically(const QString& target, const QByteArray& bytes,
                          std::optional<mode_t> permissions = std::nullopt);

// Renames without ever replacing an existing entry. Where the file system
// refuses the no-replace rename, a hard link and an unlink do the same, and
// where it has no links either, a check and a rename.
void RenameNoReplace(const QString& from, const QString& to);
// Renames, replacing an existing file.
void RenameReplace(const QString& from, const QString& to);
// Removes a file; a missing file is no error.
void RemoveFileOrRaise(const QString& path);

// The names in a folder, "." and ".." left out, sorted without regard to case
// (names equal but for case in code order). False when it cannot be read,
// with the error in *Error.
bool ReadFolderNames(const QString& folder, QStringList& names, int* error = nullptr);
// Name order without regard to case, as listings and look-ups use it.
bool NameLessNoCase(const QString& a, const QString& b);

// The real name in Folder of the entry called Name, ignoring case (the exact
// name first when it exists, else the first in name order); empty when there
// is none. Name is one component: a "/" in it finds nothing.
QString ResolvePathCaseInsensitive(const QString& folder, const QString& name);

// The existing path of Relative (components split at "/" or "\") under
// Folder, every component found without regard to case, folders as well as
// the last name; empty when any component is missing. A "." component stays
// in the same folder; ".." finds nothing. Folder itself is taken as it is.
QString ResolveNoCase(const QString& folder, const QString& relative);
