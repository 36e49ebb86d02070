#pragma once
// The import program's engine: it takes the queue's local tasks one at a time
// and runs them in a worker thread of its own. An export task copies a
// catalogue book into an export folder; an import task writes a book's files
// into a storage, adds the book to the storage's catalogue and writes its
// playlist. The window learns of each task's start, progress and end through
// queued signals and reloads its task groups after each task.
//
// The object lives in the GUI thread, where StartRun, Wait and IsRunning are
// called; Busy, RunningGUID and Stop may be called from any thread. The worker
// opens its own database connections.

#include "import/ImportTask.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class ProgramContext;

class TZlvImport : public QObject
{
    Q_OBJECT
public:
    enum class TaskOutcome { Finished, Stopped, Failed };
    Q_ENUM(TaskOutcome)

    TZlvImport(ProgramContext& context, ImportEngineSettings settings, QObject* parent = nullptr);
    // Stops the run and waits for the worker.
    ~TZlvImport() override;

    // Starts a run in the worker thread: tasks one after another until none
    // is left or a stop. False when a run is still going.
    bool StartRun();
    // The running task stops at its next check (between two blocks of a
    // file); the run then ends.
    void Stop();
    // The run ends once the file being written is whole and recorded, before
    // the next one begins; nothing written is thrown away.
    void StopAfterFile();
    // Asked in the worker before each file an import writes, with the task's
    // storage folder and the file's size: false ends the run there, as
    // StopAfterFile does. Set while no run goes on.
    using FileGate = std::function<bool(const QString& storageFolder, qint64 bytes)>;
    void SetFileGate(FileGate gate);
    // Waits for the worker to end; false when TimeoutMs passed first.
    bool Wait(int timeoutMs);
    bool IsRunning() const;

    bool Busy() const { return FBusy.load(); }
    QString RunningGUID() const;

    // Processes the first queued local task in the calling thread; true when a
    // task was taken and neither stopped nor refused, so the caller should
    // call again. Clears an earlier stop request first.
    bool ProcessNextTask();

Q_SIGNALS:
    void TaskStarted(const QString& guid, const QString& title, const QString& author);
    // DoneBytes of TaskSize: at a task's start and end and about once per
    // percent between.
    void TaskProgress(const QString& guid, qint64 taskSize, qint64 doneBytes);
    // The task's rows have changed: the window reloads its task groups.
    void TaskEnded(const QString& guid, TZlvImport::TaskOutcome outcome);
    // The run ended (no task left, a stop, or a task could not be read).
    void RunFinished();

private:
    bool RunNextTask(bool clearStop);
    TaskOutcome RunTask(TaskRun& run);
    void TaskFailed(TaskRun& run, const QString& text);
    void StoreStoppedProgress(TaskRun& run);
    void SetRunningGUID(const QString& guid);
    void ReportProgress(TaskRun& run, bool force);

    ProgramContext& FContext;
    const ImportEngineSettings FSettings;
    std::atomic<bool> FStopRequested{true};
    std::atomic<bool> FStopAfterFile{false};
    std::atomic<bool> FBusy{false};
    FileGate FFileGate;
    mutable QMutex FGuidLock;
    QString FRunningGUID;
    qint64 FLastReported = 0; // worker only
    std::unique_ptr<QThread> FWorker;
};
