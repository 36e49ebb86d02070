#pragma once
// The recorder's registration with the user's session bus: a .service file in
// the user's data folder ($XDG_DATA_HOME/dbus-1/services) that lets the bus
// start this copy of the program on the first call. The installed programs
// need none (the package installs its own file); a copy run from elsewhere
// registers itself with --regserver and removes the file with --unregserver.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

inline const QString RecorderBusName = QStringLiteral("org.varnholt.ZlvRecorder");

// The user's service file of the recorder.
QString UserServiceFilePath();
// Its text for the program at Program (an absolute path).
QByteArray ServiceFileText(const QString& program);

// The exit code when the command line holds "--regserver" or
// "--unregserver" (also with one dash, any case): the file written or
// removed, 0; a failure is printed on stderr, 1. Nothing for any other
// command line: the program runs.
std::optional<int> HandleServerSwitches(const QStringList& arguments, const QString& program);
