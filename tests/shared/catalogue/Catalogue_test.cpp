// Catalogue queries over several storages, the filter that replaces WHERE
// texts, and the row operations on one storage.

#include "common/CatalogueTestUtils.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"
#include "shared/catalogue/Catalogue.h"
#include "shared/catalogue/CatalogueFilter.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(Catalogue, SearchSpansEnabledStoragesSortedByAuthor)
{
    TestStorages s;
    const QString a = s.Add("A");
    const QString b = s.Add("B", false); // not reachable at the last check
    // The alias and the folder hold both quote kinds, so both must reach the query as data. B is
    // disabled, so its book never appears.
    const QString c = s.Add("C \"quoted\" 'alias'", true, "c'\"folder");
    TestStorages::Book(a, {{"Author", U("яков")}, {"Title", "a1"}});
    TestStorages::Book(a, {{"Author", U("Борис")}, {"Title", "a2"}});
    TestStorages::Book(b, {{"Author", "Aaron"}, {"Title", "b1"}});
    TestStorages::Book(c, {{"Author", U("ЯКОВ")}, {"Title", "c1"}, {"SubTitle", "not listed"}});
    TestStorages::Book(c, {{"Author", U("борис")}, {"Title", "c2"}});
    TestStorages::Book(c, {{"Title", "no author"}});

    const BookRecordset rows = SelectBooks(s.List, CatalogueFilter::All());
    // Row keys are alias:ID. The NULL-author row of C comes first. The two "борис" spellings tie,
    // so A's row precedes C's, and the same holds for "яков".
    EXPECT_EQ(rows.ColumnNames(), StandardBookFieldList + QStringList({"base", "basepath"}));
    // NULL first, then case ignored in Cyrillic; equal authors keep storage order.
    EXPECT_EQ(RowKeys(rows), QStringList({"C \"quoted\" 'alias':3", "A:2", "C \"quoted\" 'alias':2", "A:1",
                                          "C \"quoted\" 'alias':1"}));
    // basepath is the storage folder exactly as added, quotes included.
    EXPECT_EQ(rows.GetText(0, "basepath"), c);
    EXPECT_TRUE(rows.GetValue(0, "Author").isNull());
    EXPECT_EQ(rows.Kind(rows.ColumnIndex("AddDate")), ColumnKind::DateTime);
    EXPECT_TRUE(rows.Unreachable().isEmpty());

    // Row 1 is A:2. BookData carries its fields plus the storage alias and folder.
    const TBookData book = rows.BookData(1);
    EXPECT_EQ(book.BaseAlias, "A");
    EXPECT_EQ(book.BasePath, a);
    EXPECT_EQ(book.Title, "a2");
}

TEST(Catalogue, TwelveStoragesNeedNoAttach)
{
    TestStorages s;
    for (int i = 0; i < 12; ++i) {
        // S05 is disabled, so 11 of the 12 storages count. Authors are numbered 11-i, which
        // reverses the order: S11 has "Author 00" and sorts first.
        const QString folder = s.Add(QStringLiteral("S%1").arg(i, 2, 10, QChar('0')), i != 5);
        TestStorages::Book(folder, {{"Author", QStringLiteral("Author %1").arg(11 - i, 2, 10, QChar('0'))},
                                    {"Title", "T"},
                                    {"GUID", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
                                    {"File_num", 3},
                                    {"Total_size_KB", 100}});
    }
    const BookRecordset rows = SelectBooks(s.List, CatalogueFilter::All());
    ASSERT_EQ(rows.RecordCount(), 11);
    EXPECT_EQ(rows.GetText(0, "base"), "S11");
    EXPECT_EQ(rows.GetText(10, "base"), "S00");
    EXPECT_FALSE(RowKeys(rows).contains("S05:1"));
    // Eleven rows with one GUID: each pairs with ten others.
    EXPECT_EQ(SelectDuplicatesByGUID(s.List).RecordCount(), 110);
    EXPECT_EQ(SelectDuplicatesBySize(s.List).RecordCount(), 110);
    // The GUID is searched in lowercase and still finds all 11 rows, so the match ignores case.
    EXPECT_EQ(SelectBooksByGUID(s.List, "{6f9619ff-8b86-d011-b42d-00c04fc964ff}").RecordCount(), 11);
}

TEST(Catalogue, NoEnabledStorageGivesAnEmptyResult)
{
    TestStorages s;
    s.Add("Off", false);
    // Both an empty list and a list with only disabled storages give zero rows. The standard
    // columns plus base and basepath remain, and nothing counts as unreachable.
    for (const StorageList& list : {StorageList(), s.List}) {
        const BookRecordset rows = SelectBooks(list, CatalogueFilter::All());
        EXPECT_EQ(rows.RecordCount(), 0);
        EXPECT_EQ(rows.ColumnCount(), StandardBookFieldList.size() + 2);
        EXPECT_NO_THROW(rows.CheckComplete());
        EXPECT_EQ(SelectDuplicatesByAuthorTitle(list).RecordCount(), 0);
    }
}

TEST(Catalogue, MissingStorageFileIsLeftOutAndNeverCreated)
{
    TestStorages s;
    const QString a = s.Add("A");
    const QString gone = s.AddMissing("Gone");
    TestStorages::Book(a, {{"Author", "X"}, {"Title", "T"}, {"GUID", "{11111111-1111-1111-1111-111111111111}"}});

    // The missing storage is skipped, and each search reports it in Unreachable as "alias
    // (folder): reason". CheckComplete turns that into an exception.
    const BookRecordset rows = SelectBooks(s.List, CatalogueFilter().Contains("Title", "T"));
    EXPECT_EQ(RowKeys(rows), QStringList({"A:1"}));
    ASSERT_EQ(rows.Unreachable().size(), 1);
    EXPECT_TRUE(rows.Unreachable()[0].startsWith("Gone (" + gone + "): "));
    EXPECT_THROW(rows.CheckComplete(), EExtraInfoException);
    EXPECT_EQ(SelectBooksByGUID(s.List, "{11111111-1111-1111-1111-111111111111}").Unreachable().size(), 1);
    EXPECT_EQ(SelectDuplicatesByGUID(s.List).Unreachable().size(), 1);

    // Operations on that one storage fail instead.
    EXPECT_THROW(SelectBookByID(1, gone, "Gone"), ZelvorError);
    EXPECT_THROW(UpdateBookByID(BookChanges().Set("Title", "x"), 1, gone), ZelvorError);
    EXPECT_THROW(DeleteBookByID(1, gone), ZelvorError);
    EXPECT_THROW(ReadBookDataByID(1, gone, s.List), ZelvorError);
    EXPECT_FALSE(QFileInfo::exists(gone + BooksDatabaseFileName));
    EXPECT_FALSE(QFileInfo::exists(gone));
}

// Searches keep their catalogues open between searches: a book another
// program adds is found by the next search, no lock stays on the file, a
// file replaced by another is read afresh and a vanished one is left out and
// reported as before.
TEST(Catalogue, KeptCataloguesFollowTheirFilesBetweenSearches)
{
    TestStorages s;
    const QString a = s.Add("A");
    const QString file = a + BooksDatabaseFileName;
    TestStorages::Book(a, {{"Author", "X"}, {"Title", U("Мир")}});
    // Runs a fresh case-ignoring search for "мир" and collects the matching titles in result
    // order.
    auto titles = [&] {
        QStringList t;
        const BookRecordset rows = SelectBooks(s.List, CatalogueFilter().Contains("Title", U("мир")));
        for (int r = 0; r < rows.RecordCount(); ++r)
            t.append(rows.GetText(r, "Title"));
        return t;
    };
    EXPECT_EQ(titles(), QStringList({U("Мир")}));

    QProcess tool;
    // Needs the sqlite3 command-line tool on PATH. It has ten seconds to insert a row from outside
    // this process.
    tool.start("sqlite3", {file, U("INSERT INTO BOOKS (Author, Title) VALUES ('Y', 'МИРОВАЯ');")});
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    EXPECT_EQ(titles(), QStringList({U("Мир"), U("МИРОВАЯ")}));

    {
        Database other(file);
        // busy_timeout=0 makes BEGIN EXCLUSIVE fail at once if any other connection holds a lock.
        // Success shows the kept search connection holds none.
        other.QueryValue("PRAGMA busy_timeout=0");
        EXPECT_NO_THROW(other.Execute("BEGIN EXCLUSIVE"));
        other.Execute("ROLLBACK");
    }

    // A copy put in its place, as a restore does.
    const QString copy = s.Path() + "/copy.mdb";
    CreateDatabaseFromTemplate(BooksDatabaseFileName, copy);
    Database(copy).Execute("INSERT INTO BOOKS (Author, Title) VALUES ('Z', ?)", {U("Мирный")});
    // rename puts a new file in place of the old one. The next search must find only the copy's
    // row, so the old file's contents are not served.
    ASSERT_EQ(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(file).constData()), 0);
    EXPECT_EQ(titles(), QStringList({U("Мирный")}));

    ASSERT_TRUE(QFile::remove(file));
    // The removed file gives zero rows and an Unreachable entry, and the search must not recreate
    // the file.
    const BookRecordset gone = SelectBooks(s.List, CatalogueFilter().Contains("Title", U("мир")));
    EXPECT_EQ(gone.RecordCount(), 0);
    ASSERT_EQ(gone.Unreachable().size(), 1);
    EXPECT_TRUE(gone.Unreachable()[0].startsWith("A (" + a + "): "));
    EXPECT_FALSE(QFileInfo::exists(file));
}

// The reason a storage was left out reaches the librarian (CheckComplete):
// the sentence naming the file, not SQLite's English.
TEST(Catalogue, StorageLeftOutForADamagedFileGivesTheLibrariansText)
{
    TestStorages s;
    s.Add("A");
    const QString broken = s.AddMissing("Broken");
    QDir().mkpath(broken);
    QFile file(broken + BooksDatabaseFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not a SQLite database. The reason expected is the localized sentence
    // with the full file path.
    file.write(QByteArray(4096, 'x'));
    file.close();

    const BookRecordset rows = SelectBooks(s.List, CatalogueFilter::All());
    EXPECT_EQ(rows.Unreachable(),
              QStringList({"Broken (" + broken + "): " +
                           QString::fromUtf8("Файл %1 повреждён или не является базой данных")
                               .arg(broken + BooksDatabaseFileName)}));
}

TEST(Catalogue, DuplicatesByAuthorAndTitlePairEachRowWithEveryPartner)
{
    TestStorages s;
    const QString a = s.Add("A");
    const QString b = s.Add("B");
    // Three spellings of one book: a row pairs with the two others.
    TestStorages::Book(a, {{"ID", 7}, {"Author", U("Толстой Л.")}, {"Title", U("Война и мир")}});
    TestStorages::Book(b, {{"ID", 7}, {"Author", U("ТОЛСТОЙ л.")}, {"Title", U("война и МИР")}});
    TestStorages::Book(b, {{"ID", 9}, {"Author", U("толстой Л.")}, {"Title", U("Война И Мир")}});
    // Another pair with an earlier author, and rows that pair with nothing.
    TestStorages::Book(a, {{"ID", 1}, {"Author", U("Абрамов")}, {"Title", "Same"}});
    TestStorages::Book(a, {{"ID", 2}, {"Author", U("АБРАМОВ")}, {"Title", "same"}});
    TestStorages::Book(a, {{"ID", 3}, {"Title", "Same"}});  // NULL author
    TestStorages::Book(b, {{"ID", 3}, {"Title", "Same"}});  // NULL author, same ID
    TestStorages::Book(b, {{"ID", 4}, {"Author", U("Толстой Л.")}, {"Title", "Other"}});

    const BookRecordset rows = SelectDuplicatesByAuthorTitle(s.List);
    QStringList keys = RowKeys(rows);
    // Eight rows: the earlier author's pair gives each row once, and the three spellings give each
    // row twice (A:7, B:7, B:9). The NULL-author rows never pair, even with the same title and ID.
    // "Other" has no partner.
    ASSERT_EQ(keys.size(), 8);
    // Ordered by author: the two Абрамов rows (once each) come first.
    QStringList first = keys.mid(0, 2);
    first.sort();
    EXPECT_EQ(first, QStringList({"A:1", "A:2"}));
    QStringList rest = keys.mid(2);
    rest.sort();
    EXPECT_EQ(rest, QStringList({"A:7", "A:7", "B:7", "B:7", "B:9", "B:9"}));
    EXPECT_EQ(rows.ColumnNames(), StandardBookFieldList + QStringList({"base", "basepath"}));
}

TEST(Catalogue, DuplicatesByGuidAndBySize)
{
    TestStorages s;
    const QString a = s.Add("A");
    const QString b = s.Add("B");
    const QString g = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    TestStorages::Book(a, {{"Author", "Z"}, {"GUID", g}, {"File_num", 10}, {"Total_size_KB", 500}});
    TestStorages::Book(b, {{"Author", "Y"}, {"GUID", g.toLower()}, {"File_num", 10}, {"Total_size_KB", 500}});
    TestStorages::Book(a, {{"Author", "X"}, {"File_num", 10}, {"Total_size_KB", 501}});
    TestStorages::Book(b, {{"Author", "W"}, {"File_num", 10}});
    TestStorages::Book(b, {{"Author", "V"}, {"File_num", 10}});

    // The GUID match ignores case. For size, both File_num and Total_size_KB must be equal: the
    // 501 KB row differs by one, and the two NULL sizes do not match each other.
    EXPECT_EQ(RowKeys(SelectDuplicatesByGUID(s.List)), QStringList({"B:1", "A:1"})); // by author: Y, Z
    EXPECT_EQ(RowKeys(SelectDuplicatesBySize(s.List)), QStringList({"B:1", "A:1"})); // NULL sizes never pair
}

TEST(CatalogueFilter, ConditionsAreCheckedBoundAndCaseBlind)
{
    TestStorages s;
    const QString a = s.Add("A");
    const QString b = s.Add("B");
    const TDateTime day = EncodeDate(2014, 3, 5);
    // AddDate values: noon of 5 March, midnight of 6 March, 18:00 on 4 March and midnight of 5
    // March. The date range for 5 March keeps only the first and the last.
    TestStorages::Book(a, {{"Author", U("Пушкин")}, {"Title", U("Евгений Онегин")}, {"AddDate", day + 0.5}});
    TestStorages::Book(a, {{"Author", "Poe"}, {"Title", "The Raven"}, {"AddDate", day + 1.0}});
    TestStorages::Book(b, {{"Author", "Poe"}, {"Title", "100% pure"}, {"AddDate", day - 0.25}, {"File_num", 12}});
    TestStorages::Book(b, {{"Author", "O'Brien \"Q\""}, {"Title", "x"}, {"AddDate", day}});

    struct Case
    {
        const char* name;
        CatalogueFilter filter;
        QStringList rows;
    };
    const Case cases[] = {
        {"contains, Cyrillic case ignored", CatalogueFilter().Contains("author", U("ПУШ")), {"A:1"}},
        {"underscore is one character", CatalogueFilter().Like("Author", "P_e"), {"A:2", "B:1"}},
        {"percent typed by the user is a wildcard", CatalogueFilter().Contains("Title", "0%p"), {"B:1"}},
        {"and", CatalogueFilter().Contains("Author", "poe").Contains("Title", "raven"), {"A:2"}},
        {"or",
         CatalogueFilter(FilterJoin::Or).Contains("Title", "raven").Contains("Title", U("онегин")),
         {"A:2", "A:1"}},
        {"equals text ignores case", CatalogueFilter().Equals("Author", U("пУШКИН")), {"A:1"}},
        {"equals a number", CatalogueFilter().Equals("File_num", 12), {"B:1"}},
        {"quotes are plain text", CatalogueFilter().Equals("Author", "O'Brien \"Q\""), {"B:2"}},
        {"injection finds nothing", CatalogueFilter().Contains("Title", "\") OR 1=1 --"), {}},
        {"date range: whole days, next midnight excluded",
         CatalogueFilter().DateRange("AddDate", {2014, 3, 5}, {2014, 3, 5}),
         {"B:2", "A:1"}},
        {"nested group",
         CatalogueFilter()
             .Equals("Author", "poe")
             .Group(CatalogueFilter(FilterJoin::Or).Contains("Title", "pure").Contains("Title", U("онегин"))),
         {"B:1"}},
        {"empty group adds nothing", CatalogueFilter().Group(CatalogueFilter()).Equals("Author", "x'"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows come ordered by author, Latin before Cyrillic, so in the "or" case A:2 precedes
        // A:1. "0%p" matches "100% pure" because % stands for "% ". The injection text is only a
        // value and matches no title.
        EXPECT_EQ(RowKeys(SelectBooks(s.List, c.filter)), c.rows) << c.filter.Describe().toStdString();
    }
    // An empty Contains matches all four rows.
    EXPECT_EQ(SelectBooks(s.List, CatalogueFilter().Contains("Title", "")).RecordCount(), 4);

    // A column name that is not a real column, or a date range on a text column, throws instead of
    // querying.
    EXPECT_THROW(SelectBooks(s.List, CatalogueFilter().Contains("Title; DROP TABLE BOOKS", "x")), EExtraInfoException);
    EXPECT_THROW(SelectBooks(s.List, CatalogueFilter().DateRange("Title", {2014, 1, 1}, {2014, 1, 2})),
                 EExtraInfoException);
    EXPECT_EQ(SelectBooks(s.List, CatalogueFilter::All()).RecordCount(), 4);
    // ColumnNames gives the filtered columns in the order they were added.
    EXPECT_EQ(CatalogueFilter().Contains("Author", "x").Equals("GUID", "g").ColumnNames(),
              QStringList({"Author", "GUID"}));
}

TEST(Catalogue, RowOperationsOnOneStorage)
{
    TestStorages s;
    const QString a = s.Add("A");
    const qint64 id = TestStorages::Book(a, {{"Author", "X"},
                                              {"Title", "T"},
                                              {"SubTitle", "Sub"},
                                              {"File_num", 4},
                                              {"Total_size_KB", 12}});

    // An empty alias gives an empty base, while basepath is still the folder. The row carries
    // every column, SubTitle included.
    BookRecordset one = SelectBookByID(int(id), a, QString());
    ASSERT_EQ(one.RecordCount(), 1);
    EXPECT_EQ(one.GetText(0, "SubTitle"), "Sub"); // every column, not only the standard ones
    EXPECT_EQ(one.GetText(0, "base"), "");
    EXPECT_EQ(one.GetText(0, "basepath"), a);
    EXPECT_EQ(SelectBookByID(99, a, "A").RecordCount(), 0);

    // Typed changes: values are bound, never spliced.
    const QString guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    // Update returns the number of rows changed: 1 here, 0 for an unknown ID. "5" is stored as the
    // number 5. "many" in an integer column, an unknown column and the ID column are all refused.
    EXPECT_EQ(
        UpdateBookByID(BookChanges().Set("GUID", guid).Set("Title", "it's \"T\"").Set("File_num", "5"), int(id), a), 1);
    EXPECT_EQ(UpdateBookByID(BookChanges().Set("Title", "x"), 99, a), 0);
    EXPECT_THROW(UpdateBookByID(BookChanges().Set("NoSuchColumn", 1), int(id), a), EExtraInfoException);
    EXPECT_THROW(UpdateBookByID(BookChanges().Set("File_num", "many"), int(id), a), EExtraInfoException);
    EXPECT_THROW(UpdateBookByID(BookChanges().Set("ID", 3), int(id), a), EExtraInfoException);
    // A QDate is stored as the EncodeDate value of that day, as the check below confirms.
    EXPECT_EQ(UpdateBookByID(BookChanges().Set("AddDate", QDate(2020, 1, 2)), int(id), a), 1);

    TBookData book = ReadBookDataByID(int(id), a, s.List);
    EXPECT_EQ(book.GUID, guid);
    EXPECT_EQ(book.Title, "it's \"T\"");
    EXPECT_EQ(book.File_num, 5);
    EXPECT_EQ(book.Total_size_KB, 12);
    // A NULL length reads as 0 in TBookData.
    EXPECT_EQ(book.Total_length_SEC, 0); // NULL
    EXPECT_EQ(book.BaseAlias, "A");
    EXPECT_EQ(book.BasePath, a);
    EXPECT_EQ(SelectBookByID(int(id), a, "A").GetValue(0, "AddDate").toDouble(), EncodeDate(2020, 1, 2));

    // The storage's folder without its trailing "/" is the same storage; the
    // folder is taken as given.
    const QString unslashed = a.left(a.size() - 1);
    // The alias is found for the folder without its "/", but BasePath keeps the spelling given.
    EXPECT_EQ(ReadBookDataByID(int(id), unslashed, s.List).BaseAlias, "A");
    EXPECT_EQ(ReadBookDataByID(int(id), unslashed, s.List).BasePath, unslashed);
    // A folder no storage has: no alias.
    EXPECT_EQ(ReadBookDataByID(int(id), a, {}).BaseAlias, "");

    // An ID with no row throws, with this message, instead of returning empty data.
    try {
        ReadBookDataByID(42, a, s.List);
        FAIL();
    } catch (const ZelvorError& e) {
        EXPECT_EQ(e.Message(), "Invalid book ID 42");
    }

    // Delete returns 1, then 0 once the row is gone.
    EXPECT_EQ(DeleteBookByID(int(id), a), 1);
    EXPECT_EQ(DeleteBookByID(int(id), a), 0);
    EXPECT_EQ(SelectBookByID(int(id), a, "A").RecordCount(), 0);
}

TEST(Catalogue, EditRecordPostsOnlyItsChanges)
{
    TestStorages s;
    const QString a = s.Add("A");
    const qint64 id = TestStorages::Book(a, {{"Author", "X"}, {"Title", "T"}, {"Annotation", "long"}});

    BookEditRecord card = OpenBookForEdit(int(id), a);
    EXPECT_EQ(card.ID, id);
    // Field lookup ignores case. Size 255 comes from the declared TEXT(255).
    EXPECT_EQ(card.Field(card.FieldIndex("Annotation")).Kind, ColumnKind::Memo);
    EXPECT_EQ(card.Field(card.FieldIndex("title")).Size, 255);
    EXPECT_FALSE(card.IsModified());
    card.SetValue("Title", "Edited");
    EXPECT_TRUE(card.IsModified());
    card.Cancel();
    EXPECT_EQ(card.Text("Title"), "T");

    // Another workstation changes the author meanwhile: posting the title
    // alone keeps that change.
    BookEditRecord other = OpenBookForEdit(int(id), a);
    card.SetValue("Title", "Edited");
    other.SetValue("Author", "Y");
    // Each post writes only its own changed columns, so the Author change survives the later Title
    // post. Afterwards the card is no longer modified.
    PostBookEdit(other);
    PostBookEdit(card);
    EXPECT_FALSE(card.IsModified());
    const TBookData book = ReadBookDataByID(int(id), a, s.List);
    EXPECT_EQ(book.Title, "Edited");
    EXPECT_EQ(book.Author, "Y");

    EXPECT_THROW(card.SetValue("Nope", 1), EExtraInfoException);
    EXPECT_THROW(card.Value("Nope"), EExtraInfoException); // never a NULL for a misspelt name
    DeleteBookByID(int(id), a);
    // Once the row is deleted, posting to it and reopening it both throw.
    card.SetValue("Title", "Gone");
    EXPECT_THROW(PostBookEdit(card), ZelvorError);
    EXPECT_THROW(OpenBookForEdit(int(id), a), ZelvorError);
}
