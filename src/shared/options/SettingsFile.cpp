/*
 * Maps the settings values onto keys of the ini file and back: the [Common] values, the kept
 * storage list as two parallel ";"-joined lists, the launch-wizard flag and the column choices.
 * Reads go through TCustomIniFileW with a default for each absent key. Writes are gathered as
 * IniValue lists and given to WriteIniValues, which passes them to a TIniFileW in one WriteStrings
 * call and otherwise writes them key by key. The column filler opens the catalogue at the given
 * path to learn the columns of table "books"; without it a section is read as it stands.
 */
#include "shared/options/SettingsFile.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/db/FieldCaptions.h"
#include "shared/lang/Language.h"
#include "shared/options/StorageRules.h"

#include <QFile>

namespace
{

// The kept list form: entries joined by ";", each followed by one; a final
// ";" adds no entry, but an empty entry in the middle stays (the aliases are
// parallel to the folders).
QStringList SplitKeptList(const QString& text)
{
    // An empty text gives no entries: split would return one empty entry.
    if (text.isEmpty())
        return {};
    QStringList parts = text.split(QLatin1Char(';'));
    // Only the final empty part goes: "a;;b;" splits into "a", "", "b", "" and keeps "a", "", "b".
    if (parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

QString JoinKeptList(const QStringList& entries)
{
    QString text;
    // Every entry gets its own ";", so "a" and "" become "a;;", which SplitKeptList reads back as
    // "a" and "": the lists round-trip.
    for (const QString& entry : entries)
        text += entry + QLatin1Char(';');
    return text;
}

bool ContainsNoCase(const QStringList& list, const QString& text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

} // namespace

QString IniBoolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

void WriteIniValues(TCustomIniFileW& ini, const QList<IniValue>& values)
{
    // A TIniFileW takes the whole list in one call; any other ini object gets one WriteString per
    // value.
    if (auto* file = dynamic_cast<TIniFileW*>(&ini)) {
        file->WriteStrings(values);
        return;
    }
    for (const IniValue& value : values)
        ini.WriteString(value.Section, value.Ident, value.Value);
}

KeptStorageList ReadKeptStorageList(const TCustomIniFileW& ini)
{
    KeptStorageList list;
    list.Folders = SplitKeptList(ini.ReadString(CommonSection, QStringLiteral("LibPath"), QString()));
    list.Aliases = SplitKeptList(ini.ReadString(CommonSection, QStringLiteral("Aliases"), QString()));
    // Aliases are padded with empty ones so each folder has an alias at its index; aliases beyond
    // the folders are kept.
    while (list.Aliases.size() < list.Folders.size())
        list.Aliases.append(QString());
    return list;
}

QList<IniValue> KeptStorageListValues(const KeptStorageList& list)
{
    return {
        {CommonSection, QStringLiteral("LibPath"), JoinKeptList(list.Folders)},
        {CommonSection, QStringLiteral("Aliases"), JoinKeptList(list.Aliases)},
    };
}

void CheckKeptStorageTexts(const StorageList& storages)
{
    for (const Storage& storage : storages) {
        for (const QString& text : {storage.Folder, storage.Alias}) {
            // Folder, then alias, of each storage in turn; the first non-empty refusal text is
            // thrown as the extra info of the exception.
            if (const QString refusal = StorageTextRefusal(text); !refusal.isEmpty())
                throw EExtraInfoException(QStringLiteral("SaveSettings"), refusal);
        }
    }
}

CommonSettings ReadCommonSettings(const TCustomIniFileW& ini, qsizetype storageCount)
{
    const CommonSettings d = DefaultCommonSettings();
    const QString C = CommonSection;
    CommonSettings v;
    v.DefaultLibPath = ini.ReadString(C, QStringLiteral("DefaultLibPath"), d.DefaultLibPath);
    v.UseDefaultLibPath = ini.ReadBool(C, QStringLiteral("UseDefaultLibPath"), d.UseDefaultLibPath);
    v.UserDatabasePath = ini.ReadString(C, QStringLiteral("UserDatabasePath"), d.UserDatabasePath);
    v.StatisticDatabasePath = ini.ReadString(C, QStringLiteral("StatisticDatabasePath"), d.StatisticDatabasePath);
    v.SoundFileExt = ini.ReadString(C, QStringLiteral("SoundFileExt"), d.SoundFileExt);
    v.PlayListFileExt = ini.ReadString(C, QStringLiteral("PlayListFileExt"), d.PlayListFileExt);
    v.UseDefaultReader = ini.ReadBool(C, QStringLiteral("UseDefaultReader"), d.UseDefaultReader);
    v.UseMultiUsb = ini.ReadBool(C, QStringLiteral("UseMultiUsb"), d.UseMultiUsb);
    v.WritePreview = ini.ReadBool(C, QStringLiteral("WritePreview"), d.WritePreview);
    v.DisableDelete = ini.ReadBool(C, QStringLiteral("DisableDelete"), d.DisableDelete);
    v.Reencoder = static_cast<quint8>(ini.ReadInteger(C, QStringLiteral("Reencoder"), d.Reencoder));
    bool isNumber = false;
    // Read as text and parsed by toLongLong so the full 64-bit range is kept; absent, non-numeric
    // or negative text ("", "abc", "-1") gives the default.
    const qint64 reserve = ini.ReadString(C, QStringLiteral("RootFreeSpaceReserve"), QString()).toLongLong(&isNumber);
    v.RootFreeSpaceReserve = isNumber && reserve >= 0 ? reserve : d.RootFreeSpaceReserve;
    // A blank or whitespace-only URL falls back to the default one.
    v.FirmwareUrl = ini.ReadString(C, QStringLiteral("FirmwareUrl"), QString()).trimmed();
    if (v.FirmwareUrl.isEmpty())
        v.FirmwareUrl = d.FirmwareUrl;
    // Applied after every read, so values taken from the file still meet the forcings.
    ForceCommonSettings(v, storageCount);
    return v;
}

QList<IniValue> CommonSettingsValues(const CommonSettings& v, const StorageList& storages)
{
    KeptStorageList kept;
    // The kept lists hold the storages from last to first: storages A then B are written as
    // "B;A;".
    for (auto it = storages.crbegin(); it != storages.crend(); ++it) {
        kept.Folders.append(it->Folder);
        kept.Aliases.append(it->Alias);
    }
    const QString C = CommonSection;
    const QString reserve = QString::number(v.RootFreeSpaceReserve);
    // Writing these values also sets LaunchWizard to "0", so a saved file no longer asks for the
    // wizard.
    return KeptStorageListValues(kept) + QList<IniValue>{
                                             {C, QStringLiteral("DefaultLibPath"), v.DefaultLibPath},
                                             {C, QStringLiteral("UseDefaultLibPath"), IniBoolText(v.UseDefaultLibPath)},
                                             {C, QStringLiteral("UserDatabasePath"), v.UserDatabasePath},
                                             {C, QStringLiteral("StatisticDatabasePath"), v.StatisticDatabasePath},
                                             {C, QStringLiteral("SoundFileExt"), v.SoundFileExt},
                                             {C, QStringLiteral("PlayListFileExt"), v.PlayListFileExt},
                                             {C, QStringLiteral("UseDefaultReader"), IniBoolText(v.UseDefaultReader)},
                                             {C, QStringLiteral("UseMultiUsb"), IniBoolText(v.UseMultiUsb)},
                                             {C, QStringLiteral("WritePreview"), IniBoolText(v.WritePreview)},
                                             {C, QStringLiteral("DisableDelete"), IniBoolText(v.DisableDelete)},
                                             {C, QStringLiteral("Reencoder"), QString::number(v.Reencoder)},
                                             {C, QStringLiteral("RootFreeSpaceReserve"), reserve},
                                             {C, QStringLiteral("FirmwareUrl"), v.FirmwareUrl},
                                             {C, QStringLiteral("LaunchWizard"), IniBoolText(false)},
                                         };
}

bool ReadLaunchWizard(const TCustomIniFileW& ini, bool defaultValue)
{
    return ini.ReadBool(CommonSection, QStringLiteral("LaunchWizard"), defaultValue);
}

void CreateSettingsFileIfMissing(const QString& fileName)
{
    // An existing file is left untouched.
    if (QFile::exists(fileName))
        return;
    // One that another program made meanwhile is kept; a file that cannot be
    // written fails the ini write that follows.
    try {
        CreateFileAtomically(fileName, QByteArray("\xFF\xFE", 2));
    } catch (const FileSystemError&) {
    }
}

void FillColumnList(TCustomIniFileW& ini, ColumnChoice& choice, const QStringList& defaultColumns,
                    const QString& section, const QString& cataloguePath)
{
    // Taken before any write, since adding keys would make the section exist.
    const bool isNew = !ini.SectionExists(section);
    const QStringList keys = ini.ReadSection(section);
    QStringList columns;
    bool catalogueOpened = false;
    try {
        auto query = OpenADOQuery(cataloguePath, GetFieldListSql(QStringLiteral("books")));
        columns = query->Query->ColumnNames();
        CloseADOQuery(query);
        catalogueOpened = true;
    } catch (const std::exception&) {
        // A catalogue that cannot be opened leaves the section as it stands.
    }
    if (catalogueOpened) {
        QList<IniValue> added;
        for (const QString& column : columns)
            if (!ContainsNoCase(keys, column))
                added.append({section, column, IniBoolText(isNew && ContainsNoCase(defaultColumns, column))});
        if (!added.isEmpty())
            WriteIniValues(ini, added);
        // Uses the keys read before the additions; each key with no matching column in "books" is
        // deleted.
        for (const QString& key : keys)
            if (!ContainsNoCase(columns, key))
                ini.DeleteKey(section, key);
    }
    choice.clear();
    // Read again so the choice follows the file after the edits; a value that is absent reads as
    // checked.
    for (const QString& key : ini.ReadSection(section))
        choice.append({key, ini.ReadBool(section, key, true)});
}

void LoadColumnChoice(TCustomIniFileW& ini, ColumnChoice& choice, const QString& section, const QString& cataloguePath)
{
    FillColumnList(ini, choice, DefaultCheckedColumns(), section, cataloguePath);
    // Walks backwards so a removal does not shift the entries still to be checked.
    for (qsizetype i = choice.size() - 1; i >= 0; --i)
        if (GetFieldCaption(choice[i].Name).isEmpty())
            choice.removeAt(i);
}

void SaveColumnChoice(TCustomIniFileW& ini, const ColumnChoice& choice, const QString& section)
{
    // Erased first so keys no longer in the choice disappear and the section takes the list order.
    ini.EraseSection(section);
    QList<IniValue> values;
    for (const ColumnChoiceItem& item : choice)
        values.append({section, item.Name, IniBoolText(item.Checked)});
    // An empty choice leaves the section erased.
    if (!values.isEmpty())
        WriteIniValues(ini, values);
}
