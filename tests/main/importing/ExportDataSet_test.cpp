// The export's dataset over real storages whose tables differ: the default
// storage names the columns, every node's row comes from its own storage,
// and dates, times and floats arrive as ISO texts.

#include "common/CatalogueTestUtils.h"
#include "main/importing/ExportDataSet.h"
#include "shared/base/DateTimeUtils.h"

#include <gtest/gtest.h>

namespace
{

TBookNode Node(const QString& folder, qint64 id)
{
    TBookNode node;
    node.ID = qint32(id);
    node.BasePath = folder;
    return node;
}

class ExportDataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main = storages.Add("Main");
        second = storages.Add("Second");
        // Only the default storage has these; only the other one has Narrator.
        Database db(main + BooksDatabaseFileName);
        for (const char* column : {"Rating REAL", "Released DATE", "Length TIME"})
            db.Execute(QStringLiteral("ALTER TABLE BOOKS ADD COLUMN ") + column);
        Database(second + BooksDatabaseFileName).Execute("ALTER TABLE BOOKS ADD COLUMN Narrator TEXT(50)");
    }

    TestStorages storages;
    QString main;
    QString second;
};

} // namespace

TEST_F(ExportDataSetTest, ColumnsOfTheDefaultStorageRowsOfEachNodesOwn)
{
    const qint64 mainBook = TestStorages::Book(main, {{"Title", "Main book"},
                                                      {"AddDate", EncodeDate(2014, 3, 5) + 0.5},
                                                      {"Rating", 1.0 / 3},
                                                      {"Released", EncodeDate(2001, 2, 3)},
                                                      {"Length", EncodeTime(1, 2, 3, 0)},
                                                      {"File_num", 4}});
    // The same ID in the other storage: the node's folder decides.
    TestStorages::Book(
        second,
        {{"ID", mainBook}, {"Title", "Second book"}, {"AddDate", EncodeDate(2014, 3, 5)}, {"Narrator", "Someone"}});
    const std::vector<TBookNode> nodes = {Node(second, mainBook), Node(main, mainBook), Node(main, 999),
                                          Node(main, mainBook)};

    ExportProgress progress;
    const std::optional<BookRecordset> set = BuildExportDataSet(nodes, main, &progress);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(progress.Done, 4);

    QStringList expectedColumns = Database(main + BooksDatabaseFileName).Select("SELECT * FROM BOOKS").ColumnNames();
    expectedColumns << "BasePath";
    EXPECT_EQ(set->ColumnNames(), expectedColumns);
    EXPECT_EQ(set->ColumnIndex("Narrator"), -1);

    const auto text = [&](int row, const char* column) {
        return set->IsNull(row, column) ? QString("NULL") : set->GetText(row, column);
    };
    ASSERT_EQ(set->RecordCount(), 4); // in the nodes' order, the repeated node too
    const struct {
        int row;
        QStringList values; // Title, AddDate, Rating, Released, Length, File_num, ID, BasePath
    } rows[] = {
        {0, {"Second book", "2014-03-05T00:00:00", "NULL", "NULL", "NULL", "NULL", QString::number(mainBook), second}},
        {1,
         {"Main book", "2014-03-05T12:00:00", "0.333333333333333", "2001-02-03", "01:02:03", "4",
          QString::number(mainBook), main}},
        // The row has gone: the queue writer will name the book by its ID.
        {2, {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "999", main}},
        {3,
         {"Main book", "2014-03-05T12:00:00", "0.333333333333333", "2001-02-03", "01:02:03", "4",
          QString::number(mainBook), main}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(
            QStringList({text(r.row, "Title"), text(r.row, "AddDate"), text(r.row, "Rating"), text(r.row, "Released"),
                         text(r.row, "Length"), text(r.row, "File_num"), text(r.row, "ID"), text(r.row, "BasePath")}),
            r.values);
    }
    // The converted columns are texts now: the list writes them as they are.
    EXPECT_EQ(set->Kind(set->ColumnIndex("AddDate")), ColumnKind::Text);
    EXPECT_EQ(set->Kind(set->ColumnIndex("File_num")), ColumnKind::Integer);
}

TEST_F(ExportDataSetTest, CancelledBuildGivesNothingAndAMissingCatalogueRaises)
{
    const qint64 id = TestStorages::Book(main, {{"Title", "Book"}});
    ExportProgress cancelled;
    cancelled.Cancelled = true;
    EXPECT_FALSE(BuildExportDataSet({Node(main, id)}, main, &cancelled).has_value());
    EXPECT_EQ(cancelled.Done, 0);

    const QString gone = storages.AddMissing("Gone");
    EXPECT_THROW(BuildExportDataSet({Node(main, id), Node(gone, id)}, main), DatabaseError);
    EXPECT_THROW(BuildExportDataSet({Node(main, id)}, gone), DatabaseError);
}
