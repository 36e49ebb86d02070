// The file layer on real files in a temporary folder: replacing and creating
// whole files, renames that never replace, descriptors and look-ups that
// ignore case.

#include "shared/base/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Each test gets its own temporary folder, removed with the fixture; SetUp stops the test when the
// folder could not be made.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString Root() const { return FDir.path(); }
    QString Path(const QString& relative) const { return FDir.path() + '/' + relative; }

    // Creates the missing parent folders first, so nested paths can be written in one call; the
    // file is closed when f leaves scope, before the caller reads it back.
    QString Write(const QString& relative, const QByteArray& bytes = "x")
    {
        const QString path = Path(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
        return path;
    }

    // The marker text lets an expected value tell a missing file apart from an empty one.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Keeps all 12 mode bits, special bits included, and gives mode_t(-1) when stat fails, which
    // no expected mode equals.
    static mode_t Mode(const QString& path)
    {
        struct stat st {
        };
        return ::stat(NativePath(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    }

    // Every entry of the root, hidden ones too: a temporary file left behind
    // shows here.
    static void WriteBytesTo(const QString& path, const QByteArray& bytes)
    {
        // Written through a plain QFile, the way an outside writer would fill a temporary path;
        // ASSERT here returns only from this helper.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Sorted by name, so expected lists are written in name order; . and .. are left out.
    QStringList Entries() const
    {
        return QDir(Root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    // Returns the error code of a FileSystemError, or 0 when the call does not throw; any other
    // exception passes through to the test.
    template <typename F> static int ErrorOf(F&& f)
    {
        try {
            f();
        } catch (const FileSystemError& e) {
            return e.ErrorCode();
        }
        return 0;
    }

private:
    QTemporaryDir FDir;
};

// Writes past Limit bytes fail with EFBIG while it lives, as on a full card.
class FileSizeLimit
{
public:
    // SIGXFSZ is ignored before the limit drops, because a write past RLIMIT_FSIZE otherwise
    // raises that signal and its default ends the process; ignored, the write fails with EFBIG.
    // Only the soft limit is lowered, so the saved value can be set back.
    explicit FileSizeLimit(rlim_t limit)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit lower = FOld;
        lower.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Undoes the two steps in reverse order: the limit goes back before the old signal handler
    // does.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    // The limits as they were before, restored by the destructor.
    rlimit FOld{};
    // The SIGXFSZ handler as it was before.
    void (*FOldHandler)(int) = nullptr;
};

// The umask can only be read by setting it, so 022 is set briefly and the old mask put back at
// once.
mode_t CurrentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

TEST_F(FileSystemTest, ReplaceWritesWholeFilesWithTheAskedPermissions)
{
    struct Case {
        const char* name;
        const char* before; // nullptr: no file yet
        std::optional<mode_t> permissions;
        mode_t expected;
    };
    // With a umask of 022 this gives 0644, the mode a new file gets when no permissions are asked
    // for.
    const mode_t byUmask = 0666 & ~CurrentUmask();
    // The last case passes no permissions over a 0604 file and expects 0604, so the existing mode
    // is carried to the new file; the 0666 case shows asked bits are set even where the umask
    // would clear them.
    const Case cases[] = {
        {"new file, the umask decides", nullptr, std::nullopt, byUmask},
        {"new file, owner only", nullptr, mode_t(0600), 0600},
        {"replaced file, its old mode kept by the caller", "old", mode_t(0640), 0640},
        {"replaced file, bits beyond the umask set exactly", "old", mode_t(0666), 0666},
        {"replaced file keeps its mode", "old old old", std::nullopt, 0604},
    };
    // The target is removed each round, so the new-file cases really start without a file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = Path("list.txt");
        QFile::remove(target);
        if (c.before) {
            Write("list.txt", c.before);
            // A fixed old mode, so the case that keeps it has a known value to compare.
            ASSERT_EQ(::chmod(NativePath(target).constData(), 0604), 0);
        }
        ReplaceFileAtomically(target, "new contents", c.permissions);
        EXPECT_EQ(Read(target), QByteArray("new contents"));
        EXPECT_EQ(Mode(target), c.expected);
        // Only the target is left: no temporary file survives a successful replace.
        EXPECT_EQ(Entries(), QStringList({"list.txt"}));
    }
}

TEST_F(FileSystemTest, FailedWritesKeepTheOldFileAndLeaveNothingBehind)
{
    const QString target = Write("playlist.m3u", "the old list");
    {
        // 8192 bytes against a 4096-byte limit: the write fails part way, as on a full card.
        FileSizeLimit limit(4096);
        EXPECT_EQ(ErrorOf([&] { ReplaceFileAtomically(target, QByteArray(8192, 'n')); }), EFBIG);
        EXPECT_EQ(ErrorOf([&] { CreateFileAtomically(Path("new.m3u"), QByteArray(8192, 'n')); }), EFBIG);
    }
    // The old contents are intact, new.m3u was never created, and no temporary file was left by
    // either failure.
    EXPECT_EQ(Read(target), QByteArray("the old list"));
    EXPECT_EQ(Entries(), QStringList({"playlist.m3u"}));

    // A folder that is not there: nothing to write into.
    EXPECT_EQ(ErrorOf([&] { ReplaceFileAtomically(Path("gone/list.txt"), "x"); }), ENOENT);
    // A folder in the way of the name: the rename fails after the write.
    QDir().mkpath(Path("busy.xml"));
    // The data goes to a temporary file first, so the error comes from the rename onto a folder;
    // the next line shows that temporary is removed too.
    EXPECT_EQ(ErrorOf([&] { ReplaceFileAtomically(Path("busy.xml"), "x"); }), EISDIR);
    EXPECT_EQ(Entries(), QStringList({"busy.xml", "playlist.m3u"}));
}

TEST_F(FileSystemTest, PendingFileAppearsOnlyWhenCommitted)
{
    const QString target = Write("list.xml", "old");
    {
        // The new contents go to a hidden file in the target's own folder, which keeps the later
        // rename within one file system.
        PendingFile pending(target, "new");
        EXPECT_TRUE(QFileInfo(pending.TempPath()).isHidden());
        EXPECT_EQ(QFileInfo(pending.TempPath()).absolutePath(), QFileInfo(target).absolutePath());
        EXPECT_EQ(Read(target), QByteArray("old"));
    } // dropped: the work it belonged to failed
    EXPECT_EQ(Read(target), QByteArray("old"));
    EXPECT_EQ(Entries(), QStringList({"list.xml"}));

    PendingFile pending(target, "new");
    // Replace hands back the placed file's stat; the same inode as the target now has shows the
    // temporary file itself was renamed in, not copied.
    const struct stat st = pending.Replace();
    EXPECT_EQ(Read(target), QByteArray("new"));
    EXPECT_EQ(st.st_size, 3);
    struct stat now {
    };
    ASSERT_EQ(::stat(NativePath(target).constData(), &now), 0);
    EXPECT_EQ(st.st_ino, now.st_ino);
}

// Files written by their own writers through the hidden name appear under
// their targets only when the batch is placed (an older target replaced);
// those never placed leave nothing behind.
TEST_F(FileSystemTest, UnflushedFilesAppearOnlyWhenPlacedTogether)
{
    // The older file 0002.mp3 is replaced by the batch below.
    const QString old = Write("0002.mp3", "old");
    {
        // Never placed: its temporary file, though filled by another writer, is gone once it is
        // destroyed.
        UnflushedFile dropped(Path("0009.mp3"));
        WriteBytesTo(dropped.TempPath(), "lost");
        EXPECT_TRUE(QFileInfo(dropped.TempPath()).isHidden());
    }
    EXPECT_EQ(Entries(), QStringList({"0002.mp3"}));

    // Kept as pointers, so each file keeps its own object while the vector grows.
    std::vector<std::unique_ptr<UnflushedFile>> batch;
    for (const char* name : {"0001.mp3", "0002.mp3", "0003.mp3"}) {
        batch.push_back(std::make_unique<UnflushedFile>(Path(name)));
        // The writer opens the file by name, as a copy or an encoder does.
        WriteBytesTo(batch.back()->TempPath(), QByteArray(name) + " bytes");
    }
    // Before placing, the older target still holds its own bytes.
    EXPECT_EQ(Read(old), QByteArray("old"));
    PlaceUnflushedFiles(batch);
    // All three names appear, 0002.mp3 now with the new bytes, and no hidden name is left.
    EXPECT_EQ(Entries(), QStringList({"0001.mp3", "0002.mp3", "0003.mp3"}));
    for (const char* name : {"0001.mp3", "0002.mp3", "0003.mp3"})
        EXPECT_EQ(Read(Path(name)), QByteArray(name) + " bytes");
}

TEST_F(FileSystemTest, CreatingAndRenamingNeverReplace)
{
    struct Case {
        const char* name;
        bool targetExists;
        bool sourceExists;
        int error;
    };
    // Each row says which files exist first and which errno RenameNoReplace must give; 0 means
    // success.
    const Case cases[] = {
        {"free name", false, true, 0},
        {"existing target is kept", true, true, EEXIST},
        {"missing source", false, false, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = Path("from.mdb"), to = Path("to.mdb");
        QFile::remove(from);
        QFile::remove(to);
        if (c.sourceExists)
            Write("from.mdb", "source");
        if (c.targetExists)
            Write("to.mdb", "target");
        EXPECT_EQ(ErrorOf([&] { RenameNoReplace(from, to); }), c.error);
        // An existing target keeps its text; otherwise it holds the source's text or is missing
        // with the source.
        EXPECT_EQ(Read(to), QByteArray(c.targetExists ? "target" : c.sourceExists ? "source" : "<missing>"));
        // The source stays only when the rename failed while the source existed.
        EXPECT_EQ(QFileInfo::exists(from), c.error != 0 && c.sourceExists);

        // The target is set up again because the rename may have moved the source onto it.
        QFile::remove(to);
        if (c.targetExists)
            Write("to.mdb", "target");
        // CreateFileAtomically refuses an existing name with EEXIST and otherwise creates the file
        // with exactly the asked mode.
        EXPECT_EQ(ErrorOf([&] { CreateFileAtomically(to, "created", mode_t(0600)); }), c.targetExists ? EEXIST : 0);
        EXPECT_EQ(Read(to), c.targetExists ? QByteArray("target") : QByteArray("created"));
        if (!c.targetExists) {
            EXPECT_EQ(Mode(to), mode_t(0600));
        }
        // No leftover name containing ".to.mdb." may remain after either call.
        EXPECT_FALSE(Entries().join(' ').contains(".to.mdb.")) << Entries().join(' ').toStdString();
    }
}

TEST_F(FileSystemTest, HandlesOwnTheirDescriptor)
{
    const QString path = Write("a.txt", "abc");
    int fd = -1;
    {
        // Open gives a handle that owns the descriptor; the descriptor is closed when its last
        // owner goes.
        FileHandle file = FileHandle::Open(path, O_RDONLY);
        ASSERT_TRUE(file.valid());
        fd = file.get();
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC); // no child program inherits it

        FileHandle moved(std::move(file));
        // A moved-from handle no longer owns the descriptor, so only one owner ever closes it.
        EXPECT_FALSE(file.valid());
        EXPECT_EQ(moved.get(), fd);
        FileHandle other = FileHandle::Open(path, O_RDONLY);
        other = std::move(moved); // closes what `other` held before
        QByteArray bytes;
        ASSERT_TRUE(ReadAll(other.get(), bytes));
        EXPECT_EQ(bytes, QByteArray("abc"));
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1); // closed with its last owner
    // fcntl on the closed descriptor sets errno to EBADF.
    EXPECT_EQ(errno, EBADF);

    // A failed open gives an invalid handle instead of throwing, and errno keeps the cause.
    const FileHandle missing = FileHandle::Open(Path("missing"), O_RDONLY);
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileSystemTest, WholePathsAreLookedUpWithoutRegardToCase)
{
    // Nested folders, Cyrillic names and two files differing only in case, which the
    // case-sensitive file system keeps apart.
    Write("book/Sub/0001.MP3");
    Write("book/Sub/CD 2/Track.mp3");
    Write(QString::fromUtf8("Книга/Глава/Файл.mp3"));
    Write("both.txt");
    Write("BOTH.TXT");

    struct Case {
        const char* relative;
        const char* expected; // relative to the root; nullptr: not found
    };
    // Both separators are accepted, empty and "." parts are skipped and a trailing separator is
    // dropped; ".." is not followed and "*" is matched literally. A hit gives the full path as
    // spelt on disk.
    const Case cases[] = {
        {"Book/SUB/0001.mp3", "book/Sub/0001.MP3"},
        {"BOOK\\sub\\0001.mp3", "book/Sub/0001.MP3"},
        {"book/sub/cd 2/TRACK.MP3", "book/Sub/CD 2/Track.mp3"},
        {"book//Sub/", "book/Sub"},
        {".\\Book\\.\\sub\\0001.mp3", "book/Sub/0001.MP3"},
        {"книга/ГЛАВА/файл.MP3", "Книга/Глава/Файл.mp3"},
        {"Both.txt", "BOTH.TXT"},           // the first in name order
        {"both.txt", "both.txt"},           // the exact name first
        {"book/Missing/0001.mp3", nullptr}, // a missing middle folder
        {"missing/Sub/0001.mp3", nullptr},
        {"book/Sub/0002.mp3", nullptr},
        {"book/Sub/0001.mp3/more", nullptr},
        {"book/../book/Sub", nullptr},
        {"book/Sub/*.mp3", nullptr}, // no wildcards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const QString expected = c.expected ? Path(QString::fromUtf8(c.expected)) : QString();
        // The root is given with and without a trailing slash, and both must give the same path.
        EXPECT_EQ(ResolveNoCase(Root(), QString::fromUtf8(c.relative)), expected);
        EXPECT_EQ(ResolveNoCase(Root() + '/', QString::fromUtf8(c.relative)), expected);
    }
    // An empty relative path gives back the root itself.
    EXPECT_EQ(ResolveNoCase(Root(), ""), Root());
    EXPECT_EQ(ResolveNoCase("/", Root().mid(1) + "/BOOK/sub"), Path("book/Sub")); // from the file system's root
    // A root that does not exist gives an empty string, even for an empty relative path.
    EXPECT_EQ(ResolveNoCase(Path("gone"), ""), QString());
}

// Unlike ResolveNoCase, this looks up one name in one folder and returns only the name as spelt on
// disk.
TEST_F(FileSystemTest, OneNameIsLookedUpWithoutRegardToCase)
{
    Write("BOOK_001/0001.MP3");
    Write(QString::fromUtf8("Книга.mp3"));
    Write("both.txt");
    Write("BOTH.TXT");

    EXPECT_EQ(ResolvePathCaseInsensitive(Path("BOOK_001"), "0001.mp3"), QString("0001.MP3"));
    EXPECT_EQ(ResolvePathCaseInsensitive(Path("BOOK_001/"), "0001.MP3"), QString("0001.MP3"));
    // The folder may end in a backslash as well as a slash.
    EXPECT_EQ(ResolvePathCaseInsensitive(Path("BOOK_001\\").replace('/', '\\'), "0001.mp3"), QString("0001.MP3"));
    EXPECT_EQ(ResolvePathCaseInsensitive(Root(), "book_001"), QString("BOOK_001"));
    EXPECT_EQ(ResolvePathCaseInsensitive(Root(), QString::fromUtf8("КНИГА.MP3")), QString::fromUtf8("Книга.mp3"));
    EXPECT_EQ(ResolvePathCaseInsensitive(Root(), "Both.txt"), QString("BOTH.TXT"));
    EXPECT_EQ(ResolvePathCaseInsensitive(Root(), "both.txt"), QString("both.txt"));
    EXPECT_EQ(ResolvePathCaseInsensitive(Root(), "none.txt"), QString());
    // A name with a separator is not split into parts, so it is not found.
    EXPECT_EQ(ResolvePathCaseInsensitive(Root(), "BOOK_001/0001.MP3"), QString());
    EXPECT_EQ(ResolvePathCaseInsensitive(Root(), ".."), QString());
    EXPECT_EQ(ResolvePathCaseInsensitive(Path("missing"), "x"), QString());
}

TEST_F(FileSystemTest, NamesThatAreNoValidTextDoNotHideTheirNeighbours)
{
    // Cards written elsewhere can hold names in a foreign code page.
    const QByteArray foreign = NativePath(Root()) + "/\xCA\xCD\xC8\xC3\xC0.mp3"; // CP1251 bytes
    {
        // Created from the raw bytes with open(), because no QString could name this file.
        const int fd = ::open(foreign.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    Write("Next.mp3");

    QStringList names;
    // Both entries are listed; the name that is not valid text is not dropped.
    ASSERT_TRUE(ReadFolderNames(Root(), names));
    EXPECT_EQ(names.size(), 2);
    // The neighbour still resolves though the scan passes the undecodable name.
    EXPECT_EQ(ResolveNoCase(Root(), "next.MP3"), Path("Next.mp3"));
    // Its decoded name cannot reach it: no path that cannot be opened.
    const QString decoded = PathFromNative("\xCA\xCD\xC8\xC3\xC0.mp3");
    EXPECT_TRUE(names.contains(decoded));
    EXPECT_EQ(ResolveNoCase(Root(), decoded), QString());

    // UTF-8 names round-trip through the native form.
    const QString cyrillic = QString::fromUtf8("Книга ё.mp3");
    EXPECT_EQ(PathFromNative(NativePath(cyrillic).constData()), cyrillic);
    EXPECT_EQ(NativePath(cyrillic), cyrillic.toUtf8());
}
