#pragma once
// Runs one slow call that cannot be split (opening a database on a slow or
// absent drive) on a worker thread while the calling thread's event loop
// keeps turning, so that its windows stay responsive, with an optional
// time-out after which the caller gives up.
//
// The caller may give up before the call ends: the worker then owns what the
// call needs (the call object and the shared state) and frees it when the
// call returns; its result and error are dropped. Errors are reported in the
// caller's thread, and only while it still waits, so an error handler may
// touch widgets.

#include <QVariant>

#include <exception>
#include <functional>
#include <memory>

struct AsyncExecuterState;

class TAsyncExecuter
{
public:
    using Call = std::function<QVariant()>;
    using ErrorHandler = std::function<void(const std::exception_ptr&)>;

    // Starts the call on its own thread at once.
    explicit TAsyncExecuter(Call call);
    // Stops waiting (if still waiting); a running call finishes on its own.
    ~TAsyncExecuter();
    TAsyncExecuter(const TAsyncExecuter&) = delete;
    TAsyncExecuter& operator=(const TAsyncExecuter&) = delete;

    // Waits until the call has ended or timeoutMs has passed (0: no limit),
    // keeping this thread's event loop turning without spinning. Returns the
    // call's result; an invalid QVariant when it raised (onError is then
    // called here, once) or when the wait ended first. One wait per executer.
    QVariant WaitWithMessageLoop(const ErrorHandler& onError, int timeoutMs);

    bool Finished() const;

private:
    std::shared_ptr<AsyncExecuterState> FState;
};

// TAsyncExecuter(call).WaitWithMessageLoop(onError, timeoutMs).
QVariant ExecuteWithMessageLoop(TAsyncExecuter::Call call, const TAsyncExecuter::ErrorHandler& onError, int timeoutMs);
