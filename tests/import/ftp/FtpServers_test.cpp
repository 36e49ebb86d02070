// The FTP server records: the password lives in the keyring only, a password
// an older version left in the table moves there once, and a keyring that
// refuses loses nothing.

#include "import/ftp/FtpServers.h"

#include "FtpServersFixture.h"
#include "import/ftp/SecretStore.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class FtpServersTest : public FtpServersFixture
{
protected:
    // Writes a row straight into the table, with the password in its own column as an older
    // version kept it, and returns the new row's ID.
    qint64 Insert(const QString& name, const QVariant& password)
    {
        Database db(path);
        db.Execute("INSERT INTO FtpServers (Name, Host, Port, UserName, Password, Folder, PassiveMode) "
                   "VALUES (?, 'host', 0, 'user', ?, 'lib', 1)",
                   {name, password});
        return db.LastInsertRowId();
    }
};

TEST_F(FtpServersTest, PasswordsGoToTheKeyringAndNeverIntoTheTable)
{
    TFtpServerData data;
    data.Name = "Library \"North\"";
    data.Host = "ftp.example.org";
    // A stored port of 0, which ConnectPort below reads as 21.
    data.Port = 0;
    data.UserName = "reader";
    data.Password = "s3cret";
    data.Folder = "pub/books";
    data.PassiveMode = false;
    const qint32 id = AddFtpServer(path, keyring, data);

    // The password reaches the keyring under the key built from the new ID, while its column stays
    // NULL.
    EXPECT_TRUE(Value("SELECT Password FROM FtpServers WHERE ID = ?", {id}).isNull());
    EXPECT_EQ(keyring.Secrets.value(FtpPasswordKey(id)), "s3cret");
    TFtpServerData read;
    ASSERT_TRUE(GetFtpServer(path, keyring, id, read));
    EXPECT_EQ(read.Name, data.Name);
    EXPECT_EQ(read.Password, "s3cret");
    EXPECT_FALSE(read.PassiveMode);
    EXPECT_EQ(read.ConnectPort(), 21); // a stored 0 is the usual port

    // An update rewrites the keyring entry and still leaves the column NULL.
    read.Password = "changed";
    UpdateFtpServer(path, keyring, read);
    EXPECT_EQ(keyring.Secrets.value(FtpPasswordKey(id)), "changed");
    EXPECT_TRUE(Value("SELECT Password FROM FtpServers WHERE ID = ?", {id}).isNull());

    // An empty password leaves no secret behind.
    read.Password.clear();
    UpdateFtpServer(path, keyring, read);
    EXPECT_FALSE(keyring.Secrets.contains(FtpPasswordKey(id)));

    // A keyring that refuses: the new server is not kept without its password.
    keyring.FailWrites = true;
    // Write throws here, so AddFtpServer throws and the table keeps only the first server, with no
    // row for the one that failed.
    EXPECT_THROW(AddFtpServer(path, keyring, data), std::exception);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM FtpServers").toInt(), 1);
}

TEST_F(FtpServersTest, ClearTextPasswordsMoveToTheKeyringOnce)
{
    // A and C carry clear-text passwords; B has none.
    const qint64 a = Insert("A", "old-a");
    const qint64 b = Insert("B", QVariant());
    const qint64 c = Insert("C", "old-c");

    keyring.FailWrites = true;
    // The keyring refuses the first write, so the move throws and A's password is still read from
    // the table.
    EXPECT_THROW(MoveFtpPasswordsToKeyring(path, keyring), std::exception);
    // Nothing was lost: the password still works from the table.
    TFtpServerData read;
    ASSERT_TRUE(GetFtpServer(path, keyring, qint32(a), read));
    EXPECT_EQ(read.Password, "old-a");

    keyring.FailWrites = false;
    // Two passwords move, A's and C's; a second call finds every column NULL and moves none, and B
    // gets no keyring entry.
    EXPECT_EQ(MoveFtpPasswordsToKeyring(path, keyring), 2);
    EXPECT_EQ(MoveFtpPasswordsToKeyring(path, keyring), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM FtpServers WHERE Password IS NOT NULL").toInt(), 0);
    EXPECT_EQ(keyring.Secrets.value(FtpPasswordKey(a)), "old-a");
    EXPECT_EQ(keyring.Secrets.value(FtpPasswordKey(c)), "old-c");
    EXPECT_FALSE(keyring.Secrets.contains(FtpPasswordKey(b)));
    ASSERT_TRUE(GetFtpServer(path, keyring, qint32(c), read));
    EXPECT_EQ(read.Password, "old-c");
}

TEST_F(FtpServersTest, WithoutAKeyringOnlyAnonymousServersWork)
{
    // Every Read, Write and Remove now throws.
    keyring.Unavailable = true;
    TFtpServerData anonymous;
    anonymous.Name = "Open";
    anonymous.Host = "ftp.example.org";
    // A server with no user name is added and read back with an empty password even though any
    // keyring call would throw.
    const qint32 open = AddFtpServer(path, keyring, anonymous);
    TFtpServerData read;
    ASSERT_TRUE(GetFtpServer(path, keyring, open, read));
    EXPECT_EQ(read.Password, QString());

    TFtpServerData named = anonymous;
    named.UserName = "reader";
    named.Password = "secret";
    // A password needs the keyring, so this add throws; without it the same server is added.
    EXPECT_THROW(AddFtpServer(path, keyring, named), std::exception);
    named.Password.clear();
    const qint32 id = AddFtpServer(path, keyring, named);
    // The keyring may hold its password: no answer is no empty password.
    EXPECT_THROW(GetFtpServer(path, keyring, id, read), std::exception);
}

TEST_F(FtpServersTest, DeletingAServerNamesItsQueuedBooksAndDropsItsPassword)
{
    const qint64 a = Insert("A", QVariant());
    const qint64 b = Insert("B", QVariant());
    keyring.Secrets.insert(FtpPasswordKey(a), "x");
    {
        Database db(path);
        const QString insert = "INSERT INTO Queue (GUID, BasePath, FtpServerID, FtpBookID, Priority) "
                               "VALUES (?, ?, ?, ?, ?)";
        // A's two tasks go in with priority 2 before priority 1; B has one task, and {L} names no
        // server.
        db.Execute(insert, {"{A2}", "/s/", a, 2, 2});
        db.Execute(insert, {"{A1}", "/t/", a, 1, 1});
        db.Execute(insert, {"{B1}", "/s/", b, 1, 3});
        db.Execute("INSERT INTO Queue (GUID, BasePath, Priority) VALUES ('{L}', '/s/', 4)");
    }
    // Only A's tasks come back, as GUID and BasePath pairs, with {A1} before {A2} though it was
    // inserted later.
    const auto tasks = DeleteFtpServer(path, keyring, qint32(a));
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0], (QPair<QString, QString>{"{A1}", "/t/"}));
    EXPECT_EQ(tasks[1], (QPair<QString, QString>{"{A2}", "/s/"}));
    EXPECT_FALSE(keyring.Secrets.contains(FtpPasswordKey(a)));
    // FillServerList pairs each name with its ID; only B remains.
    const QList<QPair<QString, qint32>> left = FillServerList(path);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].second, b);
}

} // namespace
