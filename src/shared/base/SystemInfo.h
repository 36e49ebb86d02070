#pragma once
// The figures the about boxes show: the build's version, the operating
// system and the memory still available. The parsers take the text so tests
// can feed them what the kernel would print.

#include <QByteArray>
#include <QString>

#include <optional>

// The version of this build as four numbers: "%u.%u.%u.%u".
QString ProgramVersionText();

// "MemAvailable" of a /proc/meminfo text, in KB (the kernel counts in kB);
// none when the line is missing or no number.
std::optional<quint64> MemAvailableKB(const QByteArray& meminfo);
// The same for this machine, read now.
std::optional<quint64> ReadMemAvailableKB();

// The system's line as a person reads it: the distribution's name and
// version, and the kernel release after "Build ": "%s (Build %s)".
QString OperatingSystemText(const QString& name, const QString& release);
// The same for this machine (os-release and the kernel release).
QString ReadOperatingSystemText();
