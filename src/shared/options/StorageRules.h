#pragma once
// What the storage list accepts, as the settings window and the start-values
// wizard tell the librarian where a name is typed or a folder picked. Each
// check gives the refusal to show, in the language file's language, or ""
// when the value may be taken.

#include "shared/catalogue/Storage.h"

#include <QString>
#include <QStringList>

// A storage folder or name as the kept list holds it: the list joins its
// entries with ";", so a ";" or a line break would turn one storage into
// others.
QString StorageTextRefusal(const QString& text);

// A storage's name beside the names of the other storages: not empty, not
// another's (compared without regard to case: the default storage and the
// storage search find a storage by its name), and fit for the kept list.
QString StorageNameRefusal(const QString& alias, const QStringList& otherAliases);

// A folder added as a storage beside Others (a folder already listed is the
// caller's case: it is chosen again, not added). Deleting a book removes its
// folder inside the storage, and a book folder belongs to one catalogue, so
// the root folder is refused, and so is a folder inside another storage or
// one holding another storage (by the folders' texts and, for folders that
// exist, by where their links lead).
QString StorageFolderRefusal(const QString& folder, const StorageList& others);
