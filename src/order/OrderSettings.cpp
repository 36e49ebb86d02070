/*
 * Reads the autorun flag from the main settings file and writes it back, first creating the folder
 * and the file when a write needs them.
 */
#include "order/OrderSettings.h"

#include "shared/ini/IniFilesW.h"
#include "shared/options/SettingsFile.h"

#include <QDir>
#include <QFileInfo>

bool ReadAutorunOrderApp(const QString& settingsFile)
{
    return TIniFileW(settingsFile).ReadBool(OrderSection, AutorunOrderAppKey, true);
}

void WriteAutorunOrderApp(const QString& settingsFile, bool value)
{
    // mkpath succeeds for an existing folder, so repeated writes are harmless.
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    CreateSettingsFileIfMissing(settingsFile);
    TIniFileW(settingsFile).WriteBool(OrderSection, AutorunOrderAppKey, value);
}
