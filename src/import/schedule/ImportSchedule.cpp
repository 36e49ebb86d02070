/*
 * Ties the import window, its engine and a FreeSpaceWatch together. The constructor fills in the
 * default settings and queue paths, builds the schedule window, installs the window's hooks and
 * gives the engine a gate that asks MayWrite before each file. It then restarts the watch at once;
 * the watch is restarted again after each finished task and each change of pending sizes. Tick
 * reads the times from the schedule window on each timer tick and lets ScheduleLatches decide on a
 * start or stop. The watch's signals end in a tray or status-line message, a log line, or an
 * automatic start check.
 */
#include "import/schedule/ImportSchedule.h"

#include "import/MainImportForm.h"
#include "import/QueueDatabase.h"
#include "import/schedule/ScheduleForm.h"
#include "import/schedule/ScheduleSettings.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/lang/MessageText.h"
#include "shared/options/Options.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace
{

ScheduleTimes timesOf(const TScheduleForm& form)
{
    // Aggregate initialisation by position: the values go in the order of ScheduleTimes' fields.
    return {form.StartEnabled(), form.StopEnabled(), form.StartHour(),
            form.StartMin(),     form.StopHour(),    form.StopMin()};
}

} // namespace

ImportSchedule::ImportSchedule(ProgramContext& context, TMainImportForm& form, Environment environment)
    : QObject(&form), FContext(context), FForm(form), FEnvironment(std::move(environment)), FWatch(FEnvironment.Watch)
{
    if (FEnvironment.SettingsFile.isEmpty())
        FEnvironment.SettingsFile = GetSettingsFilePath();
    if (FEnvironment.QueuePath.isEmpty())
        FEnvironment.QueuePath = GetQueueDatabasePath();
    // Parented to the main window; FScheduleForm is a QPointer, so Tick sees null if the window is
    // gone.
    FScheduleForm = new TScheduleForm(context, FEnvironment.SettingsFile, &form);
    FScheduleForm->ApplyTexts();

    // The librarian may have switched the language since the last time.
    form.OnHooks.Schedule = [this] {
        FScheduleForm->ApplyTexts();
        FScheduleForm->Execute();
    };
    form.OnHooks.FreeMonitors = [this] { FWatch.FreeFreeSpaceMonitors(); };
    form.OnHooks.PendingSizesChanged = [this] { RestartFreeSpaceWatch(); };
    connect(form.ScheduleTimer(), &QTimer::timeout, this, &ImportSchedule::Tick);

    // Without an engine there is no file gate and no restart after tasks; the watch then only
    // warns.
    if (ImportRunner* engine = form.Engine()) {
        // The engine may call the gate from its own thread; MayWrite takes the watch's lock
        // itself.
        engine->SetFileGate([this](const QString& storage, qint64 bytes) { return FWatch.MayWrite(storage, bytes); });
        // After each task the pending bytes in the queue have changed, so the thresholds are
        // computed again.
        connect(engine, &ImportRunner::TaskFinished, this, &ImportSchedule::RestartFreeSpaceWatch);
    }
    connect(&FWatch, &FreeSpaceWatch::LowFreeSpace, this, &ImportSchedule::showLowFreeSpace);
    connect(&FWatch, &FreeSpaceWatch::ImportPaused, this, &ImportSchedule::showImportPaused);
    connect(&FWatch, &FreeSpaceWatch::FreeSpaceError, this, [this](const QString& folder, int error) {
        FContext.WriteLog(QStringLiteral("Free space of %1 cannot be read: error %2").arg(folder).arg(error));
    });
    // Queued: a resume never starts a run inside the restart that found the
    // room.
    connect(
        &FWatch, &FreeSpaceWatch::SpaceForResume, this,
        [this] {
            FContext.WriteLog(QStringLiteral("Free space is back"));
            FForm.AutoStartCheck();
        },
        Qt::QueuedConnection);
    // The first thresholds, so the watch runs before any queue change or task.
    RestartFreeSpaceWatch();
}

ImportSchedule::~ImportSchedule()
{
    // The monitor threads end while this object is still whole, because their checks emit signals
    // to its slots.
    FWatch.FreeFreeSpaceMonitors();
}

void ImportSchedule::Tick()
{
    // While the schedule window is open its lists may hold unsaved edits, and Tick reads its times
    // from those lists.
    if (FForm.Exiting() || !FScheduleForm || FScheduleForm->isVisible())
        return;
    const ScheduleTimes times = timesOf(*FScheduleForm);
    switch (FLatches.Tick(times, FEnvironment.Clock(), FForm.Processing())) {
    case ScheduleAction::Start:
        // The start goes through the window's own button handler, with the timer as its sender.
        FForm.bnStartClick(FForm.ScheduleTimer());
        break;
    case ScheduleAction::Stop:
        scheduledStop(times.StopHour, times.StopMin);
        break;
    case ScheduleAction::None:
        break;
    }
}

void ImportSchedule::scheduledStop(int hour, int minute)
{
    FContext.WriteLog(QStringLiteral("Schedule Timer Stop(%1:%2) Import").arg(hour).arg(minute));
    try {
        // A failure to record the stop is only logged; the engine is still stopped.
        WriteStopped(FEnvironment.SettingsFile, true);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
    // The file being written is finished and recorded first: the next start
    // goes on with the one after it.
    if (ImportRunner* engine = FForm.Engine())
        engine->StopAfterFile();
}

void ImportSchedule::RestartFreeSpaceWatch()
{
    // Without options there are no storages or reserve to read, and while the program ends no new
    // threads are started.
    if (!FContext.HasOptions() || FForm.Exiting())
        return;
    try {
        // A failure to open or read the queue throws before the watch's restart is called, so the
        // monitors stay as they were.
        Database queue(FEnvironment.QueuePath);
        FWatch.RestartFreeSpaceWatch(FContext.Settings().Storages(), ReadPendingImports(queue),
                                     FContext.Settings().Values().RootFreeSpaceReserve);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
}

QString ImportSchedule::storageNames(const QStringList& storageFolders) const
{
    QStringList names;
    for (const QString& folder : storageFolders) {
        // Without options every storage is named by its folder.
        const QString alias = FContext.HasOptions() ? FContext.Settings().GetAliasByPath(folder) : QString();
        names.append(alias.isEmpty() ? folder : alias);
    }
    // E.g. two storages on one file system give "Main, /mnt/extra" when only the first has an
    // alias.
    return names.join(QStringLiteral(", "));
}

void ImportSchedule::showLowFreeSpace(const QStringList& storageFolders)
{
    tell(MessageText(FContext.Texts(), QStringLiteral("ZlvImport.Messages.LowFreeSpace"),
                     QStringLiteral("The storage %s is running out of free space"), {storageNames(storageFolders)}));
}

void ImportSchedule::showImportPaused(const QStringList& storageFolders)
{
    tell(MessageText(FContext.Texts(), QStringLiteral("ZlvImport.Messages.ImportPaused"),
                     QStringLiteral("The import is paused: the storage %s is running out of free space. It goes on "
                                    "when there is room."),
                     {storageNames(storageFolders)}));
}

void ImportSchedule::tell(const QString& text)
{
    const QString title = FContext.Texts().TextOr(QStringLiteral("ZlvImport.Messages.LowFreeSpaceTitle"),
                                                  QStringLiteral("Low free space"));
    // Every message is logged, whichever way it is then shown.
    FContext.WriteLog(title + QStringLiteral(": ") + text);
    // In the tray where there is one; else the window says it, in its
    // status line, which a screen reader speaks as it changes.
    if (QSystemTrayIcon* tray = FForm.TrayIcon())
        tray->showMessage(title, text, QSystemTrayIcon::Warning);
    else
        FForm.ShowStatus(text);
}
