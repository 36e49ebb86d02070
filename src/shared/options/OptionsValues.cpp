/*
 * Supplies the values a settings file without [Common] keys starts from, the clean-up applied to
 * values read from it, and the columns checked in a new column section. DefaultCommonSettings and
 * ForceCommonSettings both fall back on the default storage path.
 */
#include "shared/options/OptionsValues.h"

#include "shared/base/Paths.h"

CommonSettings DefaultCommonSettings()
{
    // Read once, so the three database folders get the same path.
    const QString defaultStorage = GetDefaultStoragePath();
    CommonSettings values;
    values.DefaultLibPath = defaultStorage;
    values.UserDatabasePath = defaultStorage;
    values.StatisticDatabasePath = defaultStorage;
    return values;
}

void ForceCommonSettings(CommonSettings& values, qsizetype storageCount)
{
    if (values.DefaultLibPath.isEmpty())
        values.DefaultLibPath = GetDefaultStoragePath();
    values.DefaultLibPath = IncludeTrailingPathDelimiter(values.DefaultLibPath);
    // Only ever turns the flag on: with one storage (storageCount 1) it becomes true even when the
    // file says 0.
    values.UseDefaultLibPath = values.UseDefaultLibPath || storageCount < 2;
    values.UserDatabasePath = IncludeTrailingPathDelimiter(values.UserDatabasePath);
    values.StatisticDatabasePath = IncludeTrailingPathDelimiter(values.StatisticDatabasePath);
    // A default-built CommonSettings holds the member defaults (".mp3", ".m3u") used as fallbacks;
    // the comparison is exact, so ".MP3" becomes ".mp3".
    const CommonSettings defaults;
    if (values.SoundFileExt != QLatin1String(".mp3") && values.SoundFileExt != QLatin1String(".gkf"))
        values.SoundFileExt = defaults.SoundFileExt;
    if (values.PlayListFileExt != QLatin1String(".m3u") && values.PlayListFileExt != QLatin1String(".rgk"))
        values.PlayListFileExt = defaults.PlayListFileExt;
}

const QStringList& DefaultCheckedColumns()
{
    // Built once on the first call; callers compare against it without regard to case.
    static const QStringList columns = {QStringLiteral("Author"), QStringLiteral("Title"), QStringLiteral("Announcer"),
                                        QStringLiteral("Total_length_SEC"), QStringLiteral("Total_size_KB")};
    return columns;
}
