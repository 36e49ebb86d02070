// The executer that runs one call on a worker while the caller's event loop
// keeps turning.

#include "shared/base/AsyncExecuter.h"
#include "shared/base/Exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <time.h>

using namespace std::chrono_literals;

namespace {

// Lets a test hold a call until it decides, with a limit so that a fault
// fails the test instead of hanging it.
class Gate
{
public:
    void Open() { FPromise.set_value(); }
    bool Wait(std::chrono::milliseconds limit = 5000ms) const { return FFuture.wait_for(limit) == std::future_status::ready; }

private:
    std::promise<void> FPromise;
    std::shared_future<void> FFuture{FPromise.get_future().share()};
};

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct ErrorLog {
    int count = 0;
    QString text;
    QThread* thread = nullptr;
    TAsyncExecuter::ErrorHandler Handler()
    {
        return [this](const std::exception_ptr& e) {
            ++count;
            text = ExceptionText(e);
            thread = QThread::currentThread();
        };
    }
};

} // namespace

TEST(AsyncExecuter, ReturnsTheResultOfTheCall)
{
    ErrorLog errors;
    const QVariant result = ExecuteWithMessageLoop([] { return QVariant(true); }, errors.Handler(), 5000);
    EXPECT_EQ(result, QVariant(true));
    EXPECT_EQ(errors.count, 0);
    EXPECT_EQ(ExecuteWithMessageLoop([] { return QVariant(QString("text")); }, {}, 0), QVariant(QString("text")));
}

TEST(AsyncExecuter, ReportsAnErrorOnceInTheCallersThread)
{
    ErrorLog errors;
    const QVariant result = ExecuteWithMessageLoop(
        []() -> QVariant { throw EExtraInfoException("Open", "No database"); }, errors.Handler(), 5000);
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(errors.count, 1);
    EXPECT_EQ(errors.text, QString("No database"));
    EXPECT_EQ(errors.thread, QThread::currentThread());

    // Without a handler the error is just dropped.
    EXPECT_FALSE(ExecuteWithMessageLoop([]() -> QVariant { throw 42; }, {}, 5000).isValid());
}

TEST(AsyncExecuter, GivesUpAtTheTimeOutWithoutSpinningAndDropsALateError)
{
    auto release = std::make_shared<Gate>();
    auto freed = std::make_shared<Gate>();
    // Captured by the call only: it must live as long as the late call runs
    // and be freed by the worker afterwards.
    std::shared_ptr<QString> payload(new QString("payload"), [freed](QString* p) {
        delete p;
        freed->Open();
    });
    ErrorLog errors;

    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = ThreadCpuMs();
    const QVariant result = ExecuteWithMessageLoop(
        [release, payload = std::move(payload)]() -> QVariant {
            release->Wait();
            if (payload->isEmpty())
                return 1;
            throw ZelvorError("late failure");
        },
        errors.Handler(), 200);
    const qint64 elapsed = clock.elapsed();
    const double cpu = ThreadCpuMs() - cpuBefore;

    EXPECT_FALSE(result.isValid());
    EXPECT_GE(elapsed, 190);
    EXPECT_LT(elapsed, 3000);
    EXPECT_LT(cpu, 100.0) << "the wait kept a core busy";
    EXPECT_EQ(errors.count, 0);

    // The call goes on after its caller has returned, fails, and the worker
    // frees what it captured.
    release->Open();
    EXPECT_TRUE(freed->Wait());
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count, 0);
}

TEST(AsyncExecuter, TimeOutZeroWaitsForTheEndWhileTheLoopDeliversEvents)
{
    auto release = std::make_shared<Gate>();
    // Only the caller's event loop can open the gate: a timer in this thread.
    QTimer::singleShot(300, [release] { release->Open(); });
    QElapsedTimer clock;
    clock.start();
    const QVariant result = ExecuteWithMessageLoop(
        [release] { return QVariant(release->Wait(10000ms) ? 7 : -1); }, {}, 0);
    EXPECT_EQ(result, QVariant(7));
    EXPECT_GE(clock.elapsed(), 290);
}

TEST(AsyncExecuter, DeliversQueuedEventsOfTheCallersThreadWhileWaiting)
{
    auto release = std::make_shared<Gate>();
    QObject receiver;
    bool delivered = false;
    QMetaObject::invokeMethod(
        &receiver,
        [&delivered, release] {
            delivered = true;
            release->Open();
        },
        Qt::QueuedConnection);
    const QVariant result =
        ExecuteWithMessageLoop([release] { return QVariant(release->Wait(5000ms)); }, {}, 10000);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(result, QVariant(true));
}

TEST(AsyncExecuter, WorksFromAPlainQThread)
{
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);

    std::promise<void> done;
    QVariant result;
    ErrorLog errors;
    QThread* caller = nullptr;
    QMetaObject::invokeMethod(&context, [&] {
        caller = QThread::currentThread();
        auto release = std::make_shared<Gate>();
        // A timer of the worker's own loop opens the gate.
        QTimer::singleShot(50, [release] { release->Open(); });
        result = ExecuteWithMessageLoop([release] { return QVariant(release->Wait(5000ms)); }, errors.Handler(), 0);
        ExecuteWithMessageLoop([]() -> QVariant { throw ZelvorError("in thread"); }, errors.Handler(), 5000);
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    thread.quit();
    thread.wait();

    EXPECT_EQ(result, QVariant(true));
    EXPECT_EQ(errors.count, 1);
    EXPECT_EQ(errors.text, QString("in thread"));
    EXPECT_EQ(errors.thread, caller);
    EXPECT_NE(caller, QThread::currentThread());
}

TEST(AsyncExecuter, AnExecuterDroppedWhileItsCallRunsLeavesNothingBehind)
{
    auto release = std::make_shared<Gate>();
    auto callDone = std::make_shared<Gate>();
    {
        TAsyncExecuter executer([release, callDone]() -> QVariant {
            release->Wait();
            callDone->Open();
            return 1;
        });
        EXPECT_FALSE(executer.Finished());
    }
    release->Open();
    EXPECT_TRUE(callDone->Wait());

    TAsyncExecuter once([] { return QVariant(5); });
    EXPECT_EQ(once.WaitWithMessageLoop({}, 5000), QVariant(5));
    EXPECT_TRUE(once.Finished());
    EXPECT_FALSE(once.WaitWithMessageLoop({}, 5000).isValid()); // one wait per executer
}
