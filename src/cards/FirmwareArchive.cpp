#include "cards/FirmwareArchive.h"

#include "shared/base/ArchiveExtract.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace
{

// A firmware is a few megabytes. The caps keep a damaged or hostile archive
// (a "zip bomb" from a spoofed download) from filling the settings folder.
ArchiveOptions FirmwareOptions()
{
    ArchiveOptions options;
    options.MaxEntryBytes = 64LL << 20;
    options.MaxTotalBytes = 256LL << 20;
    options.MaxEntries = 4096;
    // The maker's packer writes names in the DOS code page.
    options.NameCharset = "CP866";
    return options;
}

// Stored folders are dropped: the file's own name, "a/b/c.bin" -> "c.bin".
QString LastPart(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Every regular file of the archive into Folder, under its own name. The
// archive is unpacked, checked entry by entry, into a folder beside it first.
// A card compares names without regard to case, so a later "A.BIN" replaces
// an earlier "a.bin" here as it would there.
void ExtractFlat(const QString& archivePath, const QString& folder)
{
    QTemporaryDir unpacked(folder + QStringLiteral("-unpacked-XXXXXX"));
    if (!unpacked.isValid())
        RaiseFileError(EIO, unpacked.errorString());
    for (const QString& path : ExtractArchive(archivePath, unpacked.path(), FirmwareOptions())) {
        const QString source = unpacked.path() + u'/' + path;
        if (QFileInfo(source).isDir())
            continue;
        const QString fileName = LastPart(path);
        const QString existing = ResolvePathCaseInsensitive(folder, fileName);
        if (!existing.isEmpty())
            RemoveFileOrRaise(folder + u'/' + existing);
        RenameNoReplace(source, folder + u'/' + fileName);
        SyncPath(folder + u'/' + fileName);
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
        RaiseFileError(errno, FileAction::Replace, target);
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
            RaiseFileError(errno, FileAction::CreateFolder, parent);
        // Beside the target, on its file system, so that the swap is a rename.
        QTemporaryDir fresh(parent + QStringLiteral("/.") + QFileInfo(target).fileName() + QStringLiteral("-XXXXXX"));
        if (!fresh.isValid())
            RaiseFileError(EIO, fresh.errorString());
        ExtractFlat(archivePath, fresh.path());
        SwapIn(fresh.path(), target);
        SyncPath(parent);
    } catch (const std::exception& e) {
        throw FirmwareArchiveError(shown, ExceptionText(e));
    }
}
