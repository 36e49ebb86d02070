#include "shared/catalogue/Storage.h"

#include "shared/base/Paths.h"

QString StorageDatabasePath(const QString& folder)
{
    return IncludeTrailingPathDelimiter(folder) + BooksDatabaseFileName;
}

QString StorageAliasByPath(const TStorageList& storages, const QString& folder)
{
    for (const TStorage& s : storages)
        if (s.Folder == folder)
            return s.Alias;
    return QString();
}
