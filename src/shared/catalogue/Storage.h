#pragma once
// One storage: a library folder with its catalogue "books.mdb" and one
// sub-folder per book. The settings keep the list; the catalogue searches it.

#include <QList>
#include <QString>

struct TStorage {
    QString Folder;       // ends in "/"; its catalogue is Folder + "books.mdb"
    QString Alias;        // the name shown for it
    bool Enabled = false; // its catalogue was reachable when the list was last checked
};
using TStorageList = QList<TStorage>;

// The catalogue file of a storage folder (a missing trailing "/" is added).
QString StorageDatabasePath(const QString& folder);
// The alias of the first storage whose folder is exactly Folder; "" when none.
QString StorageAliasByPath(const TStorageList& storages, const QString& folder);
