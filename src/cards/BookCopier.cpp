#include "cards/BookCopier.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/LogUtils.h"
#include "shared/lang/MessageText.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr qint64 WriteBehindLag = 16 << 20;

// One chunk after the other: copied inside the kernel where the file systems
// allow it (nothing passes through this process), else read and written
// through a buffer.
class ChunkCopier
{
public:
    ChunkCopier(int in, int out, qint64 chunk) : FIn(in), FOut(out), FChunk(chunk) {}

    // Bytes copied, 0 at the end, -errno on failure.
    qint64 next()
    {
        for (;;) {
            if (FInKernel) {
                const ssize_t n = ::copy_file_range(FIn, nullptr, FOut, nullptr, size_t(FChunk), 0);
                if (n >= 0) {
                    FAny = FAny || n > 0;
                    return n;
                }
                if (errno == EINTR)
                    continue;
                if (!FAny && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                    FInKernel = false;
                    continue;
                }
                return -errno;
            }
            if (!FBuffer)
                FBuffer.reset(new char[size_t(FChunk)]);
            const ssize_t n = ::read(FIn, FBuffer.get(), size_t(FChunk));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return -errno;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(FOut, FBuffer.get() + done, size_t(n - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return -errno;
                }
                done += w;
            }
            return n;
        }
    }

private:
    int FIn, FOut;
    qint64 FChunk;
    bool FInKernel = true;
    bool FAny = false;
    std::unique_ptr<char[]> FBuffer;
};

QString extOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.mid(dot) : QString();
}

} // namespace

CopyCancelled::CopyCancelled(const QString& message) : CardFileError(ECANCELED, message) {}

void CopyBookFile(const QString& Source, const QString& Target, const CopyCallbacks& Callbacks, qint64 ChunkSize,
                  bool Flush)
{
    const QString action = QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(Source, Target);
    const FileHandle in = FileHandle::Open(Source, O_RDONLY);
    if (!in.valid())
        RaiseFileError(errno, action);
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        RaiseFileError(errno, action);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    FileHandle out = FileHandle::Open(Target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!out.valid())
        RaiseFileError(errno, action);
    // From here on a failure must not leave half a file behind.
    auto fail = [&](int error) {
        out.Close();
        ::unlink(NativePath(Target).constData());
        if (error == ECANCELED)
            throw CopyCancelled(action + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ECANCELED)));
        RaiseFileError(error, action);
    };

    CopyProgress progress{Source, Target, qint64(st.st_size), 0, 0};
    if (Callbacks.OnProgress)
        Callbacks.OnProgress(progress);

    const qint64 chunk = qMax<qint64>(ChunkSize, 4096);
    ChunkCopier copier(in.get(), out.get(), chunk);
    for (;;) {
        if (Callbacks.IsCancelled && Callbacks.IsCancelled())
            fail(ECANCELED);
        const qint64 n = copier.next();
        if (n < 0)
            fail(int(-n));
        if (n == 0)
            break;
        // Write-behind: the device gets each chunk at once, and the copy
        // waits for the chunk WriteBehindLag bytes back. Without it a book
        // would go into memory in a second, the progress would stand at 100%
        // while a slow card takes minutes to be flushed, and cancelling
        // would not be possible then.
        ::sync_file_range(out.get(), progress.FileCopied, n, SYNC_FILE_RANGE_WRITE);
        if (progress.FileCopied >= WriteBehindLag)
            ::sync_file_range(out.get(), progress.FileCopied - WriteBehindLag, n,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        progress.FileCopied += n;
        progress.Delta = n;
        if (Callbacks.OnProgress)
            Callbacks.OnProgress(progress);
    }

    if (Flush && !out.Sync())
        fail(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times); // FAT keeps the time in 2-second steps; not worth failing a book for
    if (out.Close() != 0)
        fail(errno);
}

// ---------------------------------------------------------------- CardBookWriter

CardBookWriter::CardBookWriter(const CardLayout& layout, const LocalizedTexts& texts, CopyCallbacks callbacks)
    : FLayout(layout), FTexts(texts), FCallbacks(std::move(callbacks))
{
}

CardBookWriter::~CardBookWriter()
{
    if (FNumber > 0 && !FFinished)
        Abort();
}

QString CardBookWriter::FolderPath() const
{
    return FNumber > 0 ? FLayout.BookFolderPath(FNumber) : QString();
}

QString CardBookWriter::PlayListPath() const
{
    return FNumber > 0 ? FLayout.BookPlayListPath(FNumber) : QString();
}

int CardBookWriter::Begin(const QString& caption)
{
    // mkdir is the claim: a number another writer took a moment ago fails
    // with EEXIST and the next free one is tried. The card root itself is
    // never created: a missing mount point must not become a folder on the
    // computer's own disk.
    for (;;) {
        const int n = FLayout.FindFreeBookNumber();
        if (n == 0) {
            // A card with all 999 numbers taken has no room for another book.
            WriteLog(QStringLiteral("No free book number on %1 for %2").arg(FLayout.CardRoot(), caption));
            throw EExtraInfoException(QStringLiteral("CardBookWriter.Begin"),
                                      MessageText(FTexts, QStringLiteral("NotEnoughSpaceText"),
                                                  QString::fromUtf8("На карте недостаточно места для этой книги")));
        }
        const QString folder = FLayout.BookFolderPath(n);
        if (::mkdir(NativePath(folder).constData(), 0755) == 0) {
            FNumber = n;
            FFinished = false;
            FEntries.clear();
            FUnflushed.clear();
            return n;
        }
        if (errno != EEXIST)
            RaiseFileError(errno, QStringLiteral("Cannot create the folder \"%1\"").arg(folder));
    }
}

void CardBookWriter::CopyFiles(const QStringList& files)
{
    const QString folder = FolderPath();
    const QString name = CardLayout::BookFolderName(FNumber);
    for (const QString& source : files) {
        const int index = int(FEntries.size()) + 1;
        const QString ext = extOf(source);
        const QString target = folder + u'/' + CardLayout::AudioFileName(index, ext);
        CopyBookFile(source, target, FCallbacks, DefaultCopyChunkSize, false);
        FUnflushed.append(target);
        FEntries.append(CardLayout::BookEntry(name, index, ext));
    }
}

void CardBookWriter::FlushFiles()
{
    // One flush of the card's file system writes every file of the book and
    // waits for the device, far quicker than one flush per file, each of
    // which waits for the device on its own. Where it fails, each file is
    // flushed by itself.
    bool synced = FUnflushed.isEmpty();
    if (!synced) {
        const FileHandle folder = FileHandle::Open(FolderPath(), O_RDONLY | O_DIRECTORY);
        synced = folder.valid() && ::syncfs(folder.get()) == 0;
    }
    if (!synced)
        for (const QString& file : std::as_const(FUnflushed))
            SyncPath(file);
    FUnflushed.clear();
    SyncPath(FolderPath());
}

void CardBookWriter::WritePlayList(const PlaylistTags& tags)
{
    FlushFiles();
    ReplaceFileAtomically(PlayListPath(), EncodeBookPlayList(tags, FEntries));
}

void CardBookWriter::CopyPreview(const QString& previewFile)
{
    CopyBookFile(previewFile, FolderPath() + u'/' + QFileInfo(previewFile).fileName(), FCallbacks, DefaultCopyChunkSize,
                 false);
    FUnflushed.append(FolderPath() + u'/' + QFileInfo(previewFile).fileName());
}

void CardBookWriter::Finish()
{
    const QString folder = FolderPath();
    CardLayout::SetFileAttributesTree(folder, QStringLiteral("*.*"), true, FatAttr::Normal);
    WriteFileAttributes(folder, FatAttr::Normal);
    FlushFiles();
    SyncPath(FLayout.CardRoot());
    FFinished = true;
}

void CardBookWriter::Abort() noexcept
{
    if (FNumber <= 0)
        return;
    const QString playList = PlayListPath();
    ::unlink(NativePath(playList).constData());
    CardLayout::DeleteFolder(FolderPath());
    try {
        SyncPath(FLayout.CardRoot());
    } catch (const std::exception&) {
    }
    FNumber = 0;
    FEntries.clear();
    FUnflushed.clear();
}

int WriteBookToCard(const CardLayout& layout, const LocalizedTexts& texts, const QStringList& files,
                    const PlaylistTags& tags, const QString& previewFile, const CopyCallbacks& callbacks,
                    const std::function<void(int bookNumber)>& beforeFinish, const QString& caption)
{
    CardBookWriter writer(layout, texts, callbacks);
    const int number = writer.Begin(caption);
    writer.CopyFiles(files);
    writer.WritePlayList(tags);
    if (!previewFile.isEmpty())
        writer.CopyPreview(previewFile);
    if (beforeFinish)
        beforeFinish(number);
    writer.Finish();
    return number;
}
