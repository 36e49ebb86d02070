/*
 * Rebuilds and reads the storage sections of the settings file. RebuildStorageSections reads the
 * kept list from [Common] and checks each storage through CheckStorage. It may add the default
 * storage, then gathers every line of the new tree into one value list, which is written in a
 * single call inside the owner's UnderBlock hook. ReadStorageSections follows the same tree back:
 * the root's LIB_PATHS names the list section, and each key of that section names one storage
 * section.
 */
#include "shared/options/StorageRebuild.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/AsyncExecuter.h"
#include "shared/base/DelphiFormat.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/options/SettingsFile.h"

#include <QVariant>

namespace
{

const QString LibPathsKey = QStringLiteral("LIB_PATHS");
// Each storage section is this name followed by the storage's index, and IsStorageSection's prefix
// rule covers all of them.
const QString StorageListSection = StorageSectionPrefix + QLatin1Char('.') + LibPathsKey;

// Only the rebuilt sections go. Following the values of the rebuilt keys, as
// sections reachable from them, would also take an alias such as "Common" for
// a section to erase (and loop on an alias that names the rebuilt tree
// itself).
bool IsStorageSection(const QString& section)
{
    // The match ignores case and needs the prefix alone or the prefix followed by ".". A section
    // whose name merely begins with the prefix's letters, such as the prefix followed by "X", is
    // left alone.
    return section.compare(StorageSectionPrefix, Qt::CaseInsensitive) == 0 ||
           section.startsWith(StorageSectionPrefix + QLatin1Char('.'), Qt::CaseInsensitive);
}

QString Formatted(const QString& format, const QString& fallback, const QString& argument)
{
    return FormatText(format, fallback, {argument});
}

// The alias of the default storage when it has to be added.
QString NewDefaultAlias(const LocalizedTexts& texts, const QStringList& aliases)
{
    return NextFreeStorageAlias(texts.Text(QStringLiteral("SearchFields.lbStorageName")), aliases);
}

} // namespace

DatabaseFileCheck CheckStorage(const ProgramContext& context, const QString& folder, DatabaseCreation creation)
{
    // Set by the error handler so that an error can be told apart from a timeout below. Both leave
    // the result invalid, but only a timeout still needs its log line.
    bool failed = false;
    const QVariant result = ExecuteWithMessageLoop(
        [&context, folder, creation]() -> QVariant {
            // The enum travels through the QVariant as an int and is turned back at the end, where
            // an error and a timeout both become Failed.
            return int(CheckDatabaseFile(context, folder, BooksDatabaseFileName, creation));
        },
        [&context, &failed](const std::exception_ptr& error) {
            failed = true;
            context.WriteLog(ExceptionText(error));
        },
        context.Environment().StorageCheckTimeoutMs);
    if (!result.isValid()) {
        if (!failed)
            context.WriteLog(QStringLiteral("Storage check timed out: ") + folder);
        return DatabaseFileCheck::Failed;
    }
    return DatabaseFileCheck(result.toInt());
}

void RebuildStorageSections(ProgramContext& context, const QString& settingsFile, const StorageRebuildHooks& hooks)
{
    LocalizedTexts& texts = context.Texts();
    texts.Load();
    TIniFileW ini(settingsFile);
    KeptStorageList kept = ReadKeptStorageList(ini);
    QStringList& folders = kept.Folders;
    QStringList& aliases = kept.Aliases;

    const QString checkText = texts.Text(QStringLiteral("OptionsForm.Messages.CheckStorage"));
    const QString inaccessibleFallback = QStringLiteral("Storage %s inaccessible");
    const QString inaccessible = texts.TextOr(QStringLiteral("StorageInaccessible"), inaccessibleFallback);
    const QString missingFallback =
        QStringLiteral("Папка хранилища «%s» не найдена или в ней нет каталога книг: %s. Хранилище не используется, "
                       "новое пустое хранилище не создано");
    const QString missing = texts.TextOr(QStringLiteral("StorageMissing"), missingFallback);
    // A kept storage gets MakeMissing only when the owner supplied MayMake and it agrees for that
    // folder; without the hook, nothing is made.
    const auto creationIn = [&hooks](const QString& folder) {
        return hooks.MayMake && hooks.MayMake(folder) ? DatabaseCreation::MakeMissing
                                                      : DatabaseCreation::ExistingOnly;
    };

    // The checks run before anything is written, so that the rebuilt
    // sections change in one short step under the block's mutex.
    const int keptCount = int(folders.size());
    QList<bool> reachable(keptCount, false);
    bool anyReachable = false;
    for (int n = keptCount - 1; n >= 0; --n) {
        hooks.Report(Formatted(checkText, QStringLiteral("%s"), aliases[n]));
        const DatabaseFileCheck result = CheckStorage(context, folders[n], creationIn(folders[n]));
        // Only Ok counts as reachable; any other result leaves the storage disabled in the rebuilt
        // sections.
        reachable[n] = result == DatabaseFileCheck::Ok;
        anyReachable = anyReachable || reachable[n];
        // A missing storage gets the longer warning naming its alias and folder; any other
        // unreachable result gets the inaccessible warning naming only the alias.
        if (result == DatabaseFileCheck::Missing) {
            if (hooks.Missing)
                hooks.Missing(folders[n]);
            hooks.Warn(FormatText(missing, missingFallback, {aliases[n], folders[n]}));
        } else if (!reachable[n]) {
            hooks.Warn(Formatted(inaccessible, inaccessibleFallback, aliases[n]));
        }
    }
    hooks.Report(QString());

    bool defaultAdded = false;
    bool defaultReachable = false;
    const QString defaultFolder = GetDefaultStoragePath();
    // The default storage is tried only when no kept storage answered Ok and its folder is not
    // kept already, so an unreachable kept default is never listed twice.
    if (!anyReachable && !folders.contains(defaultFolder)) {
        // Made on a first start (nothing kept yet) or when asked for; a kept
        // list whose storages are all gone gets the default storage only
        // when its catalogue is there already.
        const DatabaseCreation creation =
            keptCount == 0 ? DatabaseCreation::MakeMissing : creationIn(defaultFolder);
        // Checked directly: the default storage lies in the documents folder.
        const DatabaseFileCheck result = CheckDatabaseFile(context, defaultFolder, BooksDatabaseFileName, creation);
        // A Missing default is left out, and the kept list stays as read; any other result adds
        // the default, and Refused also adds a warning.
        if (result != DatabaseFileCheck::Missing) {
            // ReadLaunchWizard defaults to true, so a file without the key shows no
            // all-inaccessible warning.
            if (!ReadLaunchWizard(ini, true))
                hooks.Warn(texts.TextOr(QStringLiteral("AllStorageInaccessible"),
                                        QStringLiteral("All storage inaccessible. Will used default storage")));
            folders.append(defaultFolder);
            aliases.append(NewDefaultAlias(texts, aliases));
            defaultAdded = true;
            defaultReachable = result == DatabaseFileCheck::Ok;
            if (result == DatabaseFileCheck::Refused)
                hooks.Warn(Formatted(inaccessible, inaccessibleFallback, aliases.last()));
        }
    }

    QList<IniValue> values;
    values.append({StorageSectionPrefix, LibPathsKey, StorageListSection});
    auto addStorage = [&](int n, bool enabled) {
        const QString section = StorageListSection + QString::number(n);
        values.append({StorageListSection, LibPathsKey + QString::number(n), section});
        values.append({section, LibPathsKey, folders[n]});
        values.append({section, QStringLiteral("Alias"), aliases[n]});
        values.append({section, QStringLiteral("Enabled"), IniBoolText(enabled)});
    };
    // Written from the last index down, so a reader following the list section's keys in file
    // order sees the last kept storage first. For example, with kept A and B and default D added,
    // the order is LIB_PATHS1 (B), LIB_PATHS0 (A), then LIB_PATHS2 (D).
    for (int n = keptCount - 1; n >= 0; --n)
        addStorage(n, reachable[n]);
    if (defaultAdded) {
        // The [Common] kept list joins the values only when the default was added, so that the
        // list holds it from then on.
        values.append(KeptStorageListValues(kept));
        addStorage(keptCount, defaultReachable);
    }
    // No reader of this value exists; it is kept as the file always had it.
    if (!folders.isEmpty() &&
        (folders.size() == 1 || ini.ReadString(CommonSection, QStringLiteral("DefaultLibPath"), QString()).isEmpty()))
        values.append({StorageSectionPrefix, QStringLiteral("DefaultLibPath"), folders.first()});

    // The settings folder is made before the mutex is taken, so that the step under the mutex is
    // only the write.
    MakeFolderPath(GetSettingsFolder());
    // IsStorageSection picks the sections to replace, and every gathered value goes in this one
    // call.
    hooks.UnderBlock([&] { ini.ReplaceSections(IsStorageSection, values); });
}

bool StorageSectionsExist(const TCustomIniFileW& ini)
{
    // Only the root section is looked for; a root without its list section still counts as
    // present.
    return ini.SectionExists(StorageSectionPrefix);
}

StorageList ReadStorageSections(const TCustomIniFileW& ini)
{
    StorageList storages;
    const QString list = ini.ReadString(StorageSectionPrefix, LibPathsKey, QString());
    if (list.isEmpty())
        return storages;
    for (const QString& key : ini.ReadSection(list)) {
        const QString section = ini.ReadString(list, key, QString());
        Storage storage;
        // The folder always ends in the path delimiter; a missing Enabled key reads as false, and
        // a missing Alias reads as empty.
        storage.Folder = IncludeTrailingPathDelimiter(ini.ReadString(section, LibPathsKey, QString()));
        storage.Enabled = ini.ReadBool(section, QStringLiteral("Enabled"), false);
        storage.Alias = ini.ReadString(section, QStringLiteral("Alias"), QString());
        storages.append(storage);
    }
    return storages;
}
