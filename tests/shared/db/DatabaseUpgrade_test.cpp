// Start-up schema upgrades on databases shaped like older releases: copies of
// the templates with the later columns taken out again.

#include "common/DatabaseFixture.h"

#include "shared/db/Database.h"
#include "shared/db/DatabaseUpgrade.h"
#include "shared/base/GuidUtils.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace
{

// Extends the shared database-file fixture with helpers that build older-looking files and read
// back their schema; each helper opens its own Database in a local scope, so it is gone before the
// code under test works on the file.
class DatabaseUpgradeTest : public DatabaseFilesTest
{
protected:
    // A template copy without the given columns of the table.
    QString OldDatabase(const QString& name, const QString& table, const QStringList& dropped,
                        const QString& fileName = {})
    {
        // A fresh template copy; dropping columns from it afterwards gives the shape of an older
        // release.
        const QString path = NewDatabase(name, fileName);
        Database db(path);
        // Table and column names are pasted into the statement text, so only names written in the
        // tests go here.
        for (const QString& column : dropped)
            db.Execute(QString("ALTER TABLE %1 DROP COLUMN %2").arg(table, column));
        return path;
    }

    // Every committed schema change raises the file's schema cookie by one.
    static int SchemaVersion(const QString& path)
    {
        Database db(path);
        // Tests compare this number before and after a call to prove the call made no schema
        // change, or exactly the expected count.
        return db.QueryValue("PRAGMA schema_version").toInt();
    }

    // Finds the column by a case-insensitive name match and returns its declared type, or an empty
    // text when the table has no such column.
    static QString DeclaredType(const QString& path, const QString& table, const QString& column)
    {
        Database db(path);
        for (const ColumnInfo& c : db.Columns(table)) {
            if (c.Name.compare(column, Qt::CaseInsensitive) == 0)
                return c.DeclaredType;
        }
        return {};
    }
};

} // namespace

TEST_F(DatabaseUpgradeTest, CatalogueMissingTwoLaterColumnsGetsExactlyTwo)
{
    // Two of the later columns are removed, so the upgrade has exactly those two to add.
    const QString books = OldDatabase("books.mdb", "BOOKS", {"RecordSource", "BookPrintInfo"});
    const int before = SchemaVersion(books);
    EXPECT_TRUE(AddCatalogueColumns(books));
    EXPECT_EQ(SchemaVersion(books), before + 2); // two ALTERs, each committed on its own
    // The types come back as declared: a sized TEXT(255) for RecordSource and an unsized TEXT for
    // BookPrintInfo.
    EXPECT_EQ(DeclaredType(books, "BOOKS", "RecordSource"), QString("TEXT(255)"));
    EXPECT_EQ(DeclaredType(books, "BOOKS", "BookPrintInfo"), QString("TEXT"));
    {
        Database db(books);
        // A value with a leading zero comes back as the same text, which shows the added column
        // has text affinity; in an INTEGER column "0012" would be stored as 12.
        db.Execute("INSERT INTO BOOKS (BookPrintInfo) VALUES (?)", {"0012"});
        EXPECT_EQ(db.QueryValue("SELECT BookPrintInfo FROM BOOKS"), QVariant(QString("0012")));
    }

    // A second call finds nothing to add, returns false and leaves the schema cookie unchanged.
    EXPECT_FALSE(AddCatalogueColumns(books));
    EXPECT_EQ(SchemaVersion(books), before + 2);

    // The statistics database's copy of the books, spelt "Books" there.
    const QString stats = OldDatabase("statistics.mdb", "Books", {"SubTitle", "RecordSource", "BookPrintInfo"});
    EXPECT_TRUE(AddCatalogueColumns(stats));
    Database db(stats);
    const QList<ColumnInfo> columns = db.Columns("Books");
    QStringList lastThree;
    // The three columns are appended at the end of the table, in the order the test expects:
    // SubTitle, RecordSource, BookPrintInfo.
    for (qsizetype i = columns.size() - 3; i < columns.size(); ++i)
        lastThree << columns[i].Name;
    EXPECT_EQ(lastThree, (QStringList{"SubTitle", "RecordSource", "BookPrintInfo"}));
}

TEST_F(DatabaseUpgradeTest, ColumnListsMapTheOldTypeNames)
{
    struct Case {
        const char* jet;
        const char* sqlite;
    };
    // Traced pairs: an unsized "text" becomes TEXT(255) while "memo" becomes unsized TEXT; case is
    // ignored, and both "integer" and "INT" give INTEGER.
    const Case cases[] = {
        {"text(255)", "TEXT(255)"}, {"TEXT(50)", "TEXT(50)"}, {"text", "TEXT(255)"}, {"memo", "TEXT"},
        {"DateTime", "DATETIME"},   {"integer", "INTEGER"},   {"INT", "INTEGER"},    {"bit", "BOOLEAN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapJetColumnType(c.jet), QString(c.sqlite)) << c.jet;
    // A type outside the mapping, and a known type followed by further text, are both refused.
    EXPECT_THROW(MapJetColumnType("counter"), ZelvorError);
    EXPECT_THROW(MapJetColumnType("memo; DROP TABLE BOOKS"), ZelvorError);

    // A list with one bad type changes nothing.
    const QString books = OldDatabase("books.mdb", "BOOKS", {"SubTitle"});
    const int before = SchemaVersion(books);
    // The list holds a valid SubTitle line and an unknown type; the call throws before any ALTER,
    // as the unchanged schema version shows.
    EXPECT_THROW(AddMissingColumns(books, "BOOKS", "[x]\nSubTitle=text(255)\nOdd=picture\n"), ZelvorError);
    EXPECT_EQ(SchemaVersion(books), before);

    // Names from a list are identifiers, whatever they hold; a name already
    // present in other case is not added again.
    EXPECT_TRUE(AddMissingColumns(books, "books", "[a]\nsubtitle=text(10)\n[b]\nOdd \"Name\"=integer\n"));
    // A name holding blanks and double quotes is added as one column with exactly that name.
    EXPECT_EQ(DeclaredType(books, "BOOKS", "Odd \"Name\""), QString("INTEGER"));
    // The table given as "books" finds BOOKS, and the dropped SubTitle comes back with the list's
    // text(10) mapped to TEXT(10).
    EXPECT_EQ(DeclaredType(books, "BOOKS", "SubTitle"), QString("TEXT(10)"));
}

TEST_F(DatabaseUpgradeTest, QueueTemplateAlreadyHasTheQueueColumns)
{
    // In a current import template neither column list finds anything missing in Queue or Done, so
    // no schema change happens.
    const QString import = NewDatabase("import.mdb");
    const int before = SchemaVersion(import);
    for (const char* table : {"Queue", "Done"}) {
        EXPECT_FALSE(AddMissingColumns(import, table, CatalogueColumnsList));
        EXPECT_FALSE(AddMissingColumns(import, table, QueueColumnsList));
    }
    EXPECT_EQ(SchemaVersion(import), before);

    // The old copy gets its own file name so it does not clash with the current file made above.
    const QString old = OldDatabase("import.mdb", "Queue", {"AddDate", "ExportFileName"}, "old.mdb");
    EXPECT_TRUE(AddMissingColumns(old, "Queue", QueueColumnsList));
    EXPECT_EQ(DeclaredType(old, "Queue", "AddDate"), QString("DATETIME"));
    EXPECT_EQ(DeclaredType(old, "Queue", "ExportFileName"), QString("TEXT"));
}

TEST_F(DatabaseUpgradeTest, MissingFileOrTableIsAnError)
{
    // A path in the fixture folder where no file was made; each step throws DatabaseError and none
    // of them creates the file.
    const QString missing = dir.path() + "/books.mdb";
    EXPECT_THROW(AddCatalogueColumns(missing), DatabaseError);
    EXPECT_THROW(ConvertDurationColumn(missing), DatabaseError);
    EXPECT_THROW(EnsureDefaultReader(missing), DatabaseError);
    EXPECT_FALSE(QFile::exists(missing));
    // A users file has no books table, so adding columns to it throws instead of returning false.
    EXPECT_THROW(AddMissingColumns(NewDatabase("users.mdb"), "books", CatalogueColumnsList), DatabaseError);
}

TEST_F(DatabaseUpgradeTest, ReadersWithoutGuidGetColumnAndOneGuidPerRow)
{
    // Both files start old: readers without a GUID, statistics without the readers' GUID and both
    // order GUID columns.
    const QString users = OldDatabase("users.mdb", "Users", {"GUID"});
    const QString stats = NewDatabase("statistics.mdb");
    {
        Database db(stats);
        db.Execute("ALTER TABLE Users DROP COLUMN GUID");
        db.Execute("ALTER TABLE Orders DROP COLUMN BookGUID");
        db.Execute("ALTER TABLE Orders DROP COLUMN UserGUID");
    }
    {
        Database db(users);
        for (const char* code : {"1", "2", "3"})
            db.Execute("INSERT INTO Users (Code) VALUES (?)", {code});
    }

    // The upgrade adds the missing columns and gives each existing reader a GUID.
    UpgradeReadersAndStatisticsGuids(users, stats);
    QStringList guids;
    {
        Database db(users);
        Statement st(db, "SELECT GUID FROM Users ORDER BY ID");
        while (st.Step())
            guids << st.GetText(0);
    }
    ASSERT_EQ(guids.size(), 3);
    for (const QString& g : guids)
        EXPECT_TRUE(IsValidGuid(g)) << g.toStdString();
    // Putting the GUIDs in a set checks that no two rows got the same one.
    EXPECT_EQ(QSet<QString>(guids.begin(), guids.end()).size(), 3);
    EXPECT_EQ(DeclaredType(stats, "Users", "GUID"), QString("TEXT(50)"));
    EXPECT_EQ(DeclaredType(stats, "Orders", "BookGUID"), QString("TEXT(50)"));
    EXPECT_EQ(DeclaredType(stats, "Orders", "UserGUID"), QString("TEXT(50)"));

    // A reader whose GUID is empty gets one; the others keep theirs.
    {
        Database db(users);
        // A fourth reader inserted with an empty GUID after the column already exists.
        db.Execute("INSERT INTO Users (Code, GUID) VALUES ('4', '')");
    }
    // Versions taken now show that the second run changes no schema and only fills the empty GUID.
    const int usersVersion = SchemaVersion(users);
    const int statsVersion = SchemaVersion(stats);
    UpgradeReadersAndStatisticsGuids(users, stats);
    Database db(users);
    Statement st(db, "SELECT GUID FROM Users ORDER BY ID");
    QStringList again;
    while (st.Step())
        again << st.GetText(0);
    ASSERT_EQ(again.size(), 4);
    // The first three readers keep the GUIDs from the first run.
    EXPECT_EQ(again.mid(0, 3), guids);
    EXPECT_TRUE(IsValidGuid(again[3]));
    EXPECT_EQ(SchemaVersion(users), usersVersion);
    EXPECT_EQ(SchemaVersion(stats), statsVersion);
}

TEST_F(DatabaseUpgradeTest, OneDefaultReaderOnly)
{
    const QString users = NewDatabase("users.mdb");
    // The first call adds the default reader and returns true; the second finds it and returns
    // false.
    EXPECT_TRUE(EnsureDefaultReader(users));
    EXPECT_FALSE(EnsureDefaultReader(users));
    Database db(users);
    // typeof shows the year is stored as the integer 0, which GetText alone could not tell from
    // the text "0".
    Statement st(db, "SELECT Code, Surname, Name, Patronymic, YearOfBirth, GUID, typeof(YearOfBirth) FROM Users");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.GetText(0), NullGuidString);
    EXPECT_EQ(st.GetText(1), QString("Default"));
    EXPECT_EQ(st.GetText(2), QString("Default"));
    EXPECT_EQ(st.GetText(3), QString("Default"));
    EXPECT_EQ(st.GetText(4), QString("0"));
    EXPECT_EQ(st.GetText(5), NullGuidString);
    EXPECT_EQ(st.GetText(6), QString("integer"));
    // Exactly one row is in the whole table.
    EXPECT_FALSE(st.Step());
}

TEST_F(DatabaseUpgradeTest, OrdersGetTheirStorageColumns)
{
    // Orders without both storage columns; the upgrade adds them as TEXT(255).
    const QString stats = OldDatabase("statistics.mdb", "Orders", {"BasePath", "BaseAlias"});
    UpgradeOrdersStorageColumns(stats);
    EXPECT_EQ(DeclaredType(stats, "Orders", "BasePath"), QString("TEXT(255)"));
    EXPECT_EQ(DeclaredType(stats, "Orders", "BaseAlias"), QString("TEXT(255)"));
    // A second run on the upgraded file changes no schema.
    const int version = SchemaVersion(stats);
    UpgradeOrdersStorageColumns(stats);
    EXPECT_EQ(SchemaVersion(stats), version);
}

TEST_F(DatabaseUpgradeTest, MinutesBecomeSeconds)
{
    // Older catalogues kept minutes; one of them had the seconds column already.
    for (bool hadSeconds : {false, true}) {
        // Two file names, so both variants live side by side in the fixture folder.
        const QString books = NewDatabase("books.mdb", hadSeconds ? "both.mdb" : "minutes.mdb");
        {
            Database db(books);
            if (!hadSeconds)
                db.Execute("ALTER TABLE BOOKS DROP COLUMN Total_length_SEC");
            // The minutes column is added back by hand, and the rows hold 2 minutes, NULL and 0.
            db.Execute("ALTER TABLE BOOKS ADD COLUMN Total_length_MIN INTEGER");
            db.Execute("INSERT INTO BOOKS (Title, Total_length_MIN) VALUES ('a', 2), ('b', NULL), ('c', 0)");
        }
        // The conversion drops the minutes column and writes seconds: 2 becomes 120, NULL stays
        // NULL and 0 stays 0, whether or not the seconds column was already there.
        EXPECT_TRUE(ConvertDurationColumn(books));
        {
            Database db(books);
            EXPECT_FALSE(db.HasColumn("BOOKS", "Total_length_MIN"));
            Statement st(db, "SELECT Total_length_SEC FROM BOOKS ORDER BY Title");
            QVariantList seconds;
            while (st.Step())
                seconds << st.GetValue(0);
            EXPECT_EQ(seconds, (QVariantList{qint64(120), QVariant(), qint64(0)}));
        }
        // Without a minutes column there is nothing to convert, so the second call returns false.
        EXPECT_FALSE(ConvertDurationColumn(books));
    }
}

TEST_F(DatabaseUpgradeTest, StepsInLoadOrderLeaveUpToDateFilesUnchanged)
{
    // All three files start in an older shape at once.
    const QString users = OldDatabase("users.mdb", "Users", {"GUID"});
    const QString stats = OldDatabase("statistics.mdb", "Orders", {"BookGUID", "UserGUID", "BasePath", "BaseAlias"});
    const QString books = OldDatabase("books.mdb", "BOOKS", {"SubTitle", "RecordSource", "BookPrintInfo"});

    // The steps run in the order the test name calls load order: the GUID upgrade comes before the
    // default reader is ensured, and the statistics file gets both its order upgrades and the
    // catalogue columns.
    auto load = [&] {
        UpgradeReadersAndStatisticsGuids(users, stats);
        EnsureDefaultReader(users);
        UpgradeOrdersStorageColumns(stats);
        ConvertDurationColumn(books);
        AddCatalogueColumns(books);
        AddCatalogueColumns(stats);
    };
    load();
    const QList<int> versions = {SchemaVersion(users), SchemaVersion(stats), SchemaVersion(books)};
    {
        Database db(users);
        // After one load the default reader is present exactly once.
        EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM Users WHERE GUID = ?", {NullGuidString}).toInt(), 1);
    }
    load();
    // A second load changes no file's schema, and Users still holds only the one row, so no second
    // default reader is added.
    EXPECT_EQ((QList<int>{SchemaVersion(users), SchemaVersion(stats), SchemaVersion(books)}), versions);
    Database db(users);
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM Users").toInt(), 1);
}
