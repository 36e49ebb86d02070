// Column captions from the language file, over fixture databases whose files
// are not named like the databases they stand for.

#include "common/DatabaseFixture.h"

#include "shared/db/FieldCaptions.h"
#include "shared/ini/IniFilesW.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

class FieldCaptionsTest : public DatabaseFilesTest
{
protected:
    void SetUp() override
    {
        books = NewDatabase("books.mdb", "fixture-catalogue.mdb");
        users = NewDatabase("users.mdb", "fixture-readers.mdb");
        statistics = NewDatabase("statistics.mdb", "fixture-issues.mdb");
        languageFile = dir.path() + "/locals.ini";
        WriteLanguageFile("English");
    }

    void WriteLanguageFile(const char* current)
    {
        QFile f(languageFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("\xEF\xBB\xBF[Common]\r\nDefault=") + current + "\r\n" +
                Utf8("[English]\r\n"
                     "books.mdb.BOOKS.Title=&Title\r\n"
                     "books.mdb.BOOKS.Author=Author\r\n"
                     "books.mdb.BOOKS.Annotation=Short|text\r\n"
                     "users.mdb.Users.Code=Reader code\r\n"
                     "statistics.mdb.Orders.BookGUID=Book\r\n"
                     "[Русский]\r\n"
                     "books.mdb.BOOKS.Title=Заглавие\r\n"
                     "books.mdb.BOOKS.Subject=Тема\r\n")
                    .toUtf8());
    }

    void Load() { LoadFieldCaptions(books, users, statistics, dir.path() + "/missing/import.mdb", languageFile); }

    QString books, users, statistics, languageFile;
};

} // namespace

TEST(FieldCaptionKey, IsFileNameTableAndField)
{
    struct Case {
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"/home/u/Library/books.mdb", "books.mdb.BOOKS.Title"},
        {"C:\\Lib\\books.mdb", "books.mdb.BOOKS.Title"},
        {"D:books.mdb", "books.mdb.BOOKS.Title"},
        {"books.mdb", "books.mdb.BOOKS.Title"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFieldCaptionKey(c.path, "BOOKS", "Title"), QString(c.key)) << c.path;
}

TEST_F(FieldCaptionsTest, WalkListsEveryColumnOfEveryTableInOrder)
{
    QStringList seen;
    FillDBTablesFieldsList(statistics, [&](const QString& path, const QString& table, const QString& field) {
        EXPECT_EQ(path, statistics);
        seen << table + "." + field;
    });
    ASSERT_EQ(seen.size(), 8 + 22 + 14);
    EXPECT_EQ(seen.first(), QString("Orders.BookID"));
    EXPECT_EQ(seen[8], QString("Books.ID"));
    EXPECT_EQ(seen.last(), QString("Users.GUID"));

    EXPECT_THROW(FillDBTablesFieldsList(dir.path() + "/none.mdb", [](auto&&...) {}), DatabaseError);
    EXPECT_NO_THROW(FillDBTablesFieldsList(dir.path() + "/none.mdb", {})); // nothing to call: nothing opened
}

TEST_F(FieldCaptionsTest, CaptionsComeFromTheCurrentLanguageUnderLogicalNames)
{
    const QByteArray before = [&] {
        QFile f(languageFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The table lives as long as the process: a load by an earlier test may
    // have filled the import database's entries already.
    const FieldCaptionIndex importBefore = FindFieldCaption("import.mdb", "Queue", "GUID");
    Load();

    // Keys name "books.mdb" although the file is fixture-catalogue.mdb.
    EXPECT_EQ(GetFieldCaption("Title"), QString("&Title")); // as stored: no "&" removal here
    EXPECT_EQ(GetFieldCaption("TITLE"), QString("&Title"));
    EXPECT_EQ(GetFieldCaption("Annotation"), QString("Short|text")); // no unescaping
    EXPECT_EQ(GetFieldCaption("Subject"), QString());                // only Russian has it: no fallback
    EXPECT_EQ(GetDatabaseFieldCaption("/elsewhere/users.mdb", "USERS", "code"), QString("Reader code"));
    EXPECT_EQ(GetDatabaseFieldCaption("statistics.mdb", "Orders", "BookGUID"), QString("Book"));

    // A column without a key has an entry with an empty caption.
    const FieldCaptionIndex guid = FindFieldCaption("x/books.mdb", "books", "GUID");
    EXPECT_GE(guid.Field, 0);
    EXPECT_EQ(GetFieldCaption("GUID"), QString());
    // The search stops at the first missing level.
    const FieldCaptionIndex noTable = FindFieldCaption("books.mdb", "Nothing", "Title");
    EXPECT_GE(noTable.Database, 0);
    EXPECT_EQ(noTable.Table, -1);
    EXPECT_EQ(noTable.Field, -1);
    // The unreachable import database added nothing.
    const FieldCaptionIndex importAfter = FindFieldCaption("import.mdb", "Queue", "GUID");
    EXPECT_EQ(importAfter.Database, importBefore.Database);
    EXPECT_EQ(importAfter.Table, importBefore.Table);
    EXPECT_EQ(importAfter.Field, importBefore.Field);

    QFile f(languageFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before); // read directly, never written back

    // Every load overwrites the captions; the entries stay.
    WriteLanguageFile("Русский");
    Load();
    EXPECT_EQ(GetFieldCaption("Title"), Utf8("Заглавие"));
    EXPECT_EQ(GetFieldCaption("Subject"), Utf8("Тема"));
    EXPECT_EQ(GetFieldCaption("Author"), QString());
    EXPECT_EQ(FindFieldCaption("books.mdb", "BOOKS", "GUID").Field, guid.Field);
}
