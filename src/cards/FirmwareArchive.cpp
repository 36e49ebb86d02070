#include "cards/FirmwareArchive.h"

#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/Playlist.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>

namespace
{

// A firmware is a few megabytes. The caps keep a damaged or hostile archive
// (a "zip bomb" from a spoofed download) from filling the settings folder.
constexpr qint64 MaxFileBytes = 64LL << 20;
constexpr qint64 MaxTotalBytes = 256LL << 20;
constexpr int MaxEntries = 4096;
constexpr size_t ReadBlockBytes = 64 * 1024;

struct ArchiveDeleter {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

// The reason of one failure; UnpackFirmware turns it into the shown error.
struct Refused {
    QString Reason;
};

[[noreturn]] void Refuse(const QString& reason)
{
    throw Refused{reason};
}

QString LibraryError(archive* a, const QString& what)
{
    const char* text = archive_error_string(a);
    return what + QStringLiteral(": ") + (text ? QString::fromUtf8(text) : QStringLiteral("unknown error"));
}

// The entry's name as stored: libarchive gives it as UTF-8, converted from
// CP866 when the archive had no Unicode flag for it.
QString EntryName(archive_entry* entry)
{
    const char* utf8 = archive_entry_pathname_utf8(entry);
    if (!utf8)
        Refuse(QStringLiteral("An entry's name cannot be read"));
    return QString::fromUtf8(utf8);
}

// Stored folders are dropped: the file's own name, "a\b/c.bin" -> "c.bin".
QString LastPart(const QString& name)
{
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.mid(slash + 1);
}

void CheckEntry(archive_entry* entry, const QString& name)
{
    if (!IsSafeRelativePath(name))
        Refuse(QStringLiteral("The entry \"%1\" points outside the folder").arg(name));
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        Refuse(QStringLiteral("The entry \"%1\" is a link").arg(name));
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        Refuse(QStringLiteral("The entry \"%1\" is not a regular file").arg(name));
}

// Writes the entry's data to Target, counting every byte against the caps
// (the sizes in an archive's headers may lie).
void WriteEntry(archive* a, const QString& name, const QString& target, qint64& total)
{
    FileHandle file = FileHandle::Open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!file.valid())
        RaiseFileError(errno, QStringLiteral("Cannot create \"%1\"").arg(target));
    QByteArray block(ReadBlockBytes, Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        const la_ssize_t read = archive_read_data(a, block.data(), size_t(block.size()));
        if (read < 0)
            Refuse(LibraryError(a, QStringLiteral("Cannot read \"%1\"").arg(name)));
        if (read == 0)
            break;
        written += read;
        total += read;
        if (written > MaxFileBytes || total > MaxTotalBytes)
            Refuse(QStringLiteral("The entry \"%1\" is larger than a firmware can be").arg(name));
        if (!WriteAll(file.get(), QByteArray::fromRawData(block.constData(), qsizetype(read))))
            RaiseFileError(errno, QStringLiteral("Cannot write \"%1\"").arg(target));
    }
    if (!file.Sync() || file.Close() != 0)
        RaiseFileError(errno, QStringLiteral("Cannot write \"%1\"").arg(target));
}

// Every regular file of the archive into Folder, under its own name. A card
// compares names without regard to case, so a later "A.BIN" replaces an
// earlier "a.bin" here as it would there.
void ExtractFlat(const QString& archivePath, const QString& folder)
{
    ArchivePtr a(archive_read_new());
    if (!a)
        Refuse(QStringLiteral("Out of memory"));
    archive_read_support_format_zip(a.get());
    if (archive_read_set_options(a.get(), "hdrcharset=CP866") != ARCHIVE_OK)
        Refuse(LibraryError(a.get(), QStringLiteral("Cannot read names as CP866")));
    if (archive_read_open_filename(a.get(), NativePath(archivePath).constData(), ReadBlockBytes) != ARCHIVE_OK)
        Refuse(LibraryError(a.get(), QStringLiteral("Cannot open \"%1\"").arg(archivePath)));
    qint64 total = 0;
    int entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            Refuse(LibraryError(a.get(), QStringLiteral("Cannot read \"%1\"").arg(archivePath)));
        if (++entries > MaxEntries)
            Refuse(QStringLiteral("The archive holds more entries than a firmware can"));
        const QString name = EntryName(entry);
        CheckEntry(entry, name);
        if (archive_entry_filetype(entry) == AE_IFDIR)
            continue;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > MaxFileBytes)
            Refuse(QStringLiteral("The entry \"%1\" is larger than a firmware can be").arg(name));
        const QString fileName = LastPart(name);
        if (fileName.isEmpty() || fileName == QStringLiteral("."))
            Refuse(QStringLiteral("The entry \"%1\" has no file name").arg(name));
        const QString existing = ResolvePathCaseInsensitive(folder, fileName);
        if (!existing.isEmpty())
            RemoveFileOrRaise(folder + u'/' + existing);
        WriteEntry(a.get(), name, folder + u'/' + fileName, total);
    }
    SyncPath(folder);
}

// Puts Fresh in Target's place in one step where the file system can swap
// two folders; Fresh then holds the old content, which its owner removes.
void SwapIn(const QString& fresh, const QString& target)
{
    const QByteArray from = NativePath(fresh), to = NativePath(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return;
    if (errno == ENOENT && !QFileInfo::exists(target)) {
        RenameNoReplace(fresh, target);
        return;
    }
    if (errno != EINVAL && errno != ENOSYS)
        RaiseFileError(errno, QStringLiteral("Cannot replace \"%1\"").arg(target));
    // No swap on this file system: the old folder steps aside first.
    const QString old = fresh + QStringLiteral(".old");
    RenameNoReplace(target, old);
    RenameNoReplace(fresh, target);
    RenameNoReplace(old, fresh);
}

} // namespace

FirmwareArchiveError::FirmwareArchiveError(const QString& shownText, const QString& reason)
    : EExtraInfoException(QStringLiteral("ArcOnError"), shownText), FReason(reason)
{
}

void UnpackFirmware(const QString& archivePath, const QString& firmwareFilesFolder, const LocalizedTexts& texts)
{
    const QString target = ExcludeTrailingPathDelimiter(firmwareFilesFolder);
    const QString shown = texts.TextOr(QStringLiteral("CantUnpackFile"), QStringLiteral("Cannot unpack the file"));
    try {
        const QString parent = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(parent))
            RaiseFileError(errno, QStringLiteral("Cannot create \"%1\"").arg(parent));
        // Beside the target, on its file system, so that the swap is a rename.
        QTemporaryDir fresh(parent + QStringLiteral("/.") + QFileInfo(target).fileName() + QStringLiteral("-XXXXXX"));
        if (!fresh.isValid())
            RaiseFileError(EIO, fresh.errorString());
        ExtractFlat(archivePath, fresh.path());
        SwapIn(fresh.path(), target);
        SyncPath(parent);
    } catch (const Refused& r) {
        throw FirmwareArchiveError(shown, r.Reason);
    } catch (const std::exception& e) {
        throw FirmwareArchiveError(shown, ExceptionText(e));
    }
}
