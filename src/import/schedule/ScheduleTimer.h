#pragma once
// What one tick of the import program's schedule timer decides. The timer
// ticks about every five seconds, so the start and stop minutes each see
// about twelve ticks: a latch per event lets each fire once in its minute.
// The timer keeps ticking while a run goes on, so that the daily stop can end
// it.

#include <QTime>

struct ScheduleTimes {
    bool StartEnabled = false;
    bool StopEnabled = false;
    int StartHour = -1, StartMin = -1;
    int StopHour = -1, StopMin = -1;
};

enum class ScheduleAction { None, Start, Stop };

class ScheduleLatches
{
public:
    // One tick at the time of day Now; Processing: a run goes on. While the
    // start is enabled and nothing runs, only the start is looked at; else,
    // while the stop is enabled and a run goes on, only the stop.
    ScheduleAction Tick(const ScheduleTimes& times, const QTime& now, bool processing);

private:
    bool FStartLatch = false;
    bool FStopLatch = false;
};
