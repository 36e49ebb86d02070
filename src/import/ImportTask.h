#pragma once
// One task as the engine's worker runs it: the queue row it read, the settings
// it took, its progress, and what the two branches (ExportBranch, ImportBranch)
// tell the engine back. A branch runs in the worker thread only.

#include "import/ImportStreams.h"
#include "import/QueueDatabase.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

class LocalizedTexts;
class ProgramContext;

// The settings a run works with, read once in the GUI thread when the engine
// is made, so the worker never touches the settings object.
struct ImportEngineSettings {
    QString QueueDatabasePath;
    QString TempImportFolder; // the settings folder's "TempImport/"
    QString PlayListFileExt = QStringLiteral(".m3u");
    int Reencoder = 0; // 0 LAME, 1 GOGO
    // Copied files are made durable and recorded in batches of at most so
    // many files and bytes: one flush and one queue transaction for each
    // batch instead of for each file. Each flush and transaction waits for
    // the disk several times, so most books go in one or two batches; a
    // crash costs at most one batch copied again. Each file of a batch keeps
    // its descriptor open until the batch is placed, which bounds the count.
    int BatchFiles = 256;
    qint64 BatchBytes = 256 * 1024 * 1024;
    // The processor cores that set how many files are re-encoded at once
    // (about one for two cores); 0: as many as the machine has.
    unsigned Cores = 0;
};

// The settings as the program has them now: the queue database of this
// computer, "TempImport/" of the settings folder, and the playlist extension
// and re-encoder of the settings object. GUI thread only.
ImportEngineSettings CurrentImportEngineSettings(ProgramContext& context);

// How a branch ended when it did not raise.
enum class BranchResult { Finished, Stopped };

struct TaskRun {
    QueueDatabase& Queue;
    const ImportEngineSettings& Settings;
    const LocalizedTexts& Texts;
    QueueTask Task;
    ImportProgress Progress;
    std::function<void(const QString& line)> Log;
    std::function<bool()> StopRequested;
    // Tells the window where the task stands (it may skip reports that come
    // too close together).
    std::function<void()> ReportProgress;
    // Asked before each file the import branch writes, with the file's size
    // and those of the files being re-encoded ahead of it:
    // false ends the task there as a stop does, with every file before it
    // whole and recorded (a scheduled stop, a storage that would fill).
    std::function<bool(qint64 bytes)> MayWriteFile;

    // The catalogue row the import branch added in this run (0: none yet).
    // Only this row is taken back when the task fails: an earlier book with
    // the same GUID stays.
    qint64 AddedBookID = 0;

    const QString& GUID() const { return Task.Book.GUID; }

    // The progress callback of one file's copy: counts the bytes, tells the
    // window, and raises EAbort once a stop is requested.
    StreamProgress FileProgress();
    // The lines that name files: not empty, not a "#" tag line.
    QStringList FileLines() const;
    // Records one written file in the queue, and the progress at most once a
    // second: each write is a transaction flushed to the disk, and a book of
    // many short files would spend more time on them than on its bytes. The
    // stored progress only places the bar of a resumed task.
    void FileWritten(const QString& sourceLine, const QString& target);
    // Records a batch of written files (source line, target) and the
    // progress in one queue transaction.
    void FilesWritten(const QList<QPair<QString, QString>>& files);
    // Stores the progress now (a stop, a failure).
    void StoreProgress();

    QElapsedTimer ProgressStored;
};

// Adds the running task's book to its storage from the task's unfinished Done
// row and returns the new ID; raises "Invalid GUID" + GUID + " in AddToLibrary"
// without that row.
qint64 AddToLibrary(TaskRun& run);

// The text a failed task keeps in the queue: ErrorText, or "Неизвестная
// ошибка" in the language of Texts when it is empty (the list of failed
// tasks still shows one).
QString TaskErrorText(const LocalizedTexts& texts, const QString& errorText);

BranchResult RunExportBranch(TaskRun& run);
BranchResult RunImportBranch(TaskRun& run);
