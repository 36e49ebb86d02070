#include "import/schedule/ScheduleTimer.h"

namespace
{

// Fires once when the time enters the minute; the latch opens again at any
// other minute.
bool fireOnce(bool& latch, const QTime& now, int hour, int minute)
{
    if (now.hour() != hour || now.minute() != minute) {
        latch = false;
        return false;
    }
    const bool fire = !latch;
    latch = true;
    return fire;
}

} // namespace

ScheduleAction ScheduleLatches::Tick(const ScheduleTimes& times, const QTime& now, bool processing)
{
    if (times.StartEnabled && !processing)
        return fireOnce(FStartLatch, now, times.StartHour, times.StartMin) ? ScheduleAction::Start
                                                                           : ScheduleAction::None;
    if (times.StopEnabled && processing)
        return fireOnce(FStopLatch, now, times.StopHour, times.StopMin) ? ScheduleAction::Stop : ScheduleAction::None;
    return ScheduleAction::None;
}
