// The one result set: rows read whole into memory, their getters and NULL
// rules, copies that share rows, and sets built from several parts.

#include "common/DatabaseFixture.h"

#include "shared/db/Database.h"
#include "shared/db/Recordset.h"

#include <functional>

#include <gtest/gtest.h>

namespace
{

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// `count` rows of `columns` columns: c0 the row number, the others texts.
Recordset Numbered(Database& db, int count, int columns)
{
    QStringList select = {"i AS c0"};
    for (int c = 1; c < columns; ++c)
        select << QStringLiteral("'r' || i || 'c%1' AS c%1").arg(c);
    return db.Select(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                    "SELECT %1 FROM n")
                         .arg(select.join(", ")),
                     {count - 1});
}

} // namespace

TEST_F(DatabaseFilesTest, RecordsetHoldsEveryRowAfterTheConnectionCloses)
{
    const QString path = NewDatabase("books.mdb");
    const QString longText = QString(Utf8("Аннотация ")).repeated(150000); // beyond one text chunk
    Recordset rs;
    {
        Database db(path);
        Transaction t(db);
        for (int i = 0; i < 3000; ++i)
            db.Execute("INSERT INTO BOOKS (Title, File_num, Page_num) VALUES (?, ?, ?)",
                       {Utf8("Книга %1 ").arg(i).repeated(40), i, QString("%1 pages").arg(i)});
        db.Execute("INSERT INTO BOOKS (Title, Annotation, AddDate) VALUES ('last', ?, 45000.25)", {longText});
        t.Commit();
        rs = db.Select("SELECT ID, Title, Annotation, File_num, Page_num, AddDate, x'00ff' AS raw FROM BOOKS "
                       "ORDER BY ID");
    }
    ASSERT_EQ(rs.RecordCount(), 3001);
    EXPECT_EQ(rs.ColumnCount(), 7);
    for (int i : {0, 1, 1499, 2999})
        EXPECT_EQ(rs.GetText(i, "title"), Utf8("Книга %1 ").arg(i).repeated(40)) << i;
    EXPECT_EQ(rs.GetInt(2999, "File_num"), 2999);
    EXPECT_EQ(rs.GetText(2999, "File_num"), QString("2999"));
    EXPECT_EQ(rs.GetInt(7, "Page_num"), 7); // a text's leading number, as SQLite reads it
    EXPECT_EQ(rs.GetText(3000, 2), longText);
    EXPECT_DOUBLE_EQ(rs.GetDouble(3000, "AddDate"), 45000.25);
    EXPECT_EQ(rs.GetValue(0, "raw"), QVariant(QByteArray("\x00\xff", 2)));
    // NULL reads as the defaults.
    EXPECT_TRUE(rs.IsNull(0, "Annotation"));
    EXPECT_EQ(rs.GetText(0, "Annotation"), QString());
    EXPECT_EQ(rs.GetInt(3000, "File_num"), 0);
    EXPECT_FALSE(rs.GetValue(0, "AddDate").isValid());
    EXPECT_THROW(rs.GetText(3001, 0), DatabaseError);
    EXPECT_THROW(rs.GetText(0, "Nothing"), DatabaseError);
}

// A column the set lacks is a programming error for every getter, never a
// NULL that hides a misspelt name.
TEST_F(DatabaseFilesTest, RecordsetMissingColumnsThrowForEveryGetter)
{
    Database db(NewDatabase("books.mdb"));
    db.Execute("INSERT INTO BOOKS (Title) VALUES ('x')");
    const Recordset rs = db.Select("SELECT ID, Title FROM BOOKS");
    const std::function<void()> reads[] = {
        [&] { rs.IsNull(0, "Titel"); },   [&] { rs.GetText(0, "Titel"); },   [&] { rs.GetInt64(0, "Titel"); },
        [&] { rs.GetInt(0, "Titel"); },   [&] { rs.GetDouble(0, "Titel"); }, [&] { rs.GetBool(0, "Titel"); },
        [&] { rs.GetValue(0, "Titel"); }, [&] { rs.GetText(0, 2); },         [&] { rs.GetValue(1, 0); },
    };
    for (const auto& read : reads)
        EXPECT_THROW(read(), DatabaseError);
    EXPECT_EQ(rs.GetText(0, "TITLE"), "x");
    EXPECT_EQ(rs.ColumnIndex("Titel"), -1);
}

TEST_F(DatabaseFilesTest, RecordsetCopiesShareRowsUntilOneChanges)
{
    Database db(NewDatabase("books.mdb"));
    Recordset original = Numbered(db, 3, 3);
    Recordset copy = original;
    copy.AppendRow({qint64(99), "added", QVariant()});
    copy.SetColumnKind(0, ColumnKind::Integer);
    Recordset appended = original;
    appended.AppendRows(appended); // a set appended to itself: each row twice

    EXPECT_EQ(original.RecordCount(), 3);
    EXPECT_EQ(original.Kind(0), ColumnKind::Other);
    EXPECT_EQ(copy.RecordCount(), 4);
    EXPECT_EQ(copy.GetText(3, "c1"), "added");
    EXPECT_TRUE(copy.IsNull(3, "c2"));
    EXPECT_EQ(copy.Kind(0), ColumnKind::Integer);
    ASSERT_EQ(appended.RecordCount(), 6);
    EXPECT_EQ(appended.GetText(5, "c2"), "r2c2");

    Recordset moved = std::move(copy);
    EXPECT_EQ(moved.RecordCount(), 4);
    EXPECT_EQ(copy.RecordCount(), 0); // NOLINT: a moved-from set is an empty one
    EXPECT_EQ(copy.ColumnCount(), 0);
}

TEST_F(DatabaseFilesTest, RecordsetAppendsPartsByColumnName)
{
    Database db(NewDatabase("books.mdb"));
    // Earlier rows spread over several blocks: a column added later must not
    // disturb one of their values.
    Recordset all = Numbered(db, 20000, 20);
    {
        Recordset part({"C19", "extra", "c0"}, {ColumnKind::Text, ColumnKind::Memo, ColumnKind::Integer});
        part.AppendRow({Utf8("последняя"), Utf8("дополнение"), qint64(-1)});
        all.AppendRows(part);
    } // the part's texts are the set's own
    ASSERT_EQ(all.ColumnCount(), 21);
    ASSERT_EQ(all.RecordCount(), 20001);
    EXPECT_EQ(all.ColumnNames().last(), "extra");
    EXPECT_EQ(all.Kind(20), ColumnKind::Memo);
    for (int r : {0, 6000, 12345, 19999}) {
        EXPECT_EQ(all.GetInt(r, "c0"), r);
        EXPECT_EQ(all.GetText(r, "c19"), QStringLiteral("r%1c19").arg(r));
        EXPECT_TRUE(all.IsNull(r, "extra"));
    }
    EXPECT_EQ(all.GetInt(20000, "c0"), -1);
    EXPECT_EQ(all.GetText(20000, "c19"), Utf8("последняя"));
    EXPECT_EQ(all.GetText(20000, "extra"), Utf8("дополнение"));
    EXPECT_TRUE(all.IsNull(20000, "c5"));
    EXPECT_THROW(all.AppendRow({1, 2}), DatabaseError);
}

// Rows read one by one with texts of the reader's own, listed in an order
// of the reader's choosing (a row may be listed twice).
TEST_F(DatabaseFilesTest, RecordsetStatementRowsSharedTextsAndOrder)
{
    Database db(NewDatabase("books.mdb"));
    for (const char* title : {"a", "b", "c"})
        db.Execute("INSERT INTO BOOKS (Title) VALUES (?)", {title});
    Statement st = db.Prepare("SELECT ID, Title FROM BOOKS ORDER BY ID");
    Recordset rs({"ID", "Title", "base"});
    const Recordset::SharedText alias = rs.ShareText(Utf8("Хранилище"));
    QList<int> stored;
    while (st.Step())
        stored << rs.AppendStatementRow(st, 2, &alias, 1);
    EXPECT_EQ(stored, QList<int>({0, 1, 2}));
    EXPECT_THROW(rs.AppendStatementRow(st, 2), DatabaseError); // two values for three columns

    rs.SetOrder({2, 0, 2});
    ASSERT_EQ(rs.RecordCount(), 3);
    EXPECT_EQ(rs.GetText(0, "Title"), "c");
    EXPECT_EQ(rs.GetText(1, "Title"), "a");
    EXPECT_EQ(rs.GetText(2, "Title"), "c");
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(rs.GetText(r, "base"), Utf8("Хранилище"));
    rs.AppendRow({qint64(9), "d", "x"}); // listed after the ordered rows
    EXPECT_EQ(rs.GetText(3, "Title"), "d");
    EXPECT_THROW(rs.SetOrder({7}), DatabaseError);
}
