/*
 * Checks, creates and upgrades the database files behind the settings folders. CheckDatabaseFile
 * first judges the folder's volume in the mount table, then either only tests for the file or
 * makes the folder and the file, logging each failure; EnsureDatabaseFileWarned adds a warning box
 * for a refused folder. SettingsDatabases lists the readers, statistics and import-queue databases
 * a load checks, with localized messages and built-in fallbacks, and FoldersAskedFor picks the
 * folders where an OK may create them. UpgradeSettingsDatabases runs the schema upgrades on the
 * files once they are known to exist.
 */
#include "shared/options/DatabaseFiles.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/DelphiFormat.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/UserDatabase.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/db/DatabaseUpgrade.h"
#include "shared/db/FieldCaptions.h"
#include "shared/devices/MountTable.h"
#include "shared/lang/LocalizedTexts.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

// Builds the path from the root one component at a time, so "/a/b/" becomes mkdir "/a", then
// "/a/b". Empty parts from a leading or doubled slash are skipped.
void MakeFolderPath(const QString& folder)
{
    const QString clean = ExcludeTrailingPathDelimiter(folder);
    QString path;
    for (const QString& part : clean.split(QLatin1Char('/'))) {
        if (part.isEmpty())
            continue;
        path += QLatin1Char('/') + part;
        const QByteArray native = NativePath(path);
        if (::mkdir(native.constData(), 0777) == 0)
            continue;
        // errno is saved at once, before the QFileInfo call below can change it and spoil the
        // reason text.
        const int error = errno;
        // An existing directory is fine, but an existing plain file of that name still falls
        // through to the throw.
        if (error == EEXIST && QFileInfo(path).isDir())
            continue;
        throw ZelvorError(
            QStringLiteral("Cannot create the folder %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

DatabaseFileCheck CheckDatabaseFile(const ProgramContext& context, const QString& folder, const QString& fileName,
                                    DatabaseCreation creation)
{
    // The volume is judged before anything else, so an unusable volume is Refused even with
    // MakeMissing and nothing is created on it.
    if (TestFolderVolume(folder, MountTable::Load(context.Environment().SystemRoot)) != FolderVolume::fvUsable) {
        context.WriteLog(QStringLiteral("Path not found:") + folder);
        return DatabaseFileCheck::Refused;
    }
    const QString path = IncludeTrailingPathDelimiter(folder) + fileName;
    // With ExistingOnly neither the folder nor the file is ever made; only a regular file counts
    // as present.
    if (creation == DatabaseCreation::ExistingOnly) {
        if (QFileInfo(path).isFile())
            return DatabaseFileCheck::Ok;
        context.WriteLog(QStringLiteral("Database not found: ") + path);
        return DatabaseFileCheck::Missing;
    }
    try {
        if (!QFileInfo(folder).isDir())
            MakeFolderPath(folder);
        // An existing file is never replaced; only a missing one is made.
        if (!QFileInfo::exists(path)) {
            // Reader cards hold personal data: the file is the owner's alone.
            if (fileName == UsersDatabaseFileName)
                CreateReadersDatabase(path);
            else
                CreateDatabaseFromTemplate(fileName, path);
        }
    } catch (const std::exception& e) {
        // Two programs starting together may both find the file missing; the
        // one whose copy loses the race still has its database.
        if (QFileInfo(path).isFile())
            return DatabaseFileCheck::Ok;
        // Reached only when the failure left no database file behind.
        context.WriteLog(ExceptionLogText(e));
        return DatabaseFileCheck::Failed;
    }
    return DatabaseFileCheck::Ok;
}

QString DatabaseFileMessage::Text() const
{
    return FormatText(Format, Fallback, {Argument});
}

DatabaseFileCheck EnsureDatabaseFileWarned(const ProgramContext& context, const QString& folder,
                                           const QString& fileName, const DatabaseFileMessage& message,
                                           DatabaseCreation creation)
{
    const DatabaseFileCheck result = CheckDatabaseFile(context, folder, fileName, creation);
    // Only Refused shows the box; Failed and Missing are just logged here, and the caller decides
    // what to tell the librarian.
    if (result == DatabaseFileCheck::Refused)
        ShowWarning(context.Prompts(), message.Text());
    return result;
}

// The order of the list is the order a load checks them in. TextOr takes the language file's text
// when it has the key, and the built-in sentence otherwise; that sentence is also kept as the
// Fallback for a malformed format.
QList<SettingsDatabase> SettingsDatabases(const LocalizedTexts& texts, const CommonSettings& v)
{
    const QString usersFallback = QStringLiteral("User database %s inaccessible. Will used default user database");
    const QString statisticsFallback =
        QStringLiteral("Statistics database %s inaccessible. Will used default statistic database");
    const QString usersMissing = QStringLiteral(
        "Папка базы данных читателей не найдена или в ней нет базы читателей: %s. Новая пустая база не создана. "
        "Подключите диск или сетевую папку либо выберите в настройках другую папку");
    const QString statisticsMissing = QStringLiteral(
        "Папка базы данных статистики не найдена или в ней нет базы статистики: %s. Новая пустая база не создана. "
        "Подключите диск или сетевую папку либо выберите в настройках другую папку");
    const QString importText = QStringLiteral("Import inaccessible");
    return {
        {v.UserDatabasePath,
         UsersDatabaseFileName,
         {texts.TextOr(QStringLiteral("UserDBInaccessible"), usersFallback), usersFallback, v.UserDatabasePath},
         {texts.TextOr(QStringLiteral("UserDBMissing"), usersMissing), usersMissing, v.UserDatabasePath},
         SettingsFolder::Readers},
        {v.StatisticDatabasePath,
         StatisticsDatabaseFileName,
         {texts.TextOr(QStringLiteral("StatisticDBInaccessible"), statisticsFallback), statisticsFallback,
          v.StatisticDatabasePath},
         {texts.TextOr(QStringLiteral("StatisticDBMissing"), statisticsMissing), statisticsMissing,
          v.StatisticDatabasePath},
         SettingsFolder::Statistics},
        {GetImportFolder(),
         ImportDatabaseFileName,
         {importText, importText, QString()},
         {importText, importText, QString()},
         SettingsFolder::ImportQueue},
    };
}

// Chosen storages come first, in the storage list's order. Then each of the readers and statistics
// folders is added when it changed or was chosen, compared with a trailing delimiter so "/db" and
// "/db/" match: "/db/" changed to "/db2" adds "/db2/". Duplicates are not removed.
QStringList FoldersAskedFor(const StorageList& storages, const CommonSettings& values, const CommonSettings& before,
                            const QStringList& chosen)
{
    QStringList folders;
    for (const Storage& storage : storages)
        if (chosen.contains(storage.Folder))
            folders.append(storage.Folder);
    for (const auto& [now, was] : {std::pair{values.UserDatabasePath, before.UserDatabasePath},
                                   std::pair{values.StatisticDatabasePath, before.StatisticDatabasePath}})
        if (IncludeTrailingPathDelimiter(now) != IncludeTrailingPathDelimiter(was) || chosen.contains(now))
            folders.append(IncludeTrailingPathDelimiter(now));
    return folders;
}

DatabaseFileMessage DefaultStorageMissingMessage(const LocalizedTexts& texts, const QString& folder)
{
    const QString fallback = QStringLiteral(
        "Папка хранилища по умолчанию не найдена или в ней нет каталога книг: %s. Новое пустое хранилище не "
        "создано. Подключите диск или сетевую папку либо выберите в настройках другое хранилище");
    return {texts.TextOr(QStringLiteral("DefaultStorageMissing"), fallback), fallback, folder};
}

void UpgradeSettingsDatabases(const CommonSettings& v, const StorageList& storages, SettingsConnection& connection)
{
    // File names are joined to the folders directly, so each settings folder is expected to end in
    // a delimiter.
    const QString usersPath = v.UserDatabasePath + UsersDatabaseFileName;
    const QString statisticsPath = v.StatisticDatabasePath + StatisticsDatabaseFileName;
    const QString booksPath = v.DefaultLibPath + BooksDatabaseFileName;
    UpgradeReadersAndStatisticsGuids(usersPath, statisticsPath);
    EnsureDefaultReader(usersPath);
    UpgradeOrdersStorageColumns(statisticsPath);
    connection.SetDatabase(booksPath);
    ConvertDurationColumn(booksPath);
    // A storage found at the last rebuild may be gone since (the rebuild
    // runs in the first program only); its catalogue is not made anew here.
    for (const Storage& storage : storages)
        if (storage.Enabled && QFileInfo(storage.Folder + BooksDatabaseFileName).isFile())
            AddCatalogueColumns(storage.Folder + BooksDatabaseFileName);
    // The default storage's catalogue is upgraded whether or not it is in the storage list or
    // enabled.
    AddCatalogueColumns(booksPath);
    AddCatalogueColumns(statisticsPath);

    LoadFieldCaptions(booksPath, usersPath, statisticsPath, GetImportFolder() + ImportDatabaseFileName,
                      GetLanguageFilePath());
}
