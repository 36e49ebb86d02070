/*
 * Does the byte work of an import task. ImportProgress keeps a running total from per-file
 * reports, and CopyStreamPart copies through a bounded buffer. CopyFromFirstFrame copies an MP3
 * file from its first frame by kernel copy, falling back to CopyStreamPart. WriteTargetFile writes
 * a temporary file, syncs it and replaces the target. RunningNumberOf and NextFileNumber derive
 * the numbering from target names. Failures are raised as file errors naming the file concerned.
 */
#include "import/ImportStreams.h"

#include "cards/CardLayout.h"
#include "cards/LameReencoder.h"
#include "shared/base/FileSystem.h"
#include "shared/base/WideFileUtils.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

// FLast holds what the current file has already added. Reports of 0, 4000 and 10000 add 0, 4000
// and 6000, and a later 0 starts the next file without subtracting anything.
void ImportProgress::Report(qint64 fileBytesDone)
{
    if (fileBytesDone == 0)
        FLast = 0;
    FDoneBytes += fileBytesDone - FLast;
    FLast = fileBytesDone;
}

void ImportProgress::DropFile()
{
    // Takes back exactly what the current file added. After reports up to 10000, DoneBytes falls
    // by 10000.
    FDoneBytes -= FLast;
    FLast = 0;
}

namespace
{

QString FileNameOf(const QIODevice& device)
{
    // A device that is not a file, such as a buffer, has no name and gives an empty string.
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

// A failed read of Source is a read of its file; a failed write of a target
// without a name (a descriptor) is told as the copy of Source.
[[noreturn]] void RaiseReadError(const QIODevice& source, const QString& message)
{
    RaiseFileErrorAs(0, FileAction::Read, FileNameOf(source), message);
}

[[noreturn]] void RaiseWriteError(const QIODevice& source, const QIODevice& target, const QString& message)
{
    const QString name = FileNameOf(target);
    // A target opened from a bare descriptor has no name, so the error names the source's copy
    // instead.
    if (name.isEmpty())
        RaiseFileErrorAs(0, FileAction::Copy, FileNameOf(source), message);
    RaiseFileErrorAs(0, FileAction::Write, name, message);
}

} // namespace

void CopyStreamPart(QIODevice& source, QIODevice& target, qint64 count, const StreamProgress& progress)
{
    // Count 0 means the whole source from its start. An empty source then copies nothing but still
    // gives one progress report.
    if (count == 0) {
        if (!source.seek(0))
            RaiseReadError(source, QStringLiteral("Cannot seek in the source: %1").arg(source.errorString()));
        count = source.size();
    }
    // The buffer is at least 1 byte and at most CopyStreamBlockSize. A count of 1000 allocates
    // 1000 bytes, and 200000 allocates 61440.
    std::vector<char> buffer(size_t(std::clamp<qint64>(count, 1, CopyStreamBlockSize)));
    if (progress)
        progress(target.pos());
    while (count > 0) {
        const qint64 want = std::min<qint64>(count, qint64(buffer.size()));
        const qint64 got = source.read(buffer.data(), want);
        // A read of 0 bytes while count is still positive means the source ended before the
        // requested bytes.
        if (got <= 0)
            RaiseReadError(source, QStringLiteral("Cannot read the source: %1")
                                       .arg(got < 0 ? source.errorString() : QStringLiteral("it ends early")));
        // A short write counts as a failure, the same as an error.
        if (target.write(buffer.data(), got) != got)
            RaiseWriteError(source, target, QStringLiteral("Cannot write the target: %1").arg(target.errorString()));
        count -= got;
        if (progress)
            progress(target.pos());
    }
}

namespace
{

// The source opened and placed at its first frame; the bytes from there on.
qint64 OpenAtFirstFrame(QFile& in)
{
    if (!in.open(QIODevice::ReadOnly))
        RaiseFileError(0, FileAction::Open, in.fileName(), in.errorString());
    // The same frame search as the re-encoders', so a book is copied exactly
    // when it would re-encode.
    const FirstMp3Frame frame = SeekFirstMp3Frame(in);
    // Bytes before the frame offset are never read. The return value is the length from the frame
    // to the end.
    if (!in.seek(frame.Offset))
        RaiseReadError(in, QStringLiteral("Cannot seek in the source: %1").arg(in.errorString()));
    return in.size() - frame.Offset;
}

} // namespace

qint64 CopyFromFirstFrame(const QString& source, int target, const StreamProgress& progress)
{
    QFile in(source);
    qint64 count = OpenAtFirstFrame(in);
    // A source with nothing after its first frame writes nothing and reports nothing.
    if (count <= 0)
        return 0;
    // The target's current offset is the base for every progress position reported below.
    const off_t start = ::lseek(target, 0, SEEK_CUR);
    if (start < 0) {
        const int error = errno;
        RaiseFileErrorAs(error, FileAction::Copy, source,
                         QStringLiteral("Cannot write the target: ") + QString::fromLocal8Bit(std::strerror(error)));
    }
    // copy_file_range advances this explicit offset, not the QFile's position. The fallback
    // therefore seeks the QFile to it first.
    loff_t from = in.pos();
    qint64 done = 0;
    if (progress)
        progress(start);
    while (count > 0) {
        // With a null target offset, the kernel writes at the descriptor's own offset and moves it
        // on.
        const ssize_t n =
            ::copy_file_range(in.handle(), &from, target, nullptr, size_t(std::min(count, KernelCopyBlockSize)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Falls back only when no byte has been copied yet and the error means the kernel cannot
        // do this copy. Any later error is raised below.
        if (n < 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // Two file systems the kernel cannot copy between: through a
            // buffer of ours, as any other copy.
            QFile out;
            if (!in.seek(from))
                RaiseReadError(in, QStringLiteral("Cannot seek in the source: %1").arg(in.errorString()));
            // Wraps the caller's descriptor without taking ownership, so the target stays open
            // after this QFile is gone.
            if (!out.open(target, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
                RaiseWriteError(in, out, QStringLiteral("Cannot write the target: %1").arg(out.errorString()));
            // The start is reported already.
            bool first = true;
            // CopyStreamPart reports once before its first block. That first report is dropped
            // because start was reported already.
            CopyStreamPart(in, out, count, [&](qint64 at) {
                if (!std::exchange(first, false) && progress)
                    progress(at);
            });
            // Pushes the QFile's buffered bytes to the descriptor before the caller uses it again.
            if (!out.flush())
                RaiseWriteError(in, out, QStringLiteral("Cannot write the target: %1").arg(out.errorString()));
            return count;
        }
        if (n < 0)
            RaiseFileError(errno, FileAction::Copy, source);
        // A return of 0 with bytes still expected means the source is shorter than its size said.
        if (n == 0)
            RaiseReadError(in, QStringLiteral("Cannot read the source: it ends early"));
        count -= n;
        done += n;
        if (progress)
            progress(start + done);
    }
    return done;
}

void WriteTargetFile(const QString& target, const std::function<void(const QString& tempPath)>& write)
{
    PendingFile pending(target, QByteArray());
    write(pending.TempPath());
    // The writer closed its handle; flush through one of ours.
    const FileHandle written = FileHandle::Open(pending.TempPath(), O_RDONLY);
    if (!written.valid() || !written.Sync())
        RaiseFileError(errno, FileAction::Flush, target);
    pending.Replace();
}

int RunningNumberOf(const QString& target)
{
    const QString name = ExtractFileNameW(target);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot < 0 ? name : name.left(dot);
    bool ok = false;
    const int number = stem.toInt(&ok);
    // Accepted only when the stem is exactly the name AudioFileName gives for that number. A stem
    // that parses to the same number but is spelled differently gives 0, and so does a number of 0
    // or below.
    return ok && number > 0 && stem == CardLayout::AudioFileName(number, QString()) ? number : 0;
}

int NextFileNumber(const QString& doneFileList)
{
    QSet<int> numbers;
    // Lines that are not running-numbered insert 0, which never affects the count because it
    // starts at 1.
    for (const QString& line : SplitPlayListLines(doneFileList))
        numbers.insert(RunningNumberOf(line));
    int n = 0;
    // Counts up to the first gap. Lines naming 0001, 0002 and 0004 give 2.
    while (numbers.contains(n + 1))
        ++n;
    return n;
}
