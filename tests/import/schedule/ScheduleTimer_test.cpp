// The schedule's once-per-minute latches over whole days of ticks: the
// timer ticks every five seconds (also while a run goes on), a run lasts
// until the stop ends it a few seconds later, after its current file.

#include "import/schedule/ScheduleTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr int Day = 24 * 60 * 60;

struct Counts {
    std::vector<int> Starts, Stops; // per day
};

// Ticks from midnight of day 0 over Days days, every Step seconds from
// Offset. A run started by the schedule ends FinishSeconds after its stop;
// a run the stop never reaches ends by itself after RunSeconds (0: never).
Counts RunDays(const ScheduleTimes& times, int days, int step, int offset, int finishSeconds, int runSeconds)
{
    Counts counts{std::vector<int>(days), std::vector<int>(days)};
    ScheduleLatches latches;
    bool processing = false;
    int endsAt = -1;
    for (int t = offset; t < days * Day; t += step) {
        if (endsAt >= 0 && t >= endsAt) {
            processing = false;
            endsAt = -1;
        }
        const QTime now = QTime(0, 0).addSecs(t % Day);
        switch (latches.Tick(times, now, processing)) {
        case ScheduleAction::Start:
            ++counts.Starts[t / Day];
            processing = true;
            endsAt = runSeconds > 0 ? t + runSeconds : -1;
            break;
        case ScheduleAction::Stop:
            ++counts.Stops[t / Day];
            endsAt = t + finishSeconds;
            break;
        case ScheduleAction::None:
            break;
        }
    }
    return counts;
}

} // namespace

TEST(ScheduleTimer, OneStartAndOneStopEachDay)
{
    struct Case {
        const char* name;
        int startHour, startMin, stopHour, stopMin;
        int step, offset, finishSeconds;
    };
    const Case cases[] = {
        {"day shift", 9, 30, 17, 0, 5, 0, 3},
        {"over midnight", 22, 0, 6, 15, 5, 2, 40},
        {"start in the last minute, stop in the first", 23, 59, 0, 1, 5, 4, 7},
        // The file in hand outlasts the stop minute: the run still ends once.
        {"a long last file", 8, 0, 8, 5, 5, 1, 150},
        {"a slow timer", 12, 0, 13, 0, 7, 3, 5},
    };
    for (const Case& c : cases) {
        const ScheduleTimes times{true, true, c.startHour, c.startMin, c.stopHour, c.stopMin};
        const Counts counts = RunDays(times, 3, c.step, c.offset, c.finishSeconds, 0);
        // A stop before the first start of all has nothing to stop.
        const bool stopFirst = c.stopHour * 60 + c.stopMin < c.startHour * 60 + c.startMin;
        for (int day = 0; day < 3; ++day) {
            EXPECT_EQ(counts.Starts[day], 1) << c.name << ", day " << day;
            EXPECT_EQ(counts.Stops[day], stopFirst && day == 0 ? 0 : 1) << c.name << ", day " << day;
        }
    }
}

TEST(ScheduleTimer, ARunThatEndsWithinItsStartMinuteIsNotStartedAgain)
{
    // An empty queue: the run is over after ten seconds, in the same minute.
    const ScheduleTimes times{true, false, 9, 30, 0, 0};
    const Counts counts = RunDays(times, 2, 5, 0, 0, 10);
    EXPECT_EQ(counts.Starts, std::vector<int>({1, 1}));
    EXPECT_EQ(counts.Stops, std::vector<int>({0, 0}));
}

TEST(ScheduleTimer, ARunOfADayDoesNotSwallowTheNextStart)
{
    // No stop: the run ends a day and two seconds later, inside the start
    // minute of the next day, which still starts once more.
    const ScheduleTimes times{true, false, 9, 30, 0, 0};
    const Counts counts = RunDays(times, 3, 5, 0, 0, Day + 2);
    EXPECT_EQ(counts.Starts, std::vector<int>({1, 1, 1}));
}

TEST(ScheduleTimer, TheStopIsLookedAtOnlyWhileARunGoesOn)
{
    ScheduleLatches latches;
    const ScheduleTimes times{true, true, 9, 30, 9, 30};
    // Idle at the minute of both: the start only; then running: the stop.
    EXPECT_EQ(latches.Tick(times, QTime(9, 30, 0), false), ScheduleAction::Start);
    EXPECT_EQ(latches.Tick(times, QTime(9, 30, 5), true), ScheduleAction::Stop);
    EXPECT_EQ(latches.Tick(times, QTime(9, 30, 10), true), ScheduleAction::None);
    // Nothing is enabled: no tick does anything.
    ScheduleLatches off;
    EXPECT_EQ(off.Tick({false, false, 9, 30, 9, 30}, QTime(9, 30), false), ScheduleAction::None);
    EXPECT_EQ(off.Tick({false, false, 9, 30, 9, 30}, QTime(9, 30), true), ScheduleAction::None);
}
