#pragma once
// A private D-Bus daemon for one test: started on construction, stopped on
// destruction, never the desktop's session or system bus. With a service
// folder the bus starts the programs its .service files name on their first
// call, in the test's environment (HOME, XDG folders, QT_QPA_PLATFORM).

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>

class PrivateBus
{
public:
    explicit PrivateBus(const QString& serviceDir = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool IsRunning() const { return !FAddress.isEmpty(); }
    QString Address() const { return FAddress; }
    // A connection of its own to the private bus under a name unique to it.
    QDBusConnection Connect(const QString& name);
    // The environment of a program a test starts on this bus: HOME and the
    // XDG folders below Home (the runtime folder is made, private), no screen.
    QProcessEnvironment ProgramEnvironment(const QString& home) const;

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
    QString FAddress;
    QStringList FConnections;
};

// Starts a program detached in the given environment, as the main program
// starts its peers, and keeps its process ID so that the test can end it.
inline std::function<bool(const QString&, const QStringList&)> DetachedStarter(QProcessEnvironment env,
                                                                               QList<qint64>& pids)
{
    return [env = std::move(env), &pids](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessEnvironment(env);
        qint64 pid = 0;
        const bool started = process.startDetached(&pid);
        if (started)
            pids << pid;
        return started;
    };
}
