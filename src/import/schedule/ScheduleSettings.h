#pragma once
// The [Import] section of the settings file: whether the librarian stopped
// processing (while not, the program starts it by itself), and the daily
// start and stop times. Hours and minutes are kept as the texts of the
// schedule window's lists ("0" to "23", "0" to "59", no leading zeros).

#include <QString>

class TCustomIniFileW;

inline const QString ImportSection = QStringLiteral("Import");

struct ScheduleSettings {
    bool ScheduleStart = false;
    bool ScheduleStop = false;
    // Empty when the file has none: the window then keeps its first item.
    QString StartHour, StartMin, StopHour, StopMin;
};

ScheduleSettings ReadScheduleSettings(const TCustomIniFileW& ini);
// ScheduleStart, ScheduleStop, then the four times, in that order.
void WriteScheduleSettings(TCustomIniFileW& ini, const ScheduleSettings& schedule);

// [Import] Stopped of the settings file (default false).
bool ReadStopped(const QString& settingsFile);
// Writes [Import] Stopped, creating the settings file first when it is
// missing, as the settings object creates it.
void WriteStopped(const QString& settingsFile, bool stopped);

// The time of day a hour and minute text of the section stand for; -1 for a
// text that is no number.
int ScheduleNumber(const QString& text);
