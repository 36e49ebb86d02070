/*
 * Builds every per-user folder and file path from Qt's standard locations, the XDG environment
 * variables and the host name. The settings paths all derive from GetSettingsFolder, which in turn
 * comes from the configuration location. The library paths derive from the documents location.
 * Installed files are looked up beside the executable first. Nothing is cached, so each call
 * reflects the environment at that moment.
 */
#include "shared/base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

QString GetSpecialFolderPathW(int csidl)
{
    switch (csidl) {
    case CSIDL_APPDATA:
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    case CSIDL_PERSONAL:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    default:
        return {};
    }
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString ExcludeTrailingPathDelimiter(const QString& path)
{
    QString result = path;
    // The size check keeps a lone "/" intact, so "/" and "///" both end as "/", while "/a//"
    // becomes "/a".
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString GetSettingsFolder()
{
    return IncludeTrailingPathDelimiter(GetSpecialFolderPathW(CSIDL_APPDATA))
           + QStringLiteral("Varnholt/Zelvor/");
}

QString GetLanguageFilePath() { return GetSettingsFolder() + QStringLiteral("locals.ini"); }
QString GetSettingsFilePath() { return GetSettingsFolder() + QStringLiteral("Zelvor.ini"); }
QString GetStateFilePath() { return GetSettingsFolder() + QStringLiteral("state.ini"); }
QString GetFirmwareFolder() { return GetSettingsFolder() + QStringLiteral("FirmWare/"); }

QString GetRuntimeFolder()
{
    // The environment variable wins; Qt's runtime location is asked only when the variable is
    // unset or empty.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Qt gives no folder when none is usable; that must not become "/".
    return folder.isEmpty() ? QString() : IncludeTrailingPathDelimiter(folder);
}

QString GetDefaultLibraryRoot()
{
    return IncludeTrailingPathDelimiter(GetSpecialFolderPathW(CSIDL_PERSONAL))
           + QStringLiteral("My digital talking books/");
}

QString GetDefaultStoragePath() { return GetDefaultLibraryRoot() + QStringLiteral("Library/"); }

QString GetImportFolder()
{
    // One folder per host, for example host "desk1.lib.local" gives settings folder +
    // "Import/desk1/".
    return GetSettingsFolder() + QStringLiteral("Import/") + GetComputerName() + QLatin1Char('/');
}

QString GetProgramFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    // When Qt reports no application folder, the working directory is used instead.
    return IncludeTrailingPathDelimiter(dir.isEmpty() ? QDir::currentPath() : dir);
}

QString FindInstalledDataFile(const QString& name)
{
    // A copy beside the executable takes precedence over the XDG data folders;
    // QStandardPaths::locate returns "" when no data folder has the file.
    const QString beside = GetProgramFolder() + name;
    if (QFileInfo::exists(beside))
        return beside;
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("Varnholt/Zelvor/") + name);
}

QString GetComputerName()
{
    // The buffer starts zeroed and gethostname gets one byte less, so the text stays
    // NUL-terminated even when the name is truncated.
    char buffer[256] = {};
    QString name;
    if (gethostname(buffer, sizeof buffer - 1) == 0)
        name = QString::fromLocal8Bit(buffer);
    name = name.section(QLatin1Char('.'), 0, 0);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    // "." and ".." are replaced because as a folder name they would point at the current or parent
    // folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("localhost");
    return name;
}

QString GetFieldListSql(const QString& tableName)
{
    QString quoted = tableName;
    // Doubling embedded quotes keeps the name inside one identifier, for example a"b becomes
    // "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QStringLiteral("SELECT * FROM \"") + quoted + QStringLiteral("\" LIMIT 1");
}
