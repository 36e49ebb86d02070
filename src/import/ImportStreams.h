#pragma once
// The byte work of an import task: the progress arithmetic the window's bar
// follows, the stream copy, the copy of an MP3 file from its first frame, the
// target written under a temporary name, and where a resumed task's numbering
// goes on. Nothing here touches the queue; every call runs in the engine's
// worker thread.

#include <QIODevice>
#include <QString>

#include <functional>

// Bytes done of the current file. It may raise EAbort to stop the work.
using StreamProgress = std::function<void(qint64 FileBytesDone)>;

// A task's 100 % and the bytes done so far. Reports carry the bytes done of
// the current file; a report of 0 begins a new file. The two counts are 64-bit
// because books of several gigabytes are common.
class ImportProgress
{
public:
    ImportProgress(qint64 taskSize = 0, qint64 doneBytes = 0) : FTaskSize(taskSize), FDoneBytes(doneBytes) {}

    void Report(qint64 fileBytesDone);
    // The current file is recorded as written: its bytes stay counted.
    void EndFile() { FLast = 0; }
    // The current file was cut short and is written again when the task
    // resumes: its bytes are taken back, so they are not counted twice.
    void DropFile();
    // Files counted since DoneBytes was Done are written again when the task
    // resumes: the count goes back there.
    void Rewind(qint64 done)
    {
        FDoneBytes = done;
        FLast = 0;
    }

    qint64 TaskSize() const { return FTaskSize; }
    qint64 DoneBytes() const { return FDoneBytes; }

private:
    qint64 FTaskSize;
    qint64 FDoneBytes;
    qint64 FLast = 0;
};

// The largest block one stream copy holds in memory.
constexpr qint64 CopyStreamBlockSize = 61440;

// Copies Count bytes from Source's position to Target; Count 0 copies the
// whole source from its start. Reports Target's position once before the first
// block and after every block. A source that ends early or a failed write
// raises ZelvorError.
void CopyStreamPart(QIODevice& source, QIODevice& target, qint64 count, const StreamProgress& progress = {});

// The largest block the kernel copies in one call. Each call costs about as
// much as a block of CopyStreamBlockSize, and a stop is still seen within a
// few milliseconds on a local disk.
constexpr qint64 KernelCopyBlockSize = 1024 * 1024;

// Writes into the file open for writing as Target, from its offset on
// (which moves on), everything of the MP3 file Source from its first MPEG
// frame on (a leading ID3v2 block and other bytes before it are dropped).
// The kernel copies the bytes without a pass through this process where the
// two file systems allow it, in blocks of at most KernelCopyBlockSize;
// elsewhere CopyStreamPart copies them. Reports as CopyStreamPart does.
// Raises "Invalid MP3 file!" when no frame is found within the search limit.
// Returns the bytes written.
qint64 CopyFromFirstFrame(const QString& source, int target, const StreamProgress& progress = {});

// Makes Target through Write, which fills the file named by its argument: a
// hidden file beside Target. The file is flushed to the device and renamed over
// Target only when Write returns, so a crash or an exception never leaves a
// half file under Target's name (the hidden file goes with the exception).
void WriteTargetFile(const QString& target, const std::function<void(const QString& tempPath)>& write);

// The running number of a target, 1 for ".../0001.mp3" (exactly four digits
// before the extension; "/" and "\\" both end a folder); 0 for any other name.
int RunningNumberOf(const QString& target);

// The running number the next target follows: how many of "0001", "0002", ...
// the lines of a written-files list name (file names without extension,
// folders and "\" or "/" ignored), counted from 1 up to the first gap. An
// empty list gives 0.
int NextFileNumber(const QString& doneFileList);
