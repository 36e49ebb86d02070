// The catalogue a server publishes, read as untrusted input: only the ID and
// the catalogue columns come out of it, the file is never changed, anything
// that is no catalogue table is refused, and the new books are those whose
// valid GUID the library does not know. (Jet catalogues are read through
// mdbtools; no Jet file can be made here, so only the SQLite form is tested.)

#include "import/ftp/ServerCatalogue.h"

#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QString A = "{0A000000-0000-0000-0000-000000000001}";
const QString B = "{0B000000-0000-0000-0000-000000000002}";
const QString C = "{0C000000-0000-0000-0000-000000000003}";

QByteArray Digest(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class ServerCatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.filePath("server.mdb");
        CreateDatabaseFromTemplate(BooksDatabaseFileName, path);
        Database db(path);
        // Columns of the server's own that must never reach a queued task.
        db.Execute("ALTER TABLE BOOKS ADD COLUMN BasePath TEXT(255)");
        db.Execute("ALTER TABLE BOOKS ADD COLUMN FtpServerID INTEGER");
        const QString insert = "INSERT INTO BOOKS (ID, GUID, Title, Author, Total_size_KB, BasePath, FtpServerID) "
                               "VALUES (?, ?, ?, 'Author', 2048, '/etc/', 99)";
        db.Execute(insert, {7, A, "Known"});
        db.Execute(insert, {8, B.toLower(), "Queued"});
        db.Execute(insert, {9, C, "New"});
        db.Execute(insert, {10, QVariant(), "No GUID"});
        db.Execute(insert, {11, "../../x", "Bad GUID"});
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(ServerCatalogueTest, ReadsOnlyTheCatalogueColumnsAndLeavesTheFileAsItWas)
{
    const QByteArray before = Digest(path);
    const ServerCatalogue catalogue = ServerCatalogue::Read(path);
    EXPECT_EQ(Digest(path), before);
    ASSERT_EQ(catalogue.Books().size(), 5);
    const ServerBook* book = catalogue.Find(9);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->String("Title"), "New");
    EXPECT_EQ(book->Value("Total_size_KB").toLongLong(), 2048);
    EXPECT_EQ(book->String("GUID"), C);
    EXPECT_TRUE(book->Value("BasePath").isNull());
    EXPECT_TRUE(book->Value("FtpServerID").isNull());
    for (const auto& [name, value] : book->Values)
        EXPECT_NE(name.compare("ID", Qt::CaseInsensitive), 0);
}

TEST_F(ServerCatalogueTest, NewBooksAreThoseWithAValidGuidTheLibraryDoesNotKnow)
{
    const ServerCatalogue catalogue = ServerCatalogue::Read(path);
    const QList<const ServerBook*> books = catalogue.NewBooks({A.toLower(), B});
    ASSERT_EQ(books.size(), 1);
    EXPECT_EQ(books[0]->ID, 9);
    EXPECT_EQ(catalogue.NewBooks({}).size(), 3);
}

TEST_F(ServerCatalogueTest, RefusesWhatIsNoCatalogue)
{
    const QString text = dir.filePath("text.mdb");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html>not found</html>");
    f.close();
    EXPECT_THROW(ServerCatalogue::Read(text), std::exception);

    // A BOOKS that is a view would run the server's query in ours.
    const QString view = dir.filePath("view.mdb");
    CreateDatabaseFromTemplate(BooksDatabaseFileName, view);
    {
        Database db(view);
        db.Execute("ALTER TABLE BOOKS RENAME TO REAL_BOOKS");
        db.Execute("CREATE VIEW BOOKS AS SELECT * FROM REAL_BOOKS");
    }
    EXPECT_THROW(ServerCatalogue::Read(view), std::exception);
    EXPECT_THROW(ServerCatalogue::Read(dir.filePath("missing.mdb")), std::exception);
}

} // namespace
