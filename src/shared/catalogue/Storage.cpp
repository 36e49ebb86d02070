/*
 * Finds storages by their folder, makes aliases for storages added without one, and builds a
 * storage's catalogue path. Folders compare as exact text after trailing slashes are dropped,
 * while aliases compare without regard to case.
 */
#include "shared/catalogue/Storage.h"

#include "shared/base/Paths.h"

#include <QStringView>

namespace
{

// "/" itself stays "/": it is a folder, and "" is none.
QStringView WithoutTrailingSlashes(const QString& folder)
{
    QStringView view(folder);
    // At least one character is kept, so "//" becomes "/" and "a//" becomes "a".
    while (view.size() > 1 && view.endsWith(u'/'))
        view.chop(1);
    return view;
}

} // namespace

const Storage* FindStorageByFolder(const StorageList& storages, const QString& folder)
{
    const QStringView wanted = WithoutTrailingSlashes(folder);
    // An empty folder matches no storage, even one whose Folder is also empty.
    if (wanted.isEmpty())
        return nullptr;
    for (const Storage& storage : storages)
        if (WithoutTrailingSlashes(storage.Folder) == wanted)
            return &storage;
    return nullptr;
}

QString StorageAliasByPath(const StorageList& storages, const QString& folder)
{
    const Storage* storage = FindStorageByFolder(storages, folder);
    return storage ? storage->Alias : QString();
}

bool StorageAliasTaken(const QStringList& aliases, const QString& alias)
{
    return aliases.contains(alias, Qt::CaseInsensitive);
}

QString NextFreeStorageAlias(const QString& storageWord, const QStringList& aliases)
{
    const QString base = storageWord + QLatin1Char(' ');
    // With "Storage 1" and "storage 2" taken (case ignored) and "Storage" as the word, the loop
    // stops at 3 and gives "Storage 3".
    int number = 1;
    while (StorageAliasTaken(aliases, base + QString::number(number)))
        ++number;
    return base + QString::number(number);
}

QString StorageDatabasePath(const QString& folder)
{
    return IncludeTrailingPathDelimiter(folder) + BooksDatabaseFileName;
}
