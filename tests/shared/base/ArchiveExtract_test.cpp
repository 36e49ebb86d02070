// Unpacking archives from outside: what stays inside the target folder, what
// is refused before anything is written, and the bounds on size.

#include "common/LocaleGuard.h"
#include "common/TestFiles.h"
#include "common/ZipWriter.h"
#include "shared/base/ArchiveExtract.h"
#include "shared/base/Exceptions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

namespace
{

// Folder of the RAR archives kept in the source tree, found through ZLV_SOURCE_DIR; it ends in a
// slash so that a file name can be appended directly.
const QString Fixtures = QStringLiteral(ZLV_SOURCE_DIR "/tests/data/archives/");

// One member of an archive for MakeTar. A member without Data writes no body, and one with Link
// set is a symbolic link to Link, or a hard link when HardLink is set.
struct Entry {
    const char* Name;
    QByteArray Data;
    // Type takes libarchive's AE_IF* file-type constants, so directory, link and pipe members can
    // be built as well as regular files.
    unsigned Type = AE_IFREG;
    const char* Link = nullptr; // a symbolic link's target
    bool HardLink = false;
};

// A tar archive of Entries: any format reaches the same checks, and tar
// carries every kind of entry.
QString MakeTar(const QString& path, const QList<Entry>& entries)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(a.get());
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a failed open is recorded and the function carries on.
    EXPECT_EQ(archive_write_open_filename(a.get(), QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.Name);
        archive_entry_set_filetype(entry.get(), e.Type);
        archive_entry_set_perm(entry.get(), 0644);
        // The header declares the body length before any data is written; directories, links and
        // pipes declare zero.
        archive_entry_set_size(entry.get(), e.Data.size());
        if (e.Link)
            (e.HardLink ? archive_entry_set_hardlink : archive_entry_set_symlink)(entry.get(), e.Link);
        EXPECT_EQ(archive_write_header(a.get(), entry.get()), ARCHIVE_OK) << e.Name;
        // Members with an empty body skip the data call entirely.
        if (!e.Data.isEmpty())
            archive_write_data(a.get(), e.Data.constData(), size_t(e.Data.size()));
    }
    // Closing writes the end of the tar stream, so a reader sees a complete archive.
    archive_write_close(a.get());
    return path;
}

// Lists every entry below root, folders and hidden or system entries included, as paths relative
// to root. The list is sorted so that comparisons do not depend on iteration order, and it is used
// to prove that nothing stray was written.
QStringList FilesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

TEST(ArchiveExtract, UnpacksFilesAndFoldersInsideTheTarget)
{
    QTemporaryDir dir;
    // The archive holds an explicit directory member, a "./" prefix, and a member whose parent
    // folders have no members of their own.
    const QString tar = MakeTar(dir.filePath("book.tar"), {{"book.m3u", "#Title=x\r\n"},
                                                           {"book", {}, AE_IFDIR},
                                                           {"book/0001.mp3", QByteArray(3000, 'a')},
                                                           {"./deep/er/0002.mp3", "b"}});
    const QString target = dir.filePath("out");
    // The result follows archive order with "./" dropped. "deep" and "deep/er" are made on disk
    // but are not listed, since no member names them.
    EXPECT_EQ(ExtractArchive(tar, target), QStringList({"book.m3u", "book", "book/0001.mp3", "deep/er/0002.mp3"}));
    EXPECT_EQ(FilesUnder(target),
              QStringList({"book", "book.m3u", "book/0001.mp3", "deep", "deep/er", "deep/er/0002.mp3"}));
    QFile file(target + "/book/0001.mp3");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(3000, 'a'));
}

TEST(ArchiveExtract, RefusesAnArchiveWithAnEntryOutsideTheTargetBeforeWritingAnything)
{
    const struct {
        const char* what;
        Entry bad;
    } cases[] = {
        {"parent", {"../evil.txt", "x"}},
        {"parent inside", {"book/../../evil.txt", "x"}},
        {"absolute", {"/tmp/evil.txt", "x"}},
        {"drive", {"C:evil.txt", "x"}},
        {"backslash parent", {"..\\evil.txt", "x"}},
        {"symbolic link", {"inner", {}, AE_IFLNK, "/etc"}},
        {"hard link", {"inner", {}, AE_IFREG, "/etc/passwd", true}},
        {"pipe", {"fifo", {}, AE_IFIFO}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        // A harmless member comes first, so a refusal that came only after writing it would leave
        // a stray file behind.
        const QString tar = MakeTar(dir.filePath("a.tar"), {{"book.m3u", "first"}, c.bad});
        // The target and its parent do not exist yet, so the file check below also proves that no
        // folder was created.
        const QString target = dir.filePath("box/out");
        EXPECT_THROW(ExtractArchive(tar, target), ZelvorError) << c.what;
        EXPECT_THROW(ListArchive(tar), ZelvorError) << c.what;
        // Only the archive remains, so the whole archive is checked before anything is unpacked.
        EXPECT_EQ(FilesUnder(dir.path()), QStringList({"a.tar"})) << c.what;
    }
}

// A DOS packer's ZIP stores names in its code page without the Unicode flag;
// told the code page, the names come out as they were meant.
TEST(ArchiveExtract, ReadsNamesWithoutTheUnicodeFlagInTheGivenCodePage)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("dos.zip");
    const QString name = QString::fromUtf8("ПРОШИВКА/Файл.BIN");
    WriteZip(zip, {{name, "data"}});
    ArchiveOptions options;
    // The code page applies only to names stored without the Unicode flag.
    options.NameCharset = "CP866";
    EXPECT_EQ(ListArchive(zip, options), QStringList({name}));
    EXPECT_EQ(ExtractArchive(zip, dir.filePath("out"), options), QStringList({name}));
    // Reading the file back under its Unicode name shows that the path on disk was decoded, not
    // just the listed name.
    EXPECT_EQ(ReadFile(dir.filePath("out/") + name), "data");
}

TEST(ArchiveExtract, NamesReadAlikeUnderEveryLocale)
{
    // A service, a cron job or a bare login runs under the C locale; the
    // names must not depend on it, and the process keeps its own.
    const QString dosName = QString::fromUtf8("ПРОШИВКА/Файл.BIN");
    const QString unicodeName = QString::fromUtf8("Книга/Глава 1.mp3");
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const LocaleGuard guard(locale);
        // Stop here if the guard reports failure, because the rest would otherwise run under a
        // locale other than the one being tested.
        ASSERT_TRUE(guard.Ok());
        // Records the locale in force under the guard, so the end of the loop can show that
        // listing and extracting left it unchanged.
        const std::string processLocale = std::setlocale(LC_CTYPE, nullptr);
        QTemporaryDir dir;
        ArchiveOptions dos;
        dos.NameCharset = "CP866";
        const struct {
            const char* name;
            QString entry;
            bool utf8;
            ArchiveOptions options;
        } cases[] = {{"CP866 without the Unicode flag", dosName, false, dos},
                     {"Unicode flag", unicodeName, true, {}},
                     {"Unicode flag, code page given", unicodeName, true, dos}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // One archive and one output folder per case, named after the case, so the cases in
            // one temporary folder do not collide.
            const QString zip = dir.filePath(QString::fromUtf8(c.name) + ".zip");
            WriteZip(zip, {{c.entry, "data"}}, c.utf8);
            EXPECT_EQ(ListArchive(zip, c.options), QStringList({c.entry}));
            const QString out = dir.filePath(QString::fromUtf8(c.name));
            EXPECT_EQ(ExtractArchive(zip, out, c.options), QStringList({c.entry}));
            EXPECT_EQ(ReadFile(out + u'/' + c.entry), "data");
        }
        EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), processLocale);
    }
}

TEST(ArchiveExtract, RefusesTheRarTraversalAndLinkFixtures)
{
    // RAR 4 archives of stored entries (tests/data/archives/make_rar_fixtures.py).
    ASSERT_EQ(ListArchive(Fixtures + "book.rar"), QStringList({"book.m3u", "book/0001.mp3"}));
    // book.rar was listed first, so the throws here are refusals and not a failure to read RAR at
    // all.
    for (const char* name : {"traversal.rar", "link.rar"}) {
        QTemporaryDir dir;
        const QString target = dir.filePath("inner/out");
        EXPECT_THROW(ExtractArchive(Fixtures + name, target), ZelvorError) << name;
        // Not even the "inner" folder exists afterwards.
        EXPECT_EQ(FilesUnder(dir.path()), QStringList()) << name;
    }
}

TEST(ArchiveExtract, BoundsTheSizeAndTheNumberOfEntries)
{
    QTemporaryDir dir;
    const QString tar =
        MakeTar(dir.filePath("big.tar"), {{"a.mp3", QByteArray(1000, 'a')}, {"b.mp3", QByteArray(1000, 'b')}});
    ArchiveOptions limits;
    limits.MaxEntryBytes = 999;
    EXPECT_THROW(ExtractArchive(tar, dir.filePath("one"), limits), ZelvorError);
    // Resetting to the defaults each time makes each case exceed exactly one limit.
    limits = ArchiveOptions();
    limits.MaxTotalBytes = 1999;
    EXPECT_THROW(ExtractArchive(tar, dir.filePath("total"), limits), ZelvorError);
    limits = ArchiveOptions();
    limits.MaxEntries = 1;
    EXPECT_THROW(ExtractArchive(tar, dir.filePath("count"), limits), ZelvorError);
    // None of the refused runs created its target folder.
    EXPECT_EQ(FilesUnder(dir.path()), QStringList({"big.tar"}));
    // With the default limits the same archive fits.
    EXPECT_EQ(ExtractArchive(tar, dir.filePath("fits")).size(), 2);
}

TEST(ArchiveExtract, NeverWritesOverAFileThatIsThere)
{
    QTemporaryDir dir;
    // Two members with the same name: the second would land on the file the first has just
    // written.
    const QString tar = MakeTar(dir.filePath("twice.tar"), {{"a.mp3", "first"}, {"a.mp3", "second"}});
    EXPECT_THROW(ExtractArchive(tar, dir.filePath("out")), ZelvorError);
    QFile file(dir.filePath("out/a.mp3"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The duplicate is refused and the first file keeps its contents; that file stays on disk
    // because the clash shows up only while writing.
    EXPECT_EQ(file.readAll(), "first");
}

} // namespace
