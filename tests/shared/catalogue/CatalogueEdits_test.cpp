// The book card's editable record: what an editor's text, a picker's day or
// time and a GUID repair do to it, and the list values of the card's combos.

#include "common/CatalogueTestUtils.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"
#include "shared/base/GuidUtils.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/db/Database.h"

#include <gtest/gtest.h>

namespace
{

// Sets only the name, kind and declared type. The other ColumnInfo fields keep their defaults.
ColumnInfo Column(const char* name, ColumnKind kind, const char* type)
{
    ColumnInfo c;
    c.Name = QString::fromLatin1(name);
    c.Kind = kind;
    c.DeclaredType = QString::fromLatin1(type);
    return c;
}

// Literals here are UTF-8, so Cyrillic text must go through fromUtf8 to compare correctly.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(BookEditRecord, DatePartKeepsTheTimeAndTimePartKeepsTheDay)
{
    const QList<ColumnInfo> columns = {Column("AddDate", ColumnKind::DateTime, "DATETIME")};
    struct Case {
        const char* what;
        QVariant before;
        QDate date; // set when valid
        QTime time; // set when valid
        QDateTime after;
    };
    const TDateTime evening = QDateTimeToDateTime(QDateTime(QDate(2020, 3, 29), QTime(18, 30, 15)));
    const TDateTime beforeEpoch = -1.25; // 1899-12-29 06:00
    const Case cases[] = {
        {"new day, same time", evening, QDate(2021, 1, 2), QTime(), QDateTime(QDate(2021, 1, 2), QTime(18, 30, 15))},
        {"new time, same day", evening, QDate(), QTime(7, 5), QDateTime(QDate(2020, 3, 29), QTime(7, 5))},
        {"NULL: midnight", QVariant(), QDate(2021, 1, 2), QTime(), QDateTime(QDate(2021, 1, 2), QTime(0, 0))},
        {"NULL: day 0", QVariant(), QDate(), QTime(9, 0), QDateTime(QDate(1899, 12, 30), QTime(9, 0))},
        {"before the epoch, new time", beforeEpoch, QDate(), QTime(21, 0),
         QDateTime(QDate(1899, 12, 29), QTime(21, 0))},
        {"to before the epoch", evening, QDate(1899, 12, 28), QTime(),
         QDateTime(QDate(1899, 12, 28), QTime(18, 30, 15))},
    };
    for (const Case& c : cases) {
        // Each case starts from one stored value and sets only the part that is valid. The part
        // not set must survive. A NULL start counts as day 0, 1899-12-30 at midnight. For -1.25,
        // setting 21:00 keeps day -1 (1899-12-29).
        BookEditRecord r(columns, {c.before});
        if (c.date.isValid())
            r.SetDatePart(0, c.date);
        if (c.time.isValid())
            r.SetTimePart(0, c.time);
        EXPECT_EQ(DateTimeToQDateTime(r.Value(0).toDouble()), c.after) << c.what;
        // Every case changes the value, including the NULL ones, so each counts as modified.
        EXPECT_TRUE(r.IsModified(0)) << c.what;
    }
}

TEST(BookEditRecord, EditTextThatMatchesTheReadValueIsNoChange)
{
    const QList<ColumnInfo> columns = {Column("Annotation", ColumnKind::Memo, "TEXT"),
                                       Column("File_num", ColumnKind::Integer, "INTEGER"),
                                       Column("Title", ColumnKind::Text, "TEXT(255)")};
    BookEditRecord r(columns, {QVariant(), qint64(5), QStringLiteral("T")});
    EXPECT_EQ(r.EditText(0), "");
    EXPECT_EQ(r.EditText(1), "5");

    // Edits are compared with the read value's edit text. "" over NULL and "5" over integer 5 are
    // equal, and "T" after "Tx" returns to the read value, so nothing counts as modified.
    r.SetEditText(0, "");  // an empty editor over NULL
    r.SetEditText(1, "5"); // a number shown as text
    r.SetEditText(2, "Tx");
    r.SetEditText(2, "T"); // typed and put back
    EXPECT_FALSE(r.IsModified());
    EXPECT_TRUE(r.Value(0).isNull()); // NULL stays NULL, never ""

    r.SetEditText(1, "6");
    r.SetEditText(0, "text");
    // Changes lists columns in column order, not in edit order: Annotation comes before File_num,
    // though it was set later. Title is absent because it was put back.
    const BookChanges changes = r.Changes();
    ASSERT_EQ(changes.Items().size(), 2);
    EXPECT_EQ(changes.Items()[0].first, "Annotation");
    EXPECT_EQ(changes.Items()[1].first, "File_num");
    EXPECT_EQ(changes.Items()[1].second.toString(), "6");
}

TEST(BookEditRecord, GuidRepairGivesANewGuidThatCancelTakesBack)
{
    const QList<ColumnInfo> columns = {Column("Title", ColumnKind::Text, "TEXT(255)"),
                                       Column("GUID", ColumnKind::Text, "TEXT(50)")};
    const QString valid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    struct Case {
        QVariant guid;
        bool repaired;
    };
    const Case cases[] = {
        {QVariant(), true},
        {QStringLiteral(""), true},
        {QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), true},  // no braces
        {QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964F}"), true}, // a digit short
        {QStringLiteral("{not a guid at all, but 38 characters}"), true},
        {valid, false},
        {valid.toLower(), false},
    };
    for (const Case& c : cases) {
        BookEditRecord r(columns, {QStringLiteral("T"), c.guid});
        r.SetValue("Title", "edited");
        // RepairGuid returns true only when the current value fails IsValidGuid. A repaired GUID
        // is uppercase, 38 characters with braces, and marks the column modified. A valid
        // lowercase GUID is kept as stored.
        EXPECT_EQ(r.RepairGuid(), c.repaired) << c.guid.toString().toStdString();
        const QString now = r.Text("GUID");
        EXPECT_TRUE(IsValidGuid(now)) << c.guid.toString().toStdString();
        if (c.repaired) {
            EXPECT_EQ(now, now.toUpper());
            EXPECT_EQ(now.size(), 38);
            EXPECT_TRUE(r.IsModified(1));
        } else {
            EXPECT_EQ(now, c.guid.toString());
        }
        // Cancel restores every column to the value read, including the Title edited before the
        // repair.
        r.Cancel();
        EXPECT_FALSE(r.IsModified());
        EXPECT_EQ(r.Value(1), c.guid);
        EXPECT_EQ(r.Text("Title"), "T");
    }
    // Two repairs never give one GUID.
    BookEditRecord a(columns, {}), b(columns, {});
    a.RepairGuid();
    b.RepairGuid();
    EXPECT_NE(a.Text("GUID"), b.Text("GUID"));
    // A row without the column is left alone.
    BookEditRecord none({columns[0]}, {QStringLiteral("T")});
    EXPECT_FALSE(none.RepairGuid());
    EXPECT_FALSE(none.IsModified());
}

TEST(BookColumnValues, EachValueOnceStorageByStorageEnabledOnly)
{
    TestStorages s;
    const QString a = s.Add("A");
    const QString off = s.Add("Off", false);
    const QString b = s.Add("B");
    for (const char* author : {"Петров", "Иванов", "", "Петров"})
        TestStorages::Book(a, {{"Author", U(author)}, {"Title", "t"}});
    TestStorages::Book(a, {{"Title", "no author"}});
    for (const char* author : {"иванов", "Абрамов", "ПЕТРОВ", "Яковлев"})
        TestStorages::Book(b, {{"Author", U(author)}, {"Title", "t"}});
    TestStorages::Book(off, {{"Author", "Zed"}, {"Title", "t"}});

    // Each storage's values are sorted, and a value equal ignoring case to one already listed is
    // dropped. The first storage gives its two names. The second storage then adds only its two
    // new ones, because its other two spell names already listed. Empty, NULL and disabled-storage
    // values never appear. The column name ignores case.
    EXPECT_EQ(BookColumnValues(s.List, "author"), QStringList({U("Иванов"), U("Петров"), U("Абрамов"), U("Яковлев")}));
    EXPECT_EQ(BookColumnValues(s.List, "Subject"), QStringList());
    // An unknown column name, or one with SQL text in it, is rejected before any query.
    EXPECT_THROW(BookColumnValues(s.List, "Nope"), EExtraInfoException);
    EXPECT_THROW(BookColumnValues(s.List, "Author; DROP TABLE BOOKS"), EExtraInfoException);

    // An enabled storage whose catalogue is gone is an error, not a shorter list.
    s.AddMissing("Gone");
    // A missing catalogue in an enabled storage makes the whole call throw.
    EXPECT_THROW(BookColumnValues(s.List, "Author"), DatabaseError);
}
