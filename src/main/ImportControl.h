#pragma once
// The main program's side of the import program: it is started when it does
// not run. The import program runs exactly when its bus name has an owner (it
// owns the name as its single-instance place).

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <functional>

inline const QString ImportBusName = QStringLiteral("org.varnholt.ZlvImport");

// Starts a program detached (path, arguments); false when it cannot.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

// The import program beside the running program.
QString ImportProgramPath();

// Starts ProgramPath with "-m" (into the notification area) when Bus shows no
// owner of the import program's name and the file exists. Without a bus the
// program cannot tell, and starts it (its own single-instance check keeps it
// from running twice).
void StartImportIfNotRunning(const QDBusConnection& bus, const QString& programPath, const ProgramStarter& start);

// Starts a program with QProcess::startDetached.
bool StartDetachedProgram(const QString& program, const QStringList& arguments);
