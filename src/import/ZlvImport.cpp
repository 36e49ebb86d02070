/*
 * Runs queued local tasks one at a time, either in a low-priority worker thread that StartRun
 * starts or in the caller's thread through ProcessNextTask. Both paths go through RunNextTask, and
 * the atomic FBusy flag lets only one caller in at a time. RunNextTask opens the queue database,
 * reads the next local task and builds a TaskRun whose stop check and file gate read the two stop
 * flags. RunTask then runs the export or import branch and turns exceptions into a Stopped or
 * Failed outcome. TaskFailed writes a failure to the task's Queue row, and ReportProgress
 * throttles the progress signals through FLastReported.
 */
#include "import/ZlvImport.h"

#include "import/ImportCatalogue.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/FileSystem.h"
#include "shared/base/SilentAbort.h"

#include <QDir>
#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace
{

// The window hears of a task's progress about once per percent, and never
// more often than once per copied block.
qint64 ProgressReportStep(qint64 taskSize)
{
    // The step is one percent of the task, but never less than one copy block. A task of 0 bytes
    // or of fewer than 100 blocks therefore reports once per block.
    return std::max<qint64>(taskSize / 100, CopyStreamBlockSize);
}

} // namespace

TZlvImport::TZlvImport(ProgramContext& context, ImportEngineSettings settings, QObject* parent)
    : QObject(parent), FContext(context), FSettings(std::move(settings))
{
}

TZlvImport::~TZlvImport()
{
    // Stop only sets the flag, and the worker sees it at its next check. The wait keeps the worker
    // from touching this object after it is destroyed.
    Stop();
    if (FWorker)
        FWorker->wait();
}

bool TZlvImport::StartRun()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Busy also covers a ProcessNextTask call running in another thread, which has no worker.
    if (IsRunning() || Busy())
        return false;
    // A worker whose run has already ended is joined before reset replaces its QThread.
    if (FWorker)
        FWorker->wait();
    // Both flags are cleared before the thread starts. Otherwise a stop left from an earlier run,
    // or FStopRequested's initial true, would end the loop before its first task.
    FStopRequested = false;
    FStopAfterFile = false;
    FWorker.reset(QThread::create([this] {
        // A stop between two tasks ends the run too: nothing in the run
        // clears the request.
        while (!FStopRequested.load() && !FStopAfterFile.load() && RunNextTask(false)) {
        }
        Q_EMIT RunFinished();
    }));
    FWorker->start(QThread::LowPriority);
    return true;
}

void TZlvImport::Stop()
{
    // Both the TaskRun's stop check and RunNextTask's result read this flag. Only StartRun and
    // ProcessNextTask clear it.
    FStopRequested = true;
}

void TZlvImport::StopAfterFile()
{
    // The flag is read through MayWriteFile before each file, so the file already being written is
    // completed.
    FStopAfterFile = true;
}

void TZlvImport::SetFileGate(FileGate gate)
{
    // The worker reads the gate without a lock, so it may only change while no task runs.
    Q_ASSERT(!IsRunning() && !Busy());
    FFileGate = std::move(gate);
}

bool TZlvImport::Wait(int timeoutMs)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Without a worker there is nothing to wait for, and the answer is true.
    return !FWorker || FWorker->wait(QDeadlineTimer(timeoutMs));
}

bool TZlvImport::IsRunning() const
{
    Q_ASSERT(QThread::currentThread() == thread());
    return FWorker && FWorker->isRunning();
}

QString TZlvImport::RunningGUID() const
{
    QMutexLocker lock(&FGuidLock);
    return FRunningGUID;
}

void TZlvImport::SetRunningGUID(const QString& guid)
{
    QMutexLocker lock(&FGuidLock);
    FRunningGUID = guid;
}

bool TZlvImport::ProcessNextTask()
{
    return RunNextTask(true);
}

bool TZlvImport::RunNextTask(bool clearStop)
{
    // exchange returns the old value, so a second caller finds true and leaves without touching
    // the queue. BusyEnd clears the flag on every way out, exceptions included.
    if (FBusy.exchange(true))
        return false;
    struct BusyEnd {
        TZlvImport& engine;
        bool ended = false;
        void End()
        {
            // End runs early before TaskEnded and again from the destructor; the second call does
            // nothing.
            if (std::exchange(ended, true))
                return;
            engine.SetRunningGUID(QString());
            engine.FBusy = false;
        }
        ~BusyEnd() { End(); }
    } busyEnd{*this};
    // The worker loop passes false, so a stop requested between two tasks still ends the run.
    if (clearStop) {
        FStopRequested = false;
        FStopAfterFile = false;
    }

    QueueHooks hooks;
    hooks.Log = [this](const QString& line) { FContext.WriteLog(line); };
    // A DeleteTask stops the engine only when the GUID, compared without regard to case, is that
    // of the task running now.
    hooks.StopTask = [this](const QString& guid) {
        if (guid.compare(RunningGUID(), Qt::CaseInsensitive) == 0)
            Stop();
    };
    std::optional<QueueDatabase> queue;
    std::optional<QueueTask> task;
    try {
        queue.emplace(FSettings.QueueDatabasePath, hooks);
        task = queue->ReadNextLocalTask();
    } catch (const std::exception& e) {
        // No task to blame: the run ends, and the next start tries again.
        FContext.WriteLog(QStringLiteral("Exception: ") + FContext.UserText(e));
        return false;
    }
    // No task returns false, which ends the worker's loop.
    if (!task)
        return false;

    const QString guid = task->Book.GUID;
    SetRunningGUID(guid);
    // ImportProgress starts from the task's stored Progress, so a resumed task's bar continues
    // from where it stopped.
    TaskRun run{*queue,
                FSettings,
                FContext.Texts(),
                *task,
                ImportProgress(task->TaskSize, task->DoneBytes),
                [this](const QString& line) { FContext.WriteLog(line); },
                [this] { return FStopRequested.load(); },
                {},
                {},
                0,
                {}};
    run.ReportProgress = [this, &run] { ReportProgress(run, false); };
    // A file may be written only while StopAfterFile has not been asked for and the gate, if one
    // is set, accepts the storage and size.
    run.MayWriteFile = [this, &run](qint64 bytes) {
        return !FStopAfterFile.load() && (!FFileGate || FFileGate(run.Task.Book.BasePath, bytes));
    };
    Q_EMIT TaskStarted(guid, task->Book.Title, task->Book.Author);
    // Reports are forced at the start and at the end, so the window always sees both, whatever the
    // step.
    ReportProgress(run, true);

    const TaskOutcome outcome = RunTask(run);
    // Only a stopped task stores its progress here; TaskFailed stores it for a failed one.
    if (outcome == TaskOutcome::Stopped)
        StoreStoppedProgress(run);
    ReportProgress(run, true);
    // A window that reloads its task groups on this signal sees the engine
    // idle.
    busyEnd.End();
    Q_EMIT TaskEnded(guid, outcome);
    // Only a task that finished, with no stop asked for since, lets the caller take the next one.
    // A failed task does not end the run.
    return outcome != TaskOutcome::Stopped && !FStopRequested.load() && !FStopAfterFile.load();
}

TZlvImport::TaskOutcome TZlvImport::RunTask(TaskRun& run)
{
    try {
        // The temporary folder is created before every task. If it cannot be made, the task fails
        // rather than the run.
        if (!QDir().mkpath(FSettings.TempImportFolder))
            RaiseFileError(0, FileAction::CreateFolder, FSettings.TempImportFolder);
        run.Log(QStringLiteral("Import: ") + run.Task.Book.Title + QStringLiteral(", ") + run.Task.Book.Author);
        const BranchResult result = run.Task.Export ? RunExportBranch(run) : RunImportBranch(run);
        return result == BranchResult::Stopped ? TaskOutcome::Stopped : TaskOutcome::Finished;
    } catch (const EAbort&) {
        // A stop that surfaces outside a file copy is still no failure.
        if (FStopRequested.load())
            return TaskOutcome::Stopped;
        // An abort with no stop requested counts as a failure and carries the abort's own message.
        TaskFailed(run, EAbort().Message());
    } catch (const std::exception& e) {
        TaskFailed(run, FContext.UserText(e));
    }
    return TaskOutcome::Failed;
}

void TZlvImport::StoreStoppedProgress(TaskRun& run)
{
    try {
        run.StoreProgress();
    } catch (const std::exception& e) {
        // Only the bar of the resumed task is off.
        run.Log(QStringLiteral("Exception: ") + ExceptionText(e));
    }
}

void TZlvImport::TaskFailed(TaskRun& run, const QString& errorText)
{
    const QString text = TaskErrorText(FContext.Texts(), errorText);
    const TBookData& book = run.Task.Book;
    run.Log(QStringLiteral("Import failed(") + book.Title + QStringLiteral(", ") + book.Author +
            QStringLiteral("). Exception: ") + text);
    try {
        // The error text goes into the Queue row before the progress is stored. If either write
        // throws, the catch only logs it.
        run.Queue.SetTaskError(run.GUID(), text);
        run.StoreProgress();
        // Only the row this run added goes; an export task adds none.
        if (run.AddedBookID > 0)
            DeleteBookByGUID(run.GUID(), book.BasePath, qint32(run.AddedBookID));
    } catch (const std::exception& e) {
        run.Log(QStringLiteral("Could not write Error Message into database. Exception: ") + ExceptionText(e));
    }
}

void TZlvImport::ReportProgress(TaskRun& run, bool force)
{
    const qint64 done = run.Progress.DoneBytes();
    // An unforced report is skipped while done is less than one step past the last report.
    // Example: with a 5 MiB step and 10 MiB last reported, 14 MiB is skipped and 15 MiB is sent. A
    // done count below FLastReported always reports.
    if (!force && done >= FLastReported && done - FLastReported < ProgressReportStep(run.Progress.TaskSize()))
        return;
    FLastReported = done;
    Q_EMIT TaskProgress(run.GUID(), run.Progress.TaskSize(), run.Progress.DoneBytes());
}
