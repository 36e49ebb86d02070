// The one look-up of a storage by its folder, which the settings, the
// catalogue rows and the export messages share.

#include "shared/catalogue/Storage.h"

#include <gtest/gtest.h>

TEST(Storage, FindsAStorageByItsFolder)
{
    const StorageList storages = {
        {"/srv/lib/", "Main", true},   {"/srv/library/", "Long", true},
        {"/srv/Lib/", "Upper", false}, {"/home/anna/Books", "No slash", true},
        {"/srv/lib/", "Second", true}, {"/", "Root", true},
    };
    struct Case {
        const char* folder;
        const char* alias; // nullptr: none found
    } cases[] = {
        {"/srv/lib/", "Main"}, // the first of two with the same folder
        {"/srv/lib", "Main"},  // trailing "/" on neither side matters
        {"/srv/lib//", "Main"},
        {"/home/anna/Books/", "No slash"},
        {"/home/anna/Books", "No slash"},
        {"/srv/Lib/", "Upper"}, // case counts: another folder
        {"/SRV/LIB/", nullptr},
        {"/srv/library", "Long"},   // a folder whose text begins with another's
        {"/srv/li", nullptr},       // a prefix of a storage is not that storage
        {"/srv/lib/sub/", nullptr}, // nor is a folder below it
        {"/srv", nullptr},
        {"/", "Root"},
        {"", nullptr},
        {"/srv/none/", nullptr},
    };
    for (const Case& c : cases) {
        const Storage* found = FindStorageByFolder(storages, c.folder);
        if (!c.alias) {
            EXPECT_EQ(found, nullptr) << c.folder;
            EXPECT_EQ(StorageAliasByPath(storages, c.folder), QString()) << c.folder;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.folder;
        EXPECT_EQ(found->Alias, QString(c.alias)) << c.folder;
        EXPECT_EQ(StorageAliasByPath(storages, c.folder), QString(c.alias)) << c.folder;
    }
    EXPECT_EQ(FindStorageByFolder({}, "/srv/lib/"), nullptr);
}

// The settings window and the wizard name an added storage by one rule.
TEST(Storage, AnAddedStorageTakesTheSmallestNumberNotTakenYet)
{
    struct Case {
        QStringList aliases;
        QString expected;
    };
    const Case cases[] = {
        {{}, "Storage 1"},
        {{"Main"}, "Storage 1"},
        {{"Storage 1"}, "Storage 2"},
        {{"STORAGE 1", "Storage 2"}, "Storage 3"},
        {{"Storage 12", "Storage 2"}, "Storage 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextFreeStorageAlias("Storage", c.aliases), c.expected) << c.aliases.join(",").toStdString();
}
