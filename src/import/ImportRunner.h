#pragma once
// What the main window needs of the import engine: start a run over the
// queued local tasks, stop it, wait until it has stopped, and hear of each
// task as it starts, progresses and ends. The engine does the work in a
// thread of its own; the signals reach the window queued, in its thread.

#include <QObject>
#include <QString>

#include <functional>

class ImportRunner : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts processing the queued local tasks one after another; nothing
    // happens while a run is going on.
    virtual void StartRun() = 0;
    // Asks the running task to stop at its next check; returns at once.
    virtual void Stop() = 0;
    // Ends the run once the file being written is whole (the scheduled
    // stop); an engine without files to finish stops at once.
    virtual void StopAfterFile() { Stop(); }
    // Asked in the engine's thread before each file an import writes into a
    // storage (its folder, the file's size): false pauses the run there, as
    // StopAfterFile does. Set while no run goes on.
    using FileGate = std::function<bool(const QString& storageFolder, qint64 bytes)>;
    virtual void SetFileGate(FileGate) {}
    // Stop, then waits until no task runs any more and the worker has let go
    // of the queue (at most TimeoutMs). False when it did not stop in time.
    virtual bool StopAndWait(int timeoutMs) = 0;
    virtual bool Busy() const = 0;
    // GUID of the task being processed; empty when none.
    virtual QString RunningGUID() const = 0;

Q_SIGNALS:
    void TaskStarted(const QString& guid);
    void TaskProgress(const QString& guid, qint64 totalBytes, qint64 doneBytes);
    void TaskFinished(const QString& guid);
    // The run has ended: no task left, stopped, or refused.
    void RunFinished();
};
