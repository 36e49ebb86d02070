/*
 * Builds the engine's settings from the program context and keeps a running task's byte
 * bookkeeping. This covers a progress callback that counts, notifies and aborts on request, the
 * task's playlist entries, recording written files in the queue, and storing progress. Progress is
 * stored at most about once per second on single-file writes, but always when a batch of files is
 * recorded.
 */
#include "import/ImportTask.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/Paths.h"
#include "shared/base/SilentAbort.h"
#include "shared/catalogue/Playlist.h"
#include "shared/lang/MessageText.h"

ImportEngineSettings CurrentImportEngineSettings(ProgramContext& context)
{
    const CommonSettings values = context.Settings().Values();
    ImportEngineSettings settings;
    settings.QueueDatabasePath = GetQueueDatabasePath();
    settings.TempImportFolder = GetSettingsFolder() + QStringLiteral("TempImport/");
    settings.PlayListFileExt = values.PlayListFileExt;
    settings.Reencoder = values.Reencoder;
    return settings;
}

StreamProgress TaskRun::FileProgress()
{
    // Counts first, then notifies, then checks for a stop, so the bytes reported before an abort
    // are already counted.
    return [this](qint64 fileBytesDone) {
        Progress.Report(fileBytesDone);
        if (ReportProgress)
            ReportProgress();
        if (StopRequested && StopRequested())
            Abort();
    };
}

QStringList TaskRun::FileLines() const
{
    QStringList lines;
    for (const QString& line : Task.Lines)
        if (IsPlayListEntry(line))
            lines.append(line);
    return lines;
}

void TaskRun::FileWritten(const QString& sourceLine, const QString& target)
{
    Queue.MoveFileToDone(Task, sourceLine, target);
    Progress.EndFile();
    // Stores when nothing has been stored yet or at least 1000 ms have passed since the last
    // store.
    if (!ProgressStored.isValid() || ProgressStored.elapsed() >= 1000)
        StoreProgress();
}

void TaskRun::FilesWritten(const QList<QPair<QString, QString>>& files)
{
    // EndFile comes before DoneBytes is read, so the stored count includes these files.
    Progress.EndFile();
    Queue.MoveFilesToDone(Task, files, Progress.DoneBytes());
    ProgressStored.start();
}

void TaskRun::StoreProgress()
{
    // What a resumed run writes again is not done.
    Progress.DropFile();
    Queue.UpdateProgress(GUID(), 0, Progress.DoneBytes());
    ProgressStored.start();
}

QString TaskErrorText(const LocalizedTexts& texts, const QString& errorText)
{
    // An empty error text is replaced by the localized unknown-error message, so a task never
    // records a blank error.
    return errorText.isEmpty() ? MessageText(texts, QStringLiteral("ZlvImport.Messages.UnknownError"),
                                             QStringLiteral("Неизвестная ошибка"))
                               : errorText;
}
