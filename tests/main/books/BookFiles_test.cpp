// Deleting a book keeps its row and its files in step whatever step fails,
// and never reaches through a link; a new preview replaces the old one whole.

#include "common/CatalogueTestUtils.h"
#include "main/books/BookFiles.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/CatalogueEdits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <vector>

#include <fcntl.h>

namespace
{

// The immutable flag: even the owner (and root) can neither change nor
// remove the entry, nor add to or remove from a folder that has it.
bool SetImmutable(int fd, bool on)
{
    // The current flags are read first, so that only the immutable bit changes and every other
    // flag on the entry is written back as it was.
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    // Setting ORs the bit into the flags that were read, and clearing masks it out, so calling
    // this twice with the same value leaves the flags as they were.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Returns false when the file system refuses the flag, and the callers then skip the case
    // instead of failing it.
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

// Clears the flag again before the folders are removed. It keeps each entry
// open, so that it finds it again wherever the code under test moved it (a
// book folder set aside takes its immutable file along).
struct ImmutableGuard {
    // One open descriptor for each entry whose flag was set. The destructor clears the flag
    // through these descriptors, not through paths.
    std::vector<FileHandle> entries;
    bool Set(const QString& path)
    {
        // A read-only open works on a folder as well as on a file, so the same guard covers the
        // storage folder and a single audio file.
        FileHandle fd = FileHandle::Open(path, O_RDONLY | O_NONBLOCK);
        // A handle is kept only after its flag is set, so the destructor never touches an entry
        // that this guard did not make immutable.
        if (!fd.valid() || !SetImmutable(fd.get(), true))
            return false;
        entries.push_back(std::move(fd));
        return true;
    }
    ~ImmutableGuard()
    {
        // The flags are cleared through the kept descriptors, so a book folder that was renamed
        // aside is still reached. The return value is not needed here.
        for (const FileHandle& fd : entries)
            SetImmutable(fd.get(), false);
    }
};

// A failed ASSERT here only returns from this helper. Callers that must stop check HasFatalFailure
// afterwards.
void WriteFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    // The permissions are set after the bytes are written, so a file can end up read-only. An
    // empty set leaves the default permissions.
    if (permissions)
        file.setPermissions(permissions);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as "<missing>", so a comparison with expected content
    // fails instead of matching empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool RowExists(int id, const QString& folder)
{
    // True only when exactly one row with this ID is in the storage's "Base" catalogue.
    return SelectBookByID(id, folder, "Base").RecordCount() == 1;
}

QStringList AsideEntries(const QString& folder)
{
    // Hidden is needed because the set-aside names begin with a dot. System also lists entries
    // such as dangling links.
    return QDir(folder).entryList({".deleted-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// A storage with a book to delete and one to keep, and files outside it that
// the book's links point to.
struct Shelf {
    // Must run before any other member is used. Its ASSERTs end only Make, which is why the loop
    // test checks HasFatalFailure after calling it.
    void Make()
    {
        storage = storages.Add("Main");
        id = int(TestStorages::Book(storage, {{"Title", "Doomed"}}));
        other = int(TestStorages::Book(storage, {{"Title", "Kept"}}));
        // The book's folder path is the storage path followed by the book's ID.
        book = storage + QString::number(id);
        // A book as a librarian may leave it: a read-only file, a read-only
        // folder, and links to a folder and a file that are not the book's.
        ASSERT_TRUE(QDir().mkpath(book + "/parts"));
        // A file without the owner write bit, so removing the book cannot depend on its files
        // being writable.
        WriteFile(book + "/0001.mp3", "sound", QFile::ReadOwner | QFile::ReadGroup);
        WriteFile(book + "/parts/0002.mp3", "more");
        // The subfolder loses its write bit after its file is written. Its entry cannot be
        // unlinked until the bit is back, so a deletion that leaves no folder must have dealt with
        // this.
        QFile(book + "/parts").setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        ASSERT_TRUE(QDir().mkpath(outside.path() + "/shelf"));
        WriteFile(outside.path() + "/shelf/keep.mp3", "not the book's");
        WriteFile(outside.path() + "/single.mp3", "not the book's either");
        // Links to a folder and a file outside the storage. Following either link while deleting
        // or changing permissions would harm content that is not the book's.
        ASSERT_TRUE(QFile::link(outside.path() + "/shelf", book + "/shelf"));
        ASSERT_TRUE(QFile::link(outside.path() + "/single.mp3", book + "/single.mp3"));
        // The playlist sits beside the book folder, named like the folder plus the extension that
        // DeleteBookFiles is given.
        WriteFile(book + ".m3u", "#playlist");
        // The kept book needs only a folder. Its row and its folder must both survive every
        // deletion.
        ASSERT_TRUE(QDir().mkpath(storage + QString::number(other)));
    }

    void ExpectOutsideUntouched() const
    {
        EXPECT_EQ(ReadFile(outside.path() + "/shelf/keep.mp3"), "not the book's");
        EXPECT_EQ(ReadFile(outside.path() + "/single.mp3"), "not the book's either");
        // The outside file must keep its owner write bit. A deletion that changed permissions
        // through the link would fail this check.
        EXPECT_EQ(QFileInfo(outside.path() + "/single.mp3").permissions() & QFile::WriteOwner, QFile::WriteOwner);
        EXPECT_TRUE(RowExists(other, storage));
        EXPECT_TRUE(QFileInfo(storage + QString::number(other)).isDir());
    }

    TestStorages storages;
    QTemporaryDir outside;
    QString storage, book;
    int id = 0, other = 0;
};

// Protected inheritance lets each test use the shelf's members directly, with Make run before each
// test.
class BookDeletionTest : public ::testing::Test, protected Shelf
{
protected:
    void SetUp() override { Make(); }
};

} // namespace

// Deletion with nothing failing: the row, the folder and the ".m3u" playlist beside it all go, and
// no entry is left set aside. Error is printed only when LeftAside is not empty.
TEST_F(BookDeletionTest, RemovesRowFolderAndPlaylistWithoutFollowingLinks)
{
    const BookDeletion result = DeleteBookFiles(id, storage, ".m3u");
    EXPECT_TRUE(result.LeftAside.isEmpty()) << result.Error.toStdString();
    EXPECT_FALSE(RowExists(id, storage));
    EXPECT_FALSE(QFileInfo::exists(book));
    EXPECT_FALSE(QFileInfo::exists(book + ".m3u"));
    EXPECT_EQ(AsideEntries(storage), QStringList());
    ExpectOutsideUntouched();
}

TEST_F(BookDeletionTest, AFolderThatIsALinkLosesTheLinkOnly)
{
    // The book's real folder is replaced by a link of the same name that points to the outside
    // folder.
    ASSERT_TRUE(QDir(book).removeRecursively() || !QFileInfo::exists(book));
    ASSERT_TRUE(QFile::link(outside.path() + "/shelf", book));
    const BookDeletion result = DeleteBookFiles(id, storage, ".m3u");
    EXPECT_TRUE(result.LeftAside.isEmpty());
    // Only the link itself goes. The outside folder's file is checked by ExpectOutsideUntouched.
    EXPECT_FALSE(QFileInfo(book).isSymLink());
    EXPECT_FALSE(RowExists(id, storage));
    ExpectOutsideUntouched();
}

TEST_F(BookDeletionTest, AMissingFolderLeavesOnlyTheRowToDelete)
{
    // Gives the subfolder back its write bit so that removeRecursively can empty it.
    QFile(book + "/parts").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QDir(book).removeRecursively());
    // No folder exists. The result is ignored, and the test checks only that the row is gone and
    // nothing was set aside.
    DeleteBookFiles(id, storage, ".m3u");
    EXPECT_FALSE(RowExists(id, storage));
    EXPECT_EQ(AsideEntries(storage), QStringList());
}

TEST(BookDeletion, AFailedStepNeverLeavesARowWithoutFilesNorFilesWithoutARow)
{
    // One fault for each step of the deletion: the row delete, the move of the folder aside, and
    // the removal of a file inside the moved folder.
    enum class Fault { RowRefused, FolderCannotMove, FileCannotGo };
    const struct {
        const char* name;
        Fault fault;
        bool raises;
        bool rowLeft;
        bool folderInPlace;
        // Expected outcome per case: whether the call throws, whether the row stays, whether the
        // folder stays in place with its files and link, and whether a set-aside entry remains.
        bool leftAside;
    } cases[] = {
        {"the catalogue refuses the delete", Fault::RowRefused, true, true, true, false},
        {"the storage refuses the rename", Fault::FolderCannotMove, true, true, true, false},
        {"a file in the book cannot be removed", Fault::FileCannotGo, false, false, false, true},
    };
    // Traced: a refused delete or a refused rename throws and changes neither the row nor the
    // files. A file that cannot go leaves no row and one folder set aside, reported through the
    // result instead of a throw.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh shelf for each case, so one case's leftovers never reach the next.
        Shelf shelf;
        shelf.Make();
        ASSERT_FALSE(HasFatalFailure());
        const QString& storage = shelf.storage;
        const QString& book = shelf.book;
        const int id = shelf.id;
        // Declared after the shelf, so it is destroyed first and clears the flags before the
        // shelf's folders are removed.
        ImmutableGuard immutable;
        switch (c.fault) {
        case Fault::RowRefused:
            // A trigger that aborts every delete on BOOKS makes the catalogue step fail inside the
            // database.
            Database(storage + BooksDatabaseFileName)
                .Execute("CREATE TRIGGER refuse BEFORE DELETE ON BOOKS BEGIN SELECT RAISE(ABORT, 'refused'); END");
            break;
        case Fault::FolderCannotMove:
            // An immutable storage folder forbids renaming its entries, so the book folder cannot
            // be set aside.
            if (!immutable.Set(storage))
                GTEST_SKIP() << "the file system cannot make a folder immutable here";
            break;
        case Fault::FileCannotGo:
            // Makes a file in the subfolder immutable, so it cannot be removed.
            if (!immutable.Set(book + "/parts/0002.mp3"))
                GTEST_SKIP() << "the file system cannot make a file immutable here";
            break;
        }

        BookDeletion result;
        bool raised = false;
        try {
            // Any std::exception counts as a loud failure. When the call throws, the result keeps
            // its default value.
            result = DeleteBookFiles(id, storage, ".m3u");
        } catch (const std::exception&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(RowExists(id, storage), c.rowLeft);
        EXPECT_EQ(QFileInfo(book + "/0001.mp3").isFile(), c.folderInPlace);
        EXPECT_EQ(QFileInfo(book + "/shelf").isSymLink(), c.folderInPlace);
        // The playlist follows the row, not the folder: it stays exactly when the row stays.
        EXPECT_EQ(QFileInfo::exists(book + ".m3u"), c.rowLeft);
        const QStringList aside = AsideEntries(storage);
        EXPECT_EQ(aside.size(), c.leftAside ? 1 : 0);
        EXPECT_EQ(result.LeftAside.isEmpty(), !c.leftAside);
        if (c.leftAside) {
            // LeftAside names the set-aside folder in full, as the storage path followed by the
            // entry name, and Error must say why it stayed.
            EXPECT_EQ(result.LeftAside, storage + aside.value(0));
            EXPECT_FALSE(result.Error.isEmpty());
        }
        // Whatever failed, nothing outside the book is touched, and neither is the other book.
        shelf.ExpectOutsideUntouched();
    }
}

namespace
{
// The state of the preview before the call: absent, a plain file, or a link to a file outside the
// book folder.
enum class Existing { None, File, Link };
}

TEST(BookPreview, ReplacesThePreviewWholeOrNotAtAll)
{
    const struct {
        const char* name;
        Existing existing;
        bool sourceExists;
        QByteArray expected;
    } cases[] = {
        {"a first preview", Existing::None, true, "new"},
        {"over an existing preview", Existing::File, true, "new"},
        {"over a preview that links elsewhere", Existing::Link, true, "new"},
        {"an unreadable source keeps the old one", Existing::File, false, "old"},
    };
    // Traced: with no source file the call throws FileSystemError and an existing preview still
    // reads "old". Otherwise the preview reads "new", even where it was a link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath("12");
        const QString preview = folder + "/" + BookPreviewFileName;
        ASSERT_TRUE(QDir().mkpath(folder));
        WriteFile(dir.filePath("elsewhere"), "elsewhere");
        if (c.existing == Existing::File)
            WriteFile(preview, "old");
        if (c.existing == Existing::Link) {
            // The preview is a link to "elsewhere". The link itself must be replaced, not written
            // through, which the check on "elsewhere" below confirms.
            ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), preview));
        }
        // Without this file the source cannot be read.
        if (c.sourceExists)
            WriteFile(dir.filePath("chosen.mp3"), "new");

        bool raised = false;
        try {
            StoreBookPreview(dir.filePath("chosen.mp3"), folder);
        } catch (const FileSystemError&) {
            raised = true;
        }
        EXPECT_EQ(raised, !c.sourceExists);
        // With no earlier preview and no source there is nothing to read, because ReadFile would
        // give "<missing>".
        if (c.existing != Existing::None || c.sourceExists) {
            EXPECT_EQ(ReadFile(preview), c.expected);
        }
        EXPECT_EQ(ReadFile(dir.filePath("elsewhere")), "elsewhere");
        // No half-written copy stays beside it.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  c.existing == Existing::None && !c.sourceExists ? QStringList() : QStringList{BookPreviewFileName});
    }
}
