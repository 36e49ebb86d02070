/*
 * Reads and writes the schedule keys of the [Import] section through an ini object the caller
 * owns, and reads or writes the Stopped key by opening the settings file by its path on each call.
 * ScheduleNumber turns a stored hour or minute text into a number the schedule timer can compare,
 * with -1 for text that is not a number.
 */
#include "import/schedule/ScheduleSettings.h"

#include "shared/ini/IniFilesW.h"
#include "shared/options/SettingsFile.h"

ScheduleSettings ReadScheduleSettings(const TCustomIniFileW& ini)
{
    ScheduleSettings s;
    // Both flags default to false, so a file without these keys leaves the daily start and stop
    // switched off.
    s.ScheduleStart = ini.ReadBool(ImportSection, QStringLiteral("ScheduleStart"), false);
    s.ScheduleStop = ini.ReadBool(ImportSection, QStringLiteral("ScheduleStop"), false);
    // A missing time key reads as empty text, which ScheduleNumber turns into -1.
    s.StartHour = ini.ReadString(ImportSection, QStringLiteral("ScheduleStartHour"), QString());
    s.StartMin = ini.ReadString(ImportSection, QStringLiteral("ScheduleStartMin"), QString());
    s.StopHour = ini.ReadString(ImportSection, QStringLiteral("ScheduleStopHour"), QString());
    s.StopMin = ini.ReadString(ImportSection, QStringLiteral("ScheduleStopMin"), QString());
    return s;
}

void WriteScheduleSettings(TCustomIniFileW& ini, const ScheduleSettings& s)
{
    WriteIniValues(ini, {
                            {ImportSection, QStringLiteral("ScheduleStart"), IniBoolText(s.ScheduleStart)},
                            {ImportSection, QStringLiteral("ScheduleStop"), IniBoolText(s.ScheduleStop)},
                            {ImportSection, QStringLiteral("ScheduleStartHour"), s.StartHour},
                            {ImportSection, QStringLiteral("ScheduleStartMin"), s.StartMin},
                            {ImportSection, QStringLiteral("ScheduleStopHour"), s.StopHour},
                            {ImportSection, QStringLiteral("ScheduleStopMin"), s.StopMin},
                        });
}

bool ReadStopped(const QString& settingsFile)
{
    return TIniFileW(settingsFile).ReadBool(ImportSection, QStringLiteral("Stopped"), false);
}

void WriteStopped(const QString& settingsFile, bool stopped)
{
    // The file is created before the write, so a first Stop on a new computer still leaves a file
    // with the key in it.
    CreateSettingsFileIfMissing(settingsFile);
    TIniFileW(settingsFile).WriteBool(ImportSection, QStringLiteral("Stopped"), stopped);
}

int ScheduleNumber(const QString& text)
{
    bool isNumber = false;
    // Surrounding spaces are dropped, so " 7" and "07" both give 7, while "" and "7a" fail to
    // parse and give -1.
    const int value = text.trimmed().toInt(&isNumber);
    return isNumber ? value : -1;
}
