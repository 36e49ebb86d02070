#pragma once
// Waits, turning the event loop, until a condition holds or the time limit
// passes. For conditions no signal announces (a line in another process's
// log, a report queued to the GUI thread). Use with a gtest assertion:
//     ASSERT_TRUE(WaitUntil([&] { return log().contains("Begin"); }, 10000));
// (QTRY_* from QtTest report failures to QtTest, which gtest never sees.)

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

template <class Predicate> bool WaitUntil(Predicate predicate, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        // Serve events for a short while (no busy spinning), then look again.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
