#pragma once
// One storage: a library folder with its catalogue "books.mdb" and one
// sub-folder per book. The settings keep the list; the catalogue searches it.

#include <QList>
#include <QString>
#include <QStringList>

struct Storage {
    QString Folder;       // ends in "/"; its catalogue is Folder + "books.mdb"
    QString Alias;        // the name shown for it
    bool Enabled = false; // its catalogue was reachable when the list was last checked
};
using StorageList = QList<Storage>;

// The first storage whose folder is Folder; null when none. Every look-up of
// a storage by its folder goes through here (the settings, the catalogue's
// rows, the export's messages, the folders peers send), so that all of them
// agree. Folders compare by their exact text, case included (two folders that
// differ in case are two folders here), with any trailing "/" ignored on
// either side; a folder that merely begins with another's text is another.
const Storage* FindStorageByFolder(const StorageList& storages, const QString& folder);

// The alias of the storage FindStorageByFolder finds; "" when none.
QString StorageAliasByPath(const StorageList& storages, const QString& folder);

// Whether Alias is one of Aliases. Aliases compare without regard to case,
// as the catalogue compares texts: two storages whose names differ only in
// case could not be told apart in a storage search.
bool StorageAliasTaken(const QStringList& aliases, const QString& alias);

// The alias of a storage added without one: StorageWord (the language's word
// for a storage), a blank and the smallest number from 1 that makes an alias
// not taken yet.
QString NextFreeStorageAlias(const QString& storageWord, const QStringList& aliases);

// The catalogue file of a storage folder (a missing trailing "/" is added).
QString StorageDatabasePath(const QString& folder);
