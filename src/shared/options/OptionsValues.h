#pragma once
// The values of the settings object, what each one is when the settings file
// lacks it, and the forcings applied to what the file holds. No file is read
// here: the settings file mapping reads and writes these values.

#include "shared/base/Maker.h"

#include <QList>
#include <QString>
#include <QStringList>

// The [Common] values.
struct CommonSettings {
    QString DefaultLibPath; // ends in "/"
    bool UseDefaultLibPath = false;
    QString UserDatabasePath;      // ends in "/"
    QString StatisticDatabasePath; // ends in "/"
    QString SoundFileExt = QStringLiteral(".mp3");
    QString PlayListFileExt = QStringLiteral(".m3u");
    bool UseDefaultReader = false;
    bool UseMultiUsb = true;
    bool WritePreview = true;
    bool DisableDelete = false;
    quint8 Reencoder = 0; // 0 = LAME, 1 = GOGO
    // The free bytes the import program leaves on the system's root file
    // system, where a full disk stops the whole machine (1.5 GiB).
    qint64 RootFreeSpaceReserve = 0x60000000;
    // Where the firmware menu fetches the players' firmware archive.
    QString FirmwareUrl = DefaultFirmwareUrl;
};

// One entry of a column choice: a column of table "books", shown or not. The
// order of the list is the order of the columns.
struct ColumnChoiceItem {
    QString Name;
    bool Checked = false;
};
using ColumnChoice = QList<ColumnChoiceItem>;

// The three column choices, by the section that keeps each.
enum class ColumnChoiceKind {
    BookColumns,        // the catalogue views ([BookColumns])
    LibColumns,         // the storage-field list ([LibColumns])
    ExcelExportColumns, // the catalogue export to Excel ([ExcelExportColumns])
};

// The values a settings file without any [Common] key gives: the three
// database folders are the default storage.
CommonSettings DefaultCommonSettings();

// Brings values as read from the file in line: an empty default storage
// folder is the default storage again, the folders end in "/", an extension
// other than the two known ones (compared exactly) is the default one, and
// with fewer than two storages working in the default storage only is forced
// (there is nothing else to work in).
void ForceCommonSettings(CommonSettings& values, qsizetype storageCount);

// Columns checked in a column section that is new.
const QStringList& DefaultCheckedColumns();
