/*
 * Tests for the import side of the catalogue: rounding sizes to KB, searching every storage for an
 * existing copy, deleting only the row a run added, reading queue rows into book data, and adding
 * a book with columns taken from the queue's Done table. The AddBookTest fixture gives each test
 * one storage "A" and a queue database in that storage's Import folder. The last test follows a
 * book through the queue, into the catalogue, through a failed run and a resume.
 */
#include "ImportCatalogue.h"
#include "QueueDatabase.h"

#include "common/CatalogueTestUtils.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/db/Database.h"

#include <gtest/gtest.h>

namespace
{

const QString BookGuid = QStringLiteral("{7A000000-0000-0000-0000-000000000001}");

// Halves go to the even neighbour: 512 bytes is 0.5 KB and gives 0, 1536 gives 2, 2560 gives 2,
// and 2561 gives 3. Three GiB checks that a byte count past 32 bits still yields 3<<20.
TEST(ImportCatalogue, SizeInKBRoundsHalvesToEven)
{
    const struct {
        qint64 bytes;
        qint32 kb;
    } cases[] = {
        {0, 0}, {511, 0}, {512, 0}, {513, 1}, {1023, 1}, {1536, 2}, {2560, 2}, {2561, 3}, {qint64(3) << 30, 3 << 20}};
    // The byte count is streamed into the failure message, so it names the case that failed.
    for (const auto& c : cases)
        EXPECT_EQ(SizeInKB(c.bytes), c.kb) << c.bytes;
}

TEST(ImportCatalogue, SizeAndCountSearchFindsBooksInEveryEnabledStorage)
{
    TestStorages storages;
    const QString a = storages.Add("A");
    const QString b = storages.Add("B");
    // The second argument false adds a storage that is switched off, so its book "d" must not show
    // in any search.
    const QString off = storages.Add("Off", false);
    TestStorages::Book(a, {{"Title", "a"}, {"File_num", 3}, {"Total_size_KB", 100}});
    TestStorages::Book(b, {{"Title", "b"}, {"File_num", 3}, {"Total_size_KB", 100}});
    TestStorages::Book(b, {{"Title", "c"}, {"File_num", 3}, {"Total_size_KB", 101}});
    TestStorages::Book(off, {{"Title", "d"}, {"File_num", 3}, {"Total_size_KB", 100}});

    // Only "a" and "b" match both 3 files and 100 KB. "c" differs by one KB, and the search runs
    // across A and B.
    EXPECT_EQ(RowKeys(SelectBooksBySizeAndCount(storages.List, 3, 100)), QStringList({"A:1", "B:1"}));
    EXPECT_TRUE(SelectBooksBySizeAndCount(storages.List, 4, 100).IsEmpty());
    CatalogueFilter byTitle;
    // A pattern with a capital "C" finds the title "c".
    byTitle.Like("Title", "C");
    EXPECT_EQ(RowKeys(SelectBooksWhere(storages.List, byTitle)), QStringList({"B:2"}));

    // A storage that went away must not let a duplicate through.
    storages.AddMissing("Gone");
    // Even the filter that matches everything throws, rather than returning the rows of the
    // storages that remain.
    EXPECT_THROW(SelectBooksBySizeAndCount(storages.List, 3, 100), EExtraInfoException);
    EXPECT_THROW(SelectBooksWhere(storages.List, CatalogueFilter::All()), EExtraInfoException);
}

TEST(ImportCatalogue, DeleteBookByGUIDRemovesOnlyTheRowOfThisRun)
{
    TestStorages storages;
    const QString folder = storages.Add("A");
    const qint64 earlier = TestStorages::Book(folder, {{"Title", "earlier"}, {"GUID", BookGuid}});
    const qint64 added = TestStorages::Book(folder, {{"Title", "this run"}, {"GUID", BookGuid}});
    const qint64 noGuid = TestStorages::Book(folder, {{"Title", "no guid"}, {"GUID", ""}});

    // The GUID matches, but the row with this ID has an empty GUID, so nothing is deleted. The
    // next line shows that an empty GUID never deletes either.
    EXPECT_EQ(DeleteBookByGUID(BookGuid, folder, qint32(noGuid)), 0);
    EXPECT_EQ(DeleteBookByGUID("", folder, qint32(noGuid)), 0);
    // The lower-case GUID with the ID of the later row deletes that one row. The earlier row with
    // the same GUID stays.
    EXPECT_EQ(DeleteBookByGUID(BookGuid.toLower(), folder, qint32(added)), 1);

    Database db(folder + BooksDatabaseFileName);
    const Recordset rest = db.Select("SELECT ID FROM BOOKS ORDER BY ID");
    ASSERT_EQ(rest.RecordCount(), 2);
    EXPECT_EQ(rest.GetInt64(0, 0), earlier);
    EXPECT_EQ(rest.GetInt64(1, 0), noGuid);
}

TEST(ImportCatalogue, ReadBookDataFromQueryKeepsTheAliasAndReadsNullAsEmpty)
{
    // A queue row: the catalogue's columns and the task's, NULL where not set.
    const QStringList columns = StandardBookFieldList + QStringList({"BasePath", "FileList"});
    // Every value not set here stays a null QVariant.
    QVariantList values(columns.size());
    values[columns.indexOf("ID")] = 7;
    values[columns.indexOf("BasePath")] = "/lib/";
    values[columns.indexOf("GUID")] = BookGuid;
    Recordset rows(columns);
    rows.AppendRow(values);
    TBookData book;
    book.BaseAlias = "alias";
    book.Title = "stale";
    book.File_num = 9;
    // Null columns overwrite the stale Title and File_num with empty values. BaseAlias is not
    // among the columns, so it keeps its value.
    ReadBookDataFromQuery(book, rows, 0);
    EXPECT_EQ(book.ID, 7);
    EXPECT_EQ(book.BasePath, "/lib/");
    EXPECT_EQ(book.BaseAlias, "alias");
    EXPECT_EQ(book.Title, "");
    EXPECT_EQ(book.File_num, 0);
    EXPECT_EQ(book.GUID, BookGuid);
}

class AddBookTest : public ::testing::Test
{
protected:
    AddBookTest()
    {
        Folder = Storages.Add("A");
        // The queue is created and its tables upgraded before any test writes Done rows.
        Queue = CreateQueueDatabase(Storages.Path() + "/Import/");
        UpgradeQueueTables(Queue);
    }

    // Builds the column list, the placeholders and the values in one pass over the map, so all
    // three stay in the same order.
    void AddDone(const QVariantMap& fields)
    {
        Database db(Queue);
        QStringList names;
        QStringList marks;
        QVariantList values;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            names.append(it.key());
            marks.append("?");
            values.append(it.value());
        }
        db.Execute(QString("INSERT INTO Done (%1) VALUES (%2)").arg(names.join(","), marks.join(",")), values);
    }

    Recordset Row(qint32 id)
    {
        return Database(Folder + BooksDatabaseFileName).Select("SELECT * FROM BOOKS WHERE ID = ?", {id});
    }

    TestStorages Storages;
    QString Folder;
    QString Queue;
};

TEST_F(AddBookTest, ColumnsTheRecordLacksComeFromTheUnfinishedDoneRow)
{
    // A finished run of the same book, with other values, must not answer.
    AddDone({{"GUID", BookGuid}, {"SubTitle", "old"}, {"RecordSource", "old"}, {"PercentDone", 100}});
    AddDone({{"GUID", BookGuid},
             {"Title", "from done"},
             {"SubTitle", "Part two"},
             {"AddDate", 40000.5},
             {"FileList", "/etc/passwd"},
             {"BasePath", "/elsewhere/"}});
    TBookData book;
    book.Title = "Title";
    book.Author = "Author";
    book.GUID = BookGuid;
    book.File_num = 2;
    book.Total_length_SEC = 120;

    const qint32 id = AddBookToStorage(Folder, book, Queue);
    const Recordset row = Row(id);
    ASSERT_EQ(row.RecordCount(), 1);
    // The book's own Title wins over "from done". SubTitle and AddDate, which the book lacks, come
    // from the unfinished row.
    EXPECT_EQ(row.GetText(0, "Title"), "Title");
    EXPECT_EQ(row.GetText(0, "SubTitle"), "Part two");
    // RecordSource was set only in the finished row, so it stays NULL.
    EXPECT_TRUE(row.IsNull(0, "RecordSource"));
    EXPECT_DOUBLE_EQ(row.GetDouble(0, "AddDate"), 40000.5);
    EXPECT_EQ(row.GetInt64(0, "File_num"), 2);
    EXPECT_EQ(row.GetText(0, "GUID"), BookGuid);
}

TEST_F(AddBookTest, ABookWithoutADateGetsNow)
{
    TBookData book;
    book.Title = "Title";
    book.GUID = BookGuid;
    const double before = Now();
    const qint32 first = AddBookToStorage(Folder, book, Queue);
    const qint32 second = AddBookToStorage(Folder, book, Queue);
    // Adding the same GUID twice makes two rows, so adding does not replace an existing copy.
    EXPECT_NE(first, second);
    const double date = Row(first).GetDouble(0, "AddDate");
    // The tolerance allows for rounding of the stored date.
    EXPECT_GE(date, before - 1e-6);
    EXPECT_LE(date, Now() + 1e-6);
}

TEST_F(AddBookTest, AFailedAddLeavesNoRow)
{
    TBookData book;
    book.GUID = BookGuid;
    // A storage folder with no database throws before anything is written.
    EXPECT_THROW(AddBookToStorage(Storages.Path() + "/missing/", book, Queue), DatabaseError);
    // The trigger makes the insert itself fail inside an existing database.
    Database(Folder + BooksDatabaseFileName)
        .Execute("CREATE TRIGGER refuse BEFORE INSERT ON BOOKS BEGIN "
                 "SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(AddBookToStorage(Folder, book, Queue), DatabaseError);
    EXPECT_EQ(Database(Folder + BooksDatabaseFileName).QueryValue("SELECT count(*) FROM BOOKS").toInt(), 0);
}

// The road of one book through the queue into the catalogue, as the engine
// walks it, and the removal of a half-added book when the last step fails.
TEST_F(AddBookTest, AQueuedBookReachesTheCatalogueAndAFailedRunLeavesEarlierCopies)
{
    const qint64 earlier = TestStorages::Book(Folder, {{"Title", "earlier copy"}, {"GUID", BookGuid}});
    QueueDatabase queue(Queue);
    QueueTaskData data;
    data.BasePath = Folder;
    data.BookInfo.Title = "Title";
    data.BookInfo.Announcer = "Reader";
    data.BookInfo.GUID = BookGuid;
    data.BookInfo.TotalSize = 4096;
    data.BookInfo.Files = {Mp3FileEntry{"/src/1.mp3", true}, Mp3FileEntry{"/src/2.mp3", true}};
    // The filler supplies "Sub" for SubTitle and leaves every other column to FillDefaultField.
    const QueueFiller withSubTitle = [](const QString& column, ColumnKind, const QueueTaskData& d) {
        return column == "SubTitle" ? QVariant("Sub") : FillDefaultField(column, d);
    };
    ASSERT_EQ(queue.AddToQueue(data, {}, withSubTitle).Outcome, AddToQueueOutcome::Added);

    const QueueTask task = *queue.ReadNextLocalTask();
    const QString work = GetTaskWorkFolder(task.Book.BasePath, task.Book.GUID);
    for (int i = 0; i < task.Lines.size(); ++i)
        queue.MoveFileToDone(task, task.Lines.at(i), work + QString("%1.mp3").arg(i + 1, 4, 10, QChar('0')));
    const std::optional<TBookData> done = queue.ReadDoneBook(task.Book.GUID);
    ASSERT_TRUE(done);
    const qint32 id = AddBookToStorage(done->BasePath, *done, Queue);
    EXPECT_EQ(Row(id).GetText(0, "SubTitle"), "Sub");
    // The queue's Announcer ends up in the catalogue's Author column.
    EXPECT_EQ(Row(id).GetText(0, "Author"), "Reader");

    // The last step failed: the task's own row goes, the earlier copy stays.
    queue.SetTaskError(task.Book.GUID, "failed");
    // The task's GUID together with the new ID removes exactly the row this run added.
    EXPECT_EQ(DeleteBookByGUID(task.Book.GUID, task.Book.BasePath, id), 1);
    EXPECT_EQ(Row(qint32(earlier)).RecordCount(), 1);
    EXPECT_EQ(Row(id).RecordCount(), 0);
    // Resumed, the run adds the book again from the same Done row.
    queue.ResumeTask(task.Book.GUID);
    const qint32 again = AddBookToStorage(done->BasePath, *queue.ReadDoneBook(task.Book.GUID), Queue);
    // Finishing the Done row after the re-add leaves no local task in the queue, as the last check
    // confirms.
    queue.FinishDoneRow(*queue.ReadNextLocalTask());
    EXPECT_EQ(Row(again).GetText(0, "SubTitle"), "Sub");
    EXPECT_FALSE(queue.ReadNextLocalTask());
}

} // namespace
