// The readers database: the operations on real files made from the template.

#include "common/CatalogueTestUtils.h"
#include "common/ReaderTestUtils.h"

#include "shared/catalogue/UserDatabase.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// Runs the call and returns the message of the ZelvorError it throws, so a test can compare the
// exact refusal text; another exception type passes through to the test, and a call that returns
// normally gives a marker text that no expected message equals.
QString MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ZelvorError& e) {
        return e.Message();
    }
    return QStringLiteral("(nothing thrown)");
}

// Each test gets its own temporary folder with a fresh readers file made in it; the member order
// matters, since file is initialised from dir, which is declared first.
class UserDatabaseTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString file = NewReadersDatabase(dir);
};

TEST_F(UserDatabaseTest, RoundTripKeepsEveryFieldAndFindsByGuidInAnyCase)
{
    TUserDatabase db(file);
    TUserData reader = Reader(QStringLiteral("Чт-1'7"), QStringLiteral("O'Neil"));
    // The id set here is not kept: the record only matches once its id is replaced by the one
    // AddUser returns.
    reader.ID = 999; // ignored
    const qint32 id = db.AddUser(reader);
    EXPECT_GT(id, 1); // the default reader came first

    // Looked up with the GUID in lower case, so the match ignores case; the loaded record must
    // equal the added one in every other field.
    const TUserData loaded = db.GetUser(reader.GUID.toLower());
    TUserData expected = reader;
    expected.ID = id;
    EXPECT_EQ(loaded, expected);

    TUserData changed =
        Reader(QStringLiteral("новый"), QStringLiteral("Д'Артаньян"), QStringLiteral("Шарль"), QString(), 1960);
    changed.ID = 5;
    // The update is addressed by the old GUID in lower case and rewrites every field from changed,
    // GUID included, but keeps the row's id.
    db.UpdateUser(reader.GUID.toLower(), changed);
    expected = changed;
    expected.ID = id; // never rewritten
    EXPECT_EQ(db.GetUser(changed.GUID), expected);
    EXPECT_THROW(db.GetUser(reader.GUID), ZelvorError); // the GUID was rewritten too
}

TEST_F(UserDatabaseTest, ListLeavesOutTheDefaultReaderAndSortsByNamesIgnoringCase)
{
    TUserDatabase db(file);
    db.AddUser(Reader(QStringLiteral("3"), QStringLiteral("яковлев")));
    db.AddUser(Reader(QStringLiteral("2"), QStringLiteral("Борисов"), QStringLiteral("Яков")));
    db.AddUser(Reader(QStringLiteral("1"), QStringLiteral("борисов"), QStringLiteral("Адам")));
    db.AddUser(Reader(QStringLiteral("4"), QStringLiteral("Борисов"), QStringLiteral("Адам"),
                      QStringLiteral("Петрович"), 1940));

    QStringList order;
    for (const TUserData& u : db.ListUsers())
        order << u.Code;
    // Борисов and борисов count as one surname, so all three Борисов readers come before яковлев,
    // and Адам comes before Яков; the default reader in the file is not listed.
    EXPECT_EQ(order, QStringList({"4", "1", "2", "3"}));
}

TEST_F(UserDatabaseTest, FindsCodesIgnoringCaseWithApostrophesAndNeverByInjection)
{
    TUserDatabase db(file);
    const TUserData a = Reader(QStringLiteral("Аб'в"), QStringLiteral("Первый"));
    const TUserData b = Reader(QStringLiteral("аБ'В"), QStringLiteral("Второй"));
    db.AddUser(a);
    db.AddUser(b);
    db.AddUser(Reader(QStringLiteral("другой"), QStringLiteral("Третий")));

    // The code is searched in a third case form, and both stored forms with the apostrophe are
    // found, ordered by surname.
    const TUserDataArray found = db.FindUsersByCode(QStringLiteral("АБ'В"));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].GUID, b.GUID); // Второй < Первый
    EXPECT_EQ(found[1].GUID, a.GUID);

    // A code shaped like an SQL condition finds nothing, and an empty code finds nothing either
    // rather than every reader.
    EXPECT_TRUE(db.FindUsersByCode(QStringLiteral("x' OR '1'='1")).isEmpty());
    EXPECT_TRUE(db.FindUsersByCode(QString()).isEmpty());
    // The default reader is found by its code, the null GUID text.
    const TUserDataArray def = db.FindUsersByCode(NullGuidString.toLower());
    // Searching the null GUID text in lower case finds exactly the one default reader.
    ASSERT_EQ(def.size(), 1);
    EXPECT_EQ(def[0].Surname, DefaultReaderName);
}

TEST_F(UserDatabaseTest, TheDefaultReaderCannotBeDeletedAndInvalidGuidsDeleteNothing)
{
    TUserDatabase db(file);
    const TUserData keep = Reader(QStringLiteral("1"), QStringLiteral("Остаётся"));
    const TUserData gone = Reader(QStringLiteral("2"), QStringLiteral("Уходит"));
    db.AddUser(keep);
    db.AddUser(gone);

    // Both case forms of the null GUID are refused with the same message.
    EXPECT_EQ(MessageOf([&] { db.DeleteUser(NullGuidString); }), "Can not delete default reader!");
    EXPECT_EQ(MessageOf([&] { db.DeleteUser(NullGuidString.toLower()); }), "Can not delete default reader!");
    // Texts a lenient parser would take for the null GUID.
    for (const QString& bad : {QString(), QStringLiteral("garbage"),
                               QStringLiteral("{00000000-0000-0000-0000-00000000000G}"), QStringLiteral("' OR 1=1 --")})
        EXPECT_THROW(db.DeleteUser(bad), ZelvorError) << bad.toStdString();
    // After all the refusals the file still holds the default reader and both added readers.
    EXPECT_EQ(CountRows(file, "Users"), 3);

    // Deleting by a lower-case GUID removes only that reader; the other one and the default reader
    // stay.
    db.DeleteUser(gone.GUID.toLower());
    EXPECT_EQ(CountRows(file, "Users"), 2);
    EXPECT_EQ(db.GetUser(keep.GUID).Surname, keep.Surname);
    EXPECT_EQ(db.GetUser(NullGuidString).Code, NullGuidString);
}

TEST_F(UserDatabaseTest, MissingOrDoubledGuidsAreRefusedWithTheGuidAsGiven)
{
    TUserDatabase db(file);
    // A well-formed GUID that is in no row; the refusal must carry it exactly as it was passed.
    const QString unknown = QStringLiteral("{0b2c3d4e-0000-1111-2222-333344445555}");
    EXPECT_EQ(MessageOf([&] { db.GetUser(unknown); }), "Can not find user with GUID=" + unknown);
    EXPECT_EQ(MessageOf([&] { db.UpdateUser(unknown, Reader("1", "X")); }), "Can not find user with GUID=" + unknown);

    TUserData twin = Reader(QStringLiteral("1"), QStringLiteral("Близнец"));
    // The same reader is added twice, the second time with its GUID in lower case, so two rows
    // match that GUID when case is ignored.
    db.AddUser(twin);
    twin.GUID = twin.GUID.toLower();
    db.AddUser(twin);
    // With two matches the lookup and the update are both refused instead of picking one row.
    EXPECT_THROW(db.GetUser(twin.GUID), ZelvorError);
    EXPECT_THROW(db.UpdateUser(twin.GUID, Reader("2", "Y")), ZelvorError);
    EXPECT_EQ(db.FindUsersByCode("2").size(), 0); // nothing rewritten
}

TEST_F(UserDatabaseTest, GetReaderByGuidLoadsTheDefaultReader)
{
    // GetReaderByGUID opens the file by its path without a TUserDatabase; the default reader loads
    // with name Default and year 0.
    const TUserData def = GetReaderByGUID(file, NullGuidString);
    EXPECT_EQ(def.Code, NullGuidString);
    EXPECT_EQ(def.Name, "Default");
    EXPECT_EQ(def.YearOfBirth, 0);
}

TEST(UserDatabaseFiles, AMissingFileIsAnErrorAndIsNotCreated)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/users.mdb";
    // Opening a path with no file throws DatabaseError, and the path is still absent afterwards.
    EXPECT_THROW(TUserDatabase db(path), DatabaseError);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(UserDatabaseFiles, ANewReadersFileIsTheOwnersAloneAndNeverReplacesOne)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/users.mdb";
    // The umask is cleared while the file is created, so the 0600 checked below comes from the
    // creation code and not from the process mask; the old mask is restored right after.
    const mode_t old = ::umask(0);
    CreateReadersDatabase(path);
    ::umask(old);

    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner's read and write bits may be set; st starts zeroed before stat fills it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TUserDatabase db(path);
    // A newly created readers file lists no readers.
    EXPECT_TRUE(db.ListUsers().isEmpty());
    db.AddUser(Reader("1", "Первый"));

    // A second creation fails and leaves the readers where they are.
    EXPECT_THROW(CreateReadersDatabase(path), ZelvorError);
    // The one reader added before the refused second creation is still there.
    EXPECT_EQ(CountRows(path, "Users"), 1);
    // Nothing is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"users.mdb"}));
}

} // namespace
