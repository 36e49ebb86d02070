/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal. Their handler writes the signal number as one
 * byte into a non-blocking pipe. A socket notifier on the read end drains the pipe in the event
 * loop and emits Received once per byte. The pipe and the previous handlers are file-static, which
 * is why only one object may exist at a time.
 */
#include "shared/app/TerminationSignal.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{

const std::array<int, 3> handledSignals = {SIGTERM, SIGINT, SIGHUP};
// The pipe's ends; the handler may touch nothing else.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[3];

extern "C" void onSignal(int number)
{
    // write may change errno while the interrupted code is still using it, so it is saved and
    // restored.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up: losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent)
{
    // If the pipe cannot be made, no handler is installed and Installed() stays false.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < handledSignals.size(); ++i)
        sigaction(handledSignals[i], &action, &previous[i]);
    FNotifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TerminationSignal::readPipe);
    FInstalled = true;
}

TerminationSignal::~TerminationSignal()
{
    if (!FInstalled)
        return;
    // The handlers are restored before the pipe is closed, so a late signal never writes into a
    // closed descriptor.
    for (size_t i = 0; i < handledSignals.size(); ++i)
        sigaction(handledSignals[i], &previous[i], nullptr);
    delete FNotifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignal::readPipe()
{
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop empties the pipe and stops when read returns -1
    // instead of waiting.
    while (::read(pipeEnds[0], &byte, 1) == 1)
        Q_EMIT Received(int(byte));
}
