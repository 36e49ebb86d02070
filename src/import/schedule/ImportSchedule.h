#pragma once
// The import program's schedule and free-space watch, plugged into its main
// window: the schedule window behind bnSchedule, the daily start and stop on
// the window's schedule timer, the free-space monitors restarted after every
// queue change and every task, the engine asking before each file, the
// librarian told in the tray (or, without one, in the window's status line)
// when a storage runs low or the run pauses for room, and the run resumed
// once there is room again. A child of the window, made once the engine
// exists.

#include "import/schedule/FreeSpaceWatch.h"
#include "import/schedule/ScheduleForm.h"
#include "import/schedule/ScheduleTimer.h"

#include <QObject>
#include <QPointer>

#include <functional>

class ProgramContext;
class TMainImportForm;

struct ImportScheduleEnvironment {
    std::function<QTime()> Clock = [] { return QTime::currentTime(); };
    FreeSpaceWatchEnvironment Watch;
    QString SettingsFile; // empty: the settings folder's
    QString QueuePath;    // empty: this computer's queue database
};

class ImportSchedule : public QObject
{
    Q_OBJECT
public:
    using Environment = ImportScheduleEnvironment;

    ImportSchedule(ProgramContext& context, TMainImportForm& form, Environment environment = Environment());
    ~ImportSchedule() override;

    // One tick of the schedule timer: nothing while the program ends or the
    // schedule window is open; else the start or the stop when its minute
    // has come.
    void Tick();
    // RestartFreeSpaceWatch with the enabled storages, the queue's pending
    // bytes and the reserve of the settings.
    void RestartFreeSpaceWatch();

    TScheduleForm* ScheduleForm() const { return FScheduleForm; }
    FreeSpaceWatch& Watch() { return FWatch; }

private:
    void showLowFreeSpace(const QStringList& storageFolders);
    void showImportPaused(const QStringList& storageFolders);
    // The storages by their aliases (their folders when they have none).
    QString storageNames(const QStringList& storageFolders) const;
    // Tells the librarian of the free space: in the tray, or in the window.
    void tell(const QString& text);
    void scheduledStop(int hour, int minute);

    ProgramContext& FContext;
    TMainImportForm& FForm;
    Environment FEnvironment;
    QPointer<TScheduleForm> FScheduleForm;
    ScheduleLatches FLatches;
    FreeSpaceWatch FWatch;
};
