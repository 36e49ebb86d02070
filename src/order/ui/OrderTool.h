#pragma once
// The order tool's start: no splash (it starts with the session and has no
// main window to wait for), the language file and texts, the tray, the hot
// key and the bus command; "--order" runs one pass in the running copy, or
// in this one once it runs.

#include "order/CardOrderPass.h"
#include "shared/ui/ProgramStart.h"

#include <QStringList>

#include <optional>

inline const QString OrderArgument = QStringLiteral("--order");

// What main hands to RunProgram, with the card routine of the tool and the
// program's command line (tests give others).
ProgramStart OrderToolStart(CardOrderRoutine routine = {}, std::optional<QStringList> arguments = {});
