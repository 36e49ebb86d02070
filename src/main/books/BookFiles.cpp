#include "main/books/BookFiles.h"

#include "cards/BookCopier.h"
#include "cards/CardLayout.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/base/WideFileUtils.h"
#include "shared/catalogue/CatalogueEdits.h"

#include <cerrno>
#include <memory>
#include <vector>

#include <unistd.h>

namespace
{

// Enough for the folders that earlier deletions could not remove.
constexpr int AsideAttempts = 100;

bool lstatPath(const QString& path, struct stat& st)
{
    return ::lstat(NativePath(path).constData(), &st) == 0;
}

// Renames the book folder to the first free aside name; returns that path.
QString renameAside(const QString& bookFolder, const QString& storageFolder, int id)
{
    for (int attempt = 0;; ++attempt) {
        const QString aside = storageFolder + AsideFolderName(id, attempt);
        try {
            RenameNoReplace(bookFolder, aside);
            return aside;
        } catch (const FileSystemError& e) {
            if (e.ErrorCode() != EEXIST || attempt + 1 >= AsideAttempts)
                throw;
        }
    }
}

// Removes the folder renamed aside; the system's text when it stays.
QString removeAside(const QString& aside)
{
    struct stat st;
    if (!lstatPath(aside, st))
        return {};
    // A book folder that is a link to a folder elsewhere loses the link; the
    // folder it points to belongs to someone else.
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        if (::unlink(NativePath(aside).constData()) == 0)
            return {};
        return qt_error_string(errno);
    }
    errno = 0;
    if (CardLayout::DeleteFolder(aside))
        return {};
    const int error = errno ? errno : EIO;
    return qt_error_string(error);
}

} // namespace

QString AsideFolderName(int id, int attempt)
{
    QString name = QStringLiteral(".deleted-%1").arg(id);
    if (attempt > 0)
        name += QStringLiteral("-%1").arg(attempt);
    return name;
}

BookDeletion DeleteBookFiles(int id, const QString& folder, const QString& playListExt)
{
    const QString bookFolder = folder + QString::number(id);
    struct stat st;
    const bool hasFolder = lstatPath(bookFolder, st);
    const QString aside = hasFolder ? renameAside(bookFolder, folder, id) : QString();
    try {
        DeleteBookByID(id, folder);
    } catch (...) {
        if (hasFolder)
            RenameNoReplace(aside, bookFolder);
        throw;
    }
    BookDeletion result;
    if (hasFolder) {
        result.Error = removeAside(aside);
        if (!result.Error.isEmpty())
            result.LeftAside = aside;
    }
    RemoveFileW(bookFolder + playListExt);
    return result;
}

void StoreBookPreview(const QString& source, const QString& bookFolder)
{
    const QString target = ExcludeTrailingBackslashW(bookFolder) + u'/' + BookPreviewFileName;
    std::vector<std::unique_ptr<UnflushedFile>> files;
    files.push_back(std::make_unique<UnflushedFile>(target));
    CopyBookFile(source, files.front()->TempPath(), {}, DefaultCopyChunkSize, false);
    PlaceUnflushedFiles(files);
}
