#pragma once
// How the settings object's values stand in the settings file "Zelvor.ini":
// the [Common] keys with their defaults, the kept storage list ([Common]
// "LibPath" and "Aliases"), and the column sections. The storage sections
// rebuilt from the kept list are the storage rebuild's.

#include "shared/catalogue/Storage.h"
#include "shared/ini/IniFilesW.h"
#include "shared/options/OptionsValues.h"

#include <QList>
#include <QString>
#include <QStringList>

inline const QString CommonSection = QStringLiteral("Common");

// Booleans as the settings file has always held them.
QString IniBoolText(bool value);

// Several values in one write where the ini class offers it.
void WriteIniValues(TCustomIniFileW& ini, const QList<IniValue>& values);

// The kept storage list: folders and aliases, two parallel lists.
struct KeptStorageList {
    QStringList Folders;
    QStringList Aliases; // as many as Folders: a storage without its alias gets an empty one
};
KeptStorageList ReadKeptStorageList(const TCustomIniFileW& ini);
// The two [Common] lines that keep the list.
QList<IniValue> KeptStorageListValues(const KeptStorageList& list);

// Throws EExtraInfoException ("SaveSettings") for a storage whose folder or
// alias holds ";" or a line break: either would turn one storage of the kept
// list into others.
void CheckKeptStorageTexts(const StorageList& storages);

// The [Common] values with their defaults and forcings (OptionsValues);
// StorageCount is the number of storages the load found.
CommonSettings ReadCommonSettings(const TCustomIniFileW& ini, qsizetype storageCount);
// What a save writes to [Common], in the order the programs have always
// written it: the kept storage list, every value, and "LaunchWizard" off.
// The storage rebuild lists the kept storages from the last to the first, so
// they are kept in reverse of the order of Storages: a save followed by a
// rebuild and a load shows them in the same order again.
QList<IniValue> CommonSettingsValues(const CommonSettings& values, const StorageList& storages);

// [Common] "LaunchWizard", read now from the file.
bool ReadLaunchWizard(const TCustomIniFileW& ini, bool defaultValue);

// A settings file that does not exist yet is created holding only the UTF-16
// byte-order mark, as the programs have always created it; the folder must
// exist.
void CreateSettingsFileIfMissing(const QString& fileName);

// Fills Choice from Section: the section's keys in file order, brought in line
// with the columns of table "books" of the catalogue CataloguePath (new
// columns appended, checked only when the section is new and the column is
// one of DefaultColumns; vanished columns removed); each entry checked by its
// value (default True). A catalogue that cannot be opened leaves the section
// as it stands.
void FillColumnList(TCustomIniFileW& ini, ColumnChoice& choice, const QStringList& defaultColumns,
                    const QString& section, const QString& cataloguePath);
// FillColumnList with the default columns, then entries without a field
// caption removed (the views cannot name them).
void LoadColumnChoice(TCustomIniFileW& ini, ColumnChoice& choice, const QString& section, const QString& cataloguePath);
// Replaces Section by the entries of Choice, in list order.
void SaveColumnChoice(TCustomIniFileW& ini, const ColumnChoice& choice, const QString& section);
