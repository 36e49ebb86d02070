// Where the settings values stand in the settings file: the kept storage list
// and the [Common] values, read back as they were written.

#include "shared/ini/IniFilesW.h"
#include "shared/options/SettingsFile.h"

#include <gtest/gtest.h>

// Each case writes the raw ";"-separated LibPath and Aliases strings into [Common], then checks
// that ReadKeptStorageList splits them into two lists that line up by index, so a folder and its
// alias share the same position.
TEST(SettingsFile, ReadsTheKeptStorageList)
{
    // A case holds the two strings as stored and the lists expected back. For example, "Aye;"
    // against two folders must come back as {"Aye", ""}, so the second folder still has an alias
    // slot.
    struct Case {
        const char* libPath;
        const char* aliases;
        QStringList folders;
        QStringList expectedAliases;
    } cases[] = {
        {"/a/;/b/;", "Aye;Bee;", {"/a/", "/b/"}, {"Aye", "Bee"}},
        // The last entry needs no ";" after it.
        {"/a/;/b/", "Aye;Bee", {"/a/", "/b/"}, {"Aye", "Bee"}},
        // An empty alias in the middle keeps the others beside their folders.
        {"/a/;/b/;/c/;", "Aye;;Cee;", {"/a/", "/b/", "/c/"}, {"Aye", "", "Cee"}},
        // Missing aliases are empty ones.
        {"/a/;/b/;", "Aye;", {"/a/", "/b/"}, {"Aye", ""}},
        {"", "", {}, {}},
    };
    // A fresh in-memory ini for each case, so no value is left over from the case before.
    for (const Case& c : cases) {
        TMemIniFile ini;
        ini.WriteString("Common", "LibPath", c.libPath);
        ini.WriteString("Common", "Aliases", c.aliases);
        const KeptStorageList kept = ReadKeptStorageList(ini);
        // The raw string streamed after the check names the failing case in gtest's output.
        EXPECT_EQ(kept.Folders, c.folders) << c.libPath;
        EXPECT_EQ(kept.Aliases, c.expectedAliases) << c.aliases;
    }
}

// Round trip: the values CommonSettingsValues produces are written into the ini one by one, then
// read back with ReadCommonSettings and compared field by field.
TEST(SettingsFile, CommonValuesReadBackAsWritten)
{
    CommonSettings written;
    written.DefaultLibPath = "/srv/b/";
    written.UseDefaultLibPath = true;
    written.UserDatabasePath = "/srv/readers/";
    written.StatisticDatabasePath = "/srv/statistics/";
    written.SoundFileExt = ".gkf";
    written.PlayListFileExt = ".rgk";
    written.UseDefaultReader = true;
    written.UseMultiUsb = false;
    written.WritePreview = false;
    written.DisableDelete = true;
    written.Reencoder = 1;
    written.RootFreeSpaceReserve = 5000000000;
    written.FirmwareUrl = "https://mirror.example.org/player/firmware.zip";
    const StorageList storages = {{"/srv/a/", "Aye", true}, {"/srv/b/", "Bee", false}};

    TMemIniFile ini;
    ini.WriteString("Common", "LaunchWizard", "1");
    // Each IniValue carries its own section, ident and value, so writing them in turn gives the
    // ini the settings file would hold.
    for (const IniValue& value : CommonSettingsValues(written, storages))
        ini.WriteString(value.Section, value.Ident, value.Value);

    // ReadCommonSettings is given the number of storages that were written with the values.
    const CommonSettings read = ReadCommonSettings(ini, storages.size());
    EXPECT_EQ(read.DefaultLibPath, written.DefaultLibPath);
    EXPECT_EQ(read.UseDefaultLibPath, written.UseDefaultLibPath);
    EXPECT_EQ(read.UserDatabasePath, written.UserDatabasePath);
    EXPECT_EQ(read.StatisticDatabasePath, written.StatisticDatabasePath);
    EXPECT_EQ(read.SoundFileExt, written.SoundFileExt);
    EXPECT_EQ(read.PlayListFileExt, written.PlayListFileExt);
    EXPECT_EQ(read.UseDefaultReader, written.UseDefaultReader);
    EXPECT_EQ(read.UseMultiUsb, written.UseMultiUsb);
    EXPECT_EQ(read.WritePreview, written.WritePreview);
    EXPECT_EQ(read.DisableDelete, written.DisableDelete);
    EXPECT_EQ(read.Reencoder, written.Reencoder);
    EXPECT_EQ(read.RootFreeSpaceReserve, written.RootFreeSpaceReserve);
    EXPECT_EQ(read.FirmwareUrl, written.FirmwareUrl);
    // ReadLaunchWizard's default here is true, so a false result can only come from what is in the
    // ini.
    EXPECT_FALSE(ReadLaunchWizard(ini, true));

    // Kept in reverse: the rebuild lists them from the last kept one.
    const KeptStorageList kept = ReadKeptStorageList(ini);
    // Written as a then b, the folders and their aliases come back as b then a, each alias still
    // beside its folder.
    EXPECT_EQ(kept.Folders, QStringList({"/srv/b/", "/srv/a/"}));
    EXPECT_EQ(kept.Aliases, QStringList({"Bee", "Aye"}));
}
