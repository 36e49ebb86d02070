#pragma once
// SIGTERM (and SIGINT, SIGHUP) turned into a Qt signal in the event loop: the
// handler only writes a byte into a pipe, and a socket notifier on the other
// end emits Received in the thread that made the object. A program connects
// it to its one shutdown routine, so a desktop that logs out or a service
// manager that stops the program ends it as its own Quit command does.
//
// One object per process at a time; it restores the previous handlers when it
// is destroyed.

#include <QObject>

#include <memory>

class QSocketNotifier;

class TerminationSignal : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

    // False when the pipe or the handlers could not be set up (the program
    // then ends only by its own commands).
    bool Installed() const { return FInstalled; }

Q_SIGNALS:
    // The number of the signal that arrived.
    void Received(int signalNumber);

private:
    void readPipe();

    bool FInstalled = false;
    QSocketNotifier* FNotifier = nullptr;
};
