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
