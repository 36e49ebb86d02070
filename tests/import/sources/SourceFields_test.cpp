// What an XML book list's element and a playlist's tag lines put into a new
// queue row, and what they may not reach.

#include "import/sources/SourceFields.h"

#include "common/TestContext.h"
#include "shared/base/IsoText.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace
{

// Each test builds one book from an XML snippet and a queue task whose analysis already holds a
// title, an announcer and a size, then asks FillXmlField for one column at a time: an XML element
// fills its column, and the analysis fills the columns the book leaves out. One XmlAddDates value
// is shared by every book of a file, so the add-date question is asked at most once per file.
// ApplyPlaylistTags is checked against a row built from the catalogue columns alone. That row's
// column list decides which names a tag line can reach.
const QString Guid = QStringLiteral("{7A000000-0000-0000-0000-0000000000AB}");

ColumnInfo Column(const char* name, ColumnKind kind)
{
    ColumnInfo c;
    c.Name = QString::fromLatin1(name);
    c.Kind = kind;
    return c;
}

// The catalogue columns a queue row offers, as AddToQueue builds it.
BookEditRecord CatalogueRow()
{
    // The row has exactly these ten columns. A tag naming anything else, such as BasePath or
    // FileList, has no column to land in, as the FieldIndex checks of -1 show.
    const QList<ColumnInfo> columns = {
        Column("GUID", ColumnKind::Text),         Column("Title", ColumnKind::Text),
        Column("Author", ColumnKind::Text),       Column("Announcer", ColumnKind::Text),
        Column("File_num", ColumnKind::Integer),  Column("Total_size_KB", ColumnKind::Integer),
        Column("AddDate", ColumnKind::DateTime),  Column("Annotation", ColumnKind::Memo),
        Column("Publish_date", ColumnKind::Text), Column("SubTitle", ColumnKind::Text)};
    // Every value starts null, so a column whose tag is refused stays null in the checks that
    // follow.
    return BookEditRecord(columns, QVariantList(columns.size()));
}

TXMLBookType Book(const QString& xml)
{
    QDomDocument document;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(document.setContent(QStringLiteral("<velmora_import>") + xml + QStringLiteral("</velmora_import>")));
    // Each snippet in these tests holds a single book, read as index 0.
    return GetVelmora_import(document).Book(0);
}

QueueTaskData Analysed()
{
    QueueTaskData data;
    // No test expects this path, so reading BasePath from the task instead of from the XML list's
    // folder would fail the BasePath check.
    data.BasePath = QStringLiteral("/unused/");
    data.BookInfo.Title = QStringLiteral("From the tags");
    data.BookInfo.Announcer = QStringLiteral("Tag reader");
    data.BookInfo.TotalSize = 4096;
    return data;
}

TEST(SourceFields, AnXmlElementFillsItsColumnsAndTheAnalysisTheRest)
{
    TestContext t;
    // NotAsked, and the book has no adddate element: no question may come up, which the empty
    // shown list checks at the end.
    XmlAddDates dates = XmlAddDates::NotAsked;
    // The author element is present but empty, the length is fractional, and the guid is written
    // in lower case.
    TXMLFieldData xml{Book(QStringLiteral("<book path='1'><title>Poems</title><author/>"
                                          "<total_length_sec>12.5</total_length_sec>"
                                          "<guid>") +
                           Guid.toLower() + QStringLiteral("</guid></book>")),
                      QStringLiteral("/library/"), &dates};
    const QueueTaskData data = Analysed();
    const auto fill = [&](const char* column, ColumnKind kind) {
        return FillXmlField(QString::fromLatin1(column), kind, data, xml, t.context);
    };
    EXPECT_EQ(fill("Title", ColumnKind::Text).toString(), "Poems");
    // An empty title or author would be refused by the catalogue.
    EXPECT_EQ(fill("Author", ColumnKind::Text).toString(), " ");
    EXPECT_EQ(fill("Announcer", ColumnKind::Text).toString(), "Tag reader");
    // The column name differs in case from the total_length_sec element, yet 12.5 still comes
    // through as a double.
    EXPECT_EQ(fill("Total_length_SEC", ColumnKind::Float).toDouble(), 12.5);
    // The lower-case guid from the XML comes back in the upper-case form of Guid.
    EXPECT_EQ(fill("GUID", ColumnKind::Text).toString(), Guid);
    EXPECT_EQ(fill("BasePath", ColumnKind::Text).toString(), "/library/");
    EXPECT_TRUE(t.fake->shown.empty());
}

TEST(SourceFields, AnXmlGuidOrDateThatIsNoneIsNotTaken)
{
    TestContext t;
    // With Import already chosen, the adddate text is parsed. Text that is no date raises
    // ETextDataError rather than giving null.
    XmlAddDates dates = XmlAddDates::Import;
    // The guid element holds a relative path rather than a GUID.
    TXMLFieldData xml{Book("<book path='1'><guid>../../etc</guid><adddate>yesterday</adddate></book>"), "/l/", &dates};
    const QueueTaskData data = Analysed();
    // Text that is no GUID gives a null value, not the raw text.
    EXPECT_TRUE(FillXmlField("GUID", ColumnKind::Text, data, xml, t.context).isNull());
    EXPECT_THROW(FillXmlField("AddDate", ColumnKind::DateTime, data, xml, t.context), ETextDataError);
}

TEST(SourceFields, TheAddDateQuestionIsAskedOncePerFile)
{
    // Each answer gets a fresh context, with that one answer queued for the fake dialog.
    for (const TModalResult answer : {TModalResult::mrYes, TModalResult::mrNo}) {
        TestContext t;
        t.fake->answers = {answer};
        // Shared by both books of the inner loop as one file: after the first question it holds
        // the answer for the second book.
        XmlAddDates dates = XmlAddDates::NotAsked;
        const QueueTaskData data = Analysed();
        QVariantList values;
        // One value is a date with a time and one is a bare date, so both forms are read once the
        // answer is yes.
        for (const char* date : {"2016-04-25T14:05:09", "2017-01-02"}) {
            TXMLFieldData xml{Book(QStringLiteral("<book path='1'><adddate>%1</adddate></book>").arg(date)), "/l/",
                              &dates};
            values.append(FillXmlField("AddDate", ColumnKind::DateTime, data, xml, t.context));
        }
        // Two books, one question: the second book uses the stored answer.
        ASSERT_EQ(t.fake->shown.size(), 1u);
        if (answer == TModalResult::mrYes) {
            // The column holds the same double that the ISO text helpers give for the string.
            EXPECT_DOUBLE_EQ(values[0].toDouble(), ISOTextToDateTime("2016-04-25T14:05:09"));
            EXPECT_DOUBLE_EQ(values[1].toDouble(), ISOTextToDate("2017-01-02"));
        } else {
            // No date: the import's own day is taken when the book is added.
            EXPECT_TRUE(values[0].isNull());
            EXPECT_TRUE(values[1].isNull());
        }
    }
}

TEST(SourceFields, PlaylistTagsSetOnlyTheCatalogueColumnsTheyMayName)
{
    BookEditRecord row = CatalogueRow();
    // Values as the analysis measured them. The tags below overwrite Title, Total_size_KB and
    // Announcer, the last one with an empty value.
    row.SetValue("Title", "measured");
    row.SetValue("Total_size_KB", 4);
    row.SetValue("Announcer", "measured");
    // A line without "=", a line with an empty name and a line not starting with "#" are all
    // skipped. Total_size_KB written exactly as the column name is refused, but the lower-case
    // total_size_kb=7 is taken.
    ApplyPlaylistTags({"#Zelvor OEM", "#Title=Poems", "#Total_size_KB=999999", "#total_size_kb=7", "#SUBTITLE=Part two",
                       "#Annotation=from the list", "#AddDate=2001-01-01", "#=nameless",
                       // Columns of the task itself are not in the row: no list may set them.
                       "#BasePath=/etc/", "#FileList=/etc/passwd", "#RecordDirection=1", "#ExportFileName=/tmp/x",
                       "#GUID=../../outside", "#Announcer=", "0001\\0001.mp3", "#Publish_date=1999=2000"},
                      row);
    EXPECT_EQ(row.Text("Title"), "Poems");
    // The excluded names are compared as written: another case applies.
    EXPECT_EQ(row.Value("Total_size_KB").toInt(), 7);
    // The tag SUBTITLE in capitals reaches the SubTitle column.
    EXPECT_EQ(row.Text("SubTitle"), "Part two");
    // Annotation and AddDate are refused even though both columns exist in the row.
    EXPECT_TRUE(row.Value("Annotation").isNull());
    EXPECT_TRUE(row.Value("AddDate").isNull());
    // A GUID tag whose value is a path is not taken.
    EXPECT_TRUE(row.Value("GUID").isNull());
    // The empty tag value replaced "measured": an empty value is applied, not skipped.
    EXPECT_EQ(row.Text("Announcer"), "");
    // Only the first "=" splits name from value, so the value 1999=2000 keeps its own "=".
    EXPECT_EQ(row.Text("Publish_date"), "1999=2000");
    EXPECT_EQ(row.FieldIndex("BasePath"), -1);
    EXPECT_EQ(row.FieldIndex("FileList"), -1);

    // A well-formed GUID is taken and stored in the form of Guid, whatever case it was written in.
    ApplyPlaylistTags({"#GUID=" + Guid.toLower()}, row);
    EXPECT_EQ(row.Text("GUID"), Guid);
}

} // namespace
