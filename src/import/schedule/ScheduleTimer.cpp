#include "import/schedule/ScheduleTimer.h"

#include <utility>

namespace
{

bool atMinute(const QTime& now, int hour, int minute)
{
    return now.hour() == hour && now.minute() == minute;
}

// Fires once in the minute; the latch opens again at any other minute.
bool fireOnce(bool& latch)
{
    return !std::exchange(latch, true);
}

} // namespace

ScheduleAction ScheduleLatches::Tick(const ScheduleTimes& times, const QTime& now, bool processing)
{
    const bool startMinute = atMinute(now, times.StartHour, times.StartMin);
    const bool stopMinute = atMinute(now, times.StopHour, times.StopMin);
    // Every tick opens the latches, also while the other event is looked
    // at: a run that ends exactly a day later still starts the next day.
    FStartLatch = FStartLatch && startMinute;
    FStopLatch = FStopLatch && stopMinute;
    if (times.StartEnabled && !processing)
        return startMinute && fireOnce(FStartLatch) ? ScheduleAction::Start : ScheduleAction::None;
    if (times.StopEnabled && processing)
        return stopMinute && fireOnce(FStopLatch) ? ScheduleAction::Stop : ScheduleAction::None;
    return ScheduleAction::None;
}
