#include "shared/base/AsyncExecuter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct AsyncExecuterState {
    std::mutex mutex;
    std::condition_variable done; // for a caller without an event loop
    bool finished = false;
    bool released = false; // the caller no longer waits: result and error are dropped
    bool waited = false;
    QVariant result;
    std::exception_ptr error;
    // The caller's event loop while it waits; the worker posts its wake-up
    // there under the mutex, and the caller clears it under the mutex before
    // the loop goes away (Qt drops events posted to a destroyed object).
    QEventLoop* waker = nullptr;
};

TAsyncExecuter::TAsyncExecuter(Call call) : FState(std::make_shared<AsyncExecuterState>())
{
    // The worker holds the state and the call by value: nothing it touches
    // belongs to a caller that may have returned long ago.
    std::thread([state = FState, call = std::move(call)]() mutable {
        QVariant result;
        std::exception_ptr error;
        try {
            if (call)
                result = call();
        } catch (...) {
            error = std::current_exception();
        }
        call = nullptr; // free what the call captured here, not in the caller
        std::lock_guard lock(state->mutex);
        if (!state->released) {
            state->result = std::move(result);
            state->error = error;
        }
        state->finished = true;
        if (state->waker)
            QMetaObject::invokeMethod(state->waker, &QEventLoop::quit, Qt::QueuedConnection);
        state->done.notify_all();
    }).detach();
}

TAsyncExecuter::~TAsyncExecuter()
{
    std::lock_guard lock(FState->mutex);
    FState->released = true;
    FState->waker = nullptr;
}

bool TAsyncExecuter::Finished() const
{
    std::lock_guard lock(FState->mutex);
    return FState->finished;
}

QVariant TAsyncExecuter::WaitWithMessageLoop(const ErrorHandler& onError, int timeoutMs)
{
    {
        std::lock_guard lock(FState->mutex);
        if (FState->waited)
            return {};
        FState->waited = true;
    }
    const QDeadlineTimer deadline =
        timeoutMs > 0 ? QDeadlineTimer(timeoutMs, Qt::PreciseTimer) : QDeadlineTimer(QDeadlineTimer::Forever);
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        bool finished = false;
        {
            std::lock_guard lock(FState->mutex);
            finished = FState->finished;
            if (!finished)
                FState->waker = &loop;
        }
        if (!finished) {
            if (!deadline.isForever())
                timer.start(std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())));
            // Ends on the worker's wake-up, the time-out, or when the
            // application or thread is quitting (then we give up like at a
            // time-out rather than spin on a loop that returns at once).
            loop.exec();
        }
    } else {
        // Start-up before any application object: no loop to keep turning.
        std::unique_lock lock(FState->mutex);
        const auto isFinished = [this] { return FState->finished; };
        if (deadline.isForever())
            FState->done.wait(lock, isFinished);
        else
            FState->done.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())),
                                  isFinished);
    }

    QVariant result;
    std::exception_ptr error;
    {
        std::lock_guard lock(FState->mutex);
        FState->waker = nullptr;
        if (FState->finished) {
            result = FState->result;
            error = FState->error;
        }
        FState->released = true;
        FState->result = QVariant();
        FState->error = nullptr;
    }
    if (error) {
        if (onError)
            onError(error);
        return {};
    }
    return result;
}

QVariant ExecuteWithMessageLoop(TAsyncExecuter::Call call, const TAsyncExecuter::ErrorHandler& onError, int timeoutMs)
{
    TAsyncExecuter executer(std::move(call));
    return executer.WaitWithMessageLoop(onError, timeoutMs);
}
