// File utilities of the card routines, on real folders in a temporary place.

#include "shared/base/Exceptions.h"
#include "shared/base/WideFileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Each test gets its own fresh QTemporaryDir, which is removed with the fixture. The helpers below
// build every file and folder under it, so tests never touch each other's entries.
class WideFiles : public ::testing::Test
{
protected:
    // If the temporary folder could not be made, ASSERT ends the test here, before File or Folder
    // write under an empty path.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    // The root ends in "/", so a relative name or a mask such as "*.mp3" can be appended directly.
    // Relative strips this same prefix.
    QString Root() const { return FDir.path() + "/"; }

    // Creates the file (and its folders) with `size` bytes.
    QString File(const QString& relative, int size = 1)
    {
        // mkpath creates any missing parent folders first, so "s1/s3/e.mp3" needs no separate
        // Folder calls.
        const QString path = Root() + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A failed open is only an EXPECT, so the test goes on and fails later on a missing file
        // or a wrong size.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        // The file holds exactly `size` bytes. Size 0 leaves it empty, which the ListFiles tests
        // use as "empty.mp3". The file closes when f goes out of scope.
        f.write(QByteArray(size, 'x'));
        return path;
    }

    QString Folder(const QString& relative)
    {
        const QString path = Root() + relative;
        // mkpath also succeeds when the folder already exists.
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Collects rec.Name while FindFirstW or FindNextW returns 0. Any other code ends the loop, so
    // an empty list cannot tell "nothing matched" from "folder missing". FindCloseW runs even when
    // FindFirstW failed.
    static QStringList Find(const QString& path, int attr)
    {
        QStringList names;
        TSearchRecW rec;
        for (int r = FindFirstW(path, attr, rec); r == 0; r = FindNextW(rec))
            names << rec.Name;
        FindCloseW(rec);
        return names;
    }

    // Turns full paths back into root-relative ones so expectations read "s1/c.mp3". A path
    // outside the root is kept unchanged.
    QStringList Relative(const QStringList& paths) const
    {
        QStringList result;
        for (const QString& p : paths)
            result << (p.startsWith(Root()) ? p.mid(Root().size()) : p);
        return result;
    }

private:
    QTemporaryDir FDir;
};

} // namespace

TEST(WideFileText, PathSplitting)
{
    struct Case { const char* path; const char* folder; const char* name; } cases[] = {
        {"C:\\a\\b.mp3", "C:\\a\\", "b.mp3"},
        {"/media/card/BOOK_001/0001.mp3", "/media/card/BOOK_001/", "0001.mp3"},
        {"/media/card\\BOOK_001\\0001.mp3", "/media/card\\BOOK_001\\", "0001.mp3"},
        {"/books/Part: one.mp3", "/books/", "Part: one.mp3"}, // ":" is a name character here
        {"D:x.mp3", "", "D:x.mp3"},
        {"name", "", "name"},
        {"/a/b/", "/a/b/", ""},
        {"", "", ""},
    };
    // Both '/' and '\\' end the folder part and stay with it, but ':' does not, so "D:x.mp3" has
    // no folder. In every case, folder + name rebuilds the input.
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePathW(c.path), QString(c.folder)) << c.path;
        EXPECT_EQ(ExtractFileNameW(c.path), QString(c.name)) << c.path;
    }
    EXPECT_EQ(ExcludeTrailingBackslashW("C:\\a\\"), QString("C:\\a"));
    EXPECT_EQ(ExcludeTrailingBackslashW("/a/"), QString("/a"));
    // Only one trailing separator is removed: "/a//" keeps one slash.
    EXPECT_EQ(ExcludeTrailingBackslashW("/a//"), QString("/a/"));
    EXPECT_EQ(ExcludeTrailingBackslashW("/a"), QString("/a"));
    EXPECT_EQ(ExcludeTrailingBackslashW(""), QString(""));
    EXPECT_EQ(LastCharW("abc"), QChar('c'));
    EXPECT_TRUE(LastCharW("").isNull());
    // The position is 1-based. In "a/b\\c" the backslash is the fourth character, so the result is
    // 4. When no delimiter is found the result is 0.
    EXPECT_EQ(LastDelimiterW("/\\", "a/b\\c"), 4);
    EXPECT_EQ(LastDelimiterW("/", "abc"), 0);
}

TEST(WideFileText, Masks)
{
    struct Case { const char* mask; const char* text; bool strict; bool noCase; } cases[] = {
        {"*.mp3", "a.mp3", true, true},
        {"?.mp3", "ab.mp3", false, false},
        {"*", "", true, true},
        {"a*", "", false, false},
        {"", "", false, false},
        {"**", "", false, false},
        {"", "a", false, false},
        {"*.MP3", "a.mp3", false, true},
        {"a?c", "abc", true, true},
        {"a?c", "ac", false, false},
        {"*b*", "aaabaaa", true, true},
        {"a*b*c", "axbxxc", true, true},
        {"a*b*c", "axbxxcx", false, false},
        {"*.*", "README", false, false},
        {"КНИГА*", "книга 1", false, true},
    };
    for (const auto& c : cases) {
        // The third argument is the 1-based start position. At 1 the whole text is matched. The
        // strict column differs from the no-case column only where case or Cyrillic letters
        // differ, for example "*.MP3" against "a.mp3".
        EXPECT_EQ(StrMatchesW(c.mask, QString::fromUtf8(c.text), 1), c.strict) << c.mask << " " << c.text;
        EXPECT_EQ(StrMatchesNoCaseW(QString::fromUtf8(c.mask), QString::fromUtf8(c.text)), c.noCase)
            << c.mask << " " << c.text;
    }
    // From position 2 the text seen is "b", so "b*" matches and "a*" does not.
    EXPECT_TRUE(StrMatchesW("b*", "ab", 2));
    EXPECT_FALSE(StrMatchesW("a*", "ab", 2));
    // A hostile mask does not take exponential time.
    EXPECT_FALSE(StrMatchesW("*a*a*a*a*a*a*a*a*a*a*b", QString(5000, 'a')));

    // File-name masks follow other rules than StrMatchesW. "*.*" also matches a name without a
    // dot, such as "README", and "x.*" matches a bare "x". Case is ignored, but the whole name
    // must match, so "a.mp3x" fails.
    struct NameCase { const char* mask; const char* name; bool match; } names[] = {
        {"*.*", "README", true}, {"*.*", "a.b.c", true},  {"BOOK_*.*", "book_001", true},
        {"x.*", "x", true},      {"x.*", "xy", false},    {"*.mp3", "A.MP3", true},
        {"*.mp3", "a.mp3x", false}, {"0001.mp3", "0001.MP3", true}, {"*.*", ".hidden", true},
    };
    for (const auto& c : names)
        EXPECT_EQ(FileNameMatchesMaskW(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST_F(WideFiles, FindFirstSkipsWhatTheAttributesDoNotAskFor)
{
    File("a.mp3", 10);
    File("B.MP3", 20);
    File(".hidden");
    const QString readOnly = File("readonly.txt");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    Folder("sub");

    // With attribute 0 only plain, non-hidden entries come back. A read-only file still counts.
    // Results come in name order ignoring case, so "a.mp3" precedes "B.MP3".
    EXPECT_EQ(Find(Root() + "*", 0), QStringList({"a.mp3", "B.MP3", "readonly.txt"}));
    // faAnyFile adds both the hidden name and the folder. faDirectory on the next line adds the
    // folder but not the hidden file.
    EXPECT_EQ(Find(Root() + "*.*", faAnyFile), QStringList({".hidden", "a.mp3", "B.MP3", "readonly.txt", "sub"}));
    EXPECT_EQ(Find(Root() + "*", faDirectory), QStringList({"a.mp3", "B.MP3", "readonly.txt", "sub"}));
    // Case-insensitive masks, "\" as separator.
    EXPECT_EQ(Find(QString(Root()).replace('/', '\\') + "*.mp3", 0), QStringList({"a.mp3", "B.MP3"}));

    TSearchRecW rec;
    // An exact name is looked up ignoring case. rec.Name carries the spelling on disk, "B.MP3",
    // not the one asked for.
    ASSERT_EQ(FindFirstW(Root() + "b.mp3", 0, rec), 0);
    EXPECT_EQ(rec.Name, QString("B.MP3"));
    EXPECT_EQ(rec.Size, 20);
    EXPECT_EQ(rec.Attr, faArchive);
    // One match, so the next step reports no more files. After FindCloseW the same record counts
    // as an invalid handle.
    EXPECT_EQ(FindNextW(rec), FindErrorNoMoreFiles);
    FindCloseW(rec);
    EXPECT_EQ(FindNextW(rec), FindErrorInvalidHandle);

    ASSERT_EQ(FindFirstW(Root() + "readonly.txt", 0, rec), 0);
    // A file without write permission adds faReadOnly to faArchive. A leading dot gives faHidden.
    // A folder reports only faDirectory and size 0.
    EXPECT_EQ(rec.Attr, faArchive | faReadOnly);
    ASSERT_EQ(FindFirstW(Root() + ".hidden", faHidden, rec), 0);
    EXPECT_EQ(rec.Attr, faArchive | faHidden);
    ASSERT_EQ(FindFirstW(Root() + "sub", faDirectory, rec), 0);
    EXPECT_EQ(rec.Attr, faDirectory);
    EXPECT_EQ(rec.Size, 0);

    // There are three distinct failures: a mask matching nothing, a match filtered out by the
    // attributes, and a missing folder. After the last one the record holds no handle.
    EXPECT_EQ(FindFirstW(Root() + "*.wav", faAnyFile, rec), FindErrorFileNotFound);
    EXPECT_EQ(FindFirstW(Root() + "sub", 0, rec), FindErrorNoMoreFiles); // found, but a folder
    EXPECT_EQ(FindFirstW(Root() + "missing/*", faAnyFile, rec), FindErrorPathNotFound);
    EXPECT_FALSE(rec.FindHandle);
}

TEST_F(WideFiles, SearchRecordCarriesTheDosTime)
{
    const QString path = File("t.mp3");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2016, 4, 25), QTime(14, 5, 9)), QFileDevice::FileModificationTime));
    f.close();
    TSearchRecW rec;
    ASSERT_EQ(FindFirstW(path, 0, rec), 0);
    // Worked value: year 2016-1980=36 at bit 25, month 4 at bit 21, day 25 at bit 16, hour 14 at
    // bit 11, minute 5 at bit 5. Seconds are counted in two-second steps, so 9 becomes 4 and the
    // odd second is lost.
    EXPECT_EQ(rec.Time, quint32((2016 - 1980) << 25 | 4 << 21 | 25 << 16 | 14 << 11 | 5 << 5 | 9 / 2));
}

TEST_F(WideFiles, ListFilesGoesLevelByLevelAndIgnoresCase)
{
    File("a.mp3");
    File("b.txt");
    File("s1/c.mp3");
    File("s1/s3/e.mp3");
    File("s2/d.MP3");
    File(".hid/h.mp3");
    // A link back to the top must not make the walk endless.
    ASSERT_TRUE(QFile::link(Root(), Root() + "s1/loop"));

    QStringList list;
    EXPECT_TRUE(ListFilesW(Root() + "*.mp3", faAnyFile, list, {}, {}, lfFullNames | lfRecursive, arAny));
    // The walk is level by level: the top file, then the first-level files of s1 and s2, then
    // s1/s3's file. "d.MP3" matches "*.mp3" ignoring case. Nothing from ".hid" or through s1/loop
    // is listed.
    EXPECT_EQ(Relative(list), QStringList({"a.mp3", "s1/c.mp3", "s2/d.MP3", "s1/s3/e.mp3"}));

    list.clear();
    ListFilesW(Root() + "*.mp3", faAnyFile, list, {}, {}, lfRecursive);
    // Without lfFullNames the same walk yields bare names in the same order.
    EXPECT_EQ(list, QStringList({"a.mp3", "c.mp3", "d.MP3", "e.mp3"}));

    // Only folders whose path matches the subfolder mask, ignoring case.
    list.clear();
    ListFilesW(Root() + "*.*", faAnyFile, list, {}, "*/S1/*", lfFullNames | lfRecursive | lfSubfolderMask);
    EXPECT_EQ(Relative(list), QStringList({"s1/c.mp3", "s1/loop", "s1/s3", "s1/s3/e.mp3"}));

    // Appends to what the list holds.
    list = QStringList{"keep"};
    // With the default arguments the listing is not recursive and gives bare names. Existing items
    // stay in front.
    ListFilesW(Root() + "*.txt", faAnyFile, list);
    EXPECT_EQ(list, QStringList({"keep", "b.txt"}));
}

TEST_F(WideFiles, AFolderWhoseNameHoldsABackslashIsListedAsItIsNamed)
{
    // Linux allows "\\" in a name; the Windows form of a path still reads.
    File("Back\\slash/a.mp3");
    File("Back\\slash/b.mp3");
    File("win/sub/c.mp3");

    QStringList list;
    // The folder "Back\\slash" exists under this exact name, so the backslash is kept as part of
    // the name and not read as a separator.
    EXPECT_TRUE(ListFilesW(Root() + "Back\\slash/*.mp3", faAnyFile, list));
    EXPECT_EQ(list, QStringList({"a.mp3", "b.mp3"}));
    list.clear();
    EXPECT_TRUE(ListFilesW(Root() + "Back\\slash/*.mp3", faAnyFile, list, {}, {}, lfFullNames | lfRecursive));
    EXPECT_EQ(Relative(list), QStringList({"Back\\slash/a.mp3", "Back\\slash/b.mp3"}));

    list.clear();
    // No folder is literally named "win\\sub", so here the backslashes act as separators and reach
    // win/sub.
    EXPECT_TRUE(ListFilesW(Root() + "win\\sub\\*.mp3", faAnyFile, list));
    EXPECT_EQ(list, QStringList({"c.mp3"}));
    TSearchRecW rec;
    EXPECT_EQ(FindFirstW(Root() + "win\\sub\\c.mp3", faAnyFile, rec), 0);
    FindCloseW(rec);
}

TEST_F(WideFiles, ListFilesAttributeRules)
{
    File("a.mp3", 5);
    File("empty.mp3", 0);
    Folder("s1");
    Folder(".hid");
    const QString ro = File("ro.txt");
    ASSERT_TRUE(QFile::setPermissions(ro, QFile::ReadOwner));

    // Lists "*.*" at the top of the root only, with the given attribute and rule. Every call must
    // succeed, even when it lists nothing.
    auto list = [&](int attr, int rule, ListFilesCallback cb = {}) {
        QStringList names;
        EXPECT_TRUE(ListFilesW(Root() + "*.*", attr, names, cb, {}, 0, rule));
        return names;
    };
    // arContainsAll lists both folders, the hidden one too. arEqual lists only the plain folder.
    EXPECT_EQ(list(faDirectory, arContainsAll), QStringList({".hid", "s1"}));
    EXPECT_EQ(list(faDirectory, arEqual), QStringList({"s1"})); // the search itself skips the hidden one
    // arEqual keeps entries whose attributes are exactly faArchive|faReadOnly, so only ro.txt.
    // arSubset keeps entries whose attributes lie within that set: all three files, but no folder.
    EXPECT_EQ(list(faArchive | faReadOnly, arEqual), QStringList({"ro.txt"}));
    EXPECT_EQ(list(faArchive | faReadOnly, arSubset), QStringList({"a.mp3", "empty.mp3", "ro.txt"}));
    EXPECT_EQ(list(faAnyFile, arAny), QStringList({".hid", "a.mp3", "empty.mp3", "ro.txt", "s1"}));
    // arCallback without a callback lists nothing.
    EXPECT_EQ(list(0, arCallback), QStringList());
    // The callback receives the attribute passed to ListFilesW and the search record. Size > 0
    // drops empty.mp3, and the folders have size 0.
    EXPECT_EQ(list(7, arCallback, [](int attr, const TSearchRecW& rec) { return attr == 7 && rec.Size > 0; }),
              QStringList({"a.mp3", "ro.txt"}));

    QStringList names;
    EXPECT_TRUE(ListFileNamesW(Root() + "*.mp3", 0, names));
    EXPECT_EQ(names, QStringList({"a.mp3", "empty.mp3"}));
    names.clear();
    // An existing empty folder gives true and no names. A missing folder gives false.
    EXPECT_TRUE(ListFileNamesW(Root() + "s1/*.*", faAnyFile, names)); // an empty folder lists fine
    EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(ListFileNamesW(Root() + "missing/*.*", faAnyFile, names));
}

TEST_F(WideFiles, DelTreeRemovesReadOnlyEntries)
{
    const QString tree = Folder("tree");
    const QString ro = File("tree/ro.mp3");
    File("tree/sub/deeper/x.mp3");
    File("tree/.hidden");
    ASSERT_TRUE(QFile::setPermissions(ro, QFile::ReadOwner));
    // 0555 takes write permission from sub, so its entries cannot be unlinked unless DelTreeW
    // changes that first. The read-only file and the hidden file must go too.
    ASSERT_EQ(::chmod(QFile::encodeName(tree + "/sub").constData(), 0555), 0);

    EXPECT_TRUE(DelTreeW(tree + "/"));
    EXPECT_FALSE(QFileInfo::exists(tree));
    // A second call finds nothing and returns false. An empty path is an exception, not a false.
    EXPECT_FALSE(DelTreeW(tree)); // nothing left to delete
    EXPECT_THROW(DelTreeW(""), ZelvorError);
}

TEST_F(WideFiles, DelTreeRemovesLinksButNeverWhatTheyPointTo)
{
    const QString outside = File("outside/precious.mp3", 3);
    const QString tree = Folder("tree");
    File("tree/own.mp3");
    ASSERT_TRUE(QFile::link(Root() + "outside", tree + "/folderLink"));
    ASSERT_TRUE(QFile::link(outside, tree + "/fileLink.mp3"));
    ASSERT_TRUE(QFile::link(Root() + "nowhere", tree + "/dangling"));

    // The link to a folder, the link to a file and the dangling link are removed as entries.
    // precious.mp3 keeps its 3 bytes, so nothing was followed.
    EXPECT_TRUE(DelTreeW(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(QFileInfo(outside).size(), 3);

    // A link given as the tree itself goes as a link.
    ASSERT_TRUE(QFile::link(Root() + "outside", Root() + "topLink"));
    EXPECT_TRUE(DelTreeW(Root() + "topLink"));
    EXPECT_FALSE(QFileInfo(Root() + "topLink").isSymLink());
    EXPECT_EQ(QFileInfo(outside).size(), 3);
}

TEST_F(WideFiles, DelTreeRefusesTheRootAndTheHomeFolder)
{
    // Works on the real home folder: it writes a marker file and a sub folder there, and the
    // marker shows whether anything was deleted.
    const QString home = QDir::homePath();
    const QString marker = home + "/marker";
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QDir().mkpath(home + "/sub");

    // The home folder is refused in four spellings: with a trailing "/", through "sub/.." and in
    // backslash form.
    for (const QString& path : {home, home + "/", home + "/sub/..", home + "\\sub\\.."})
        EXPECT_FALSE(DelTreeW(path)) << path.toStdString();
    EXPECT_TRUE(QFile::exists(marker));

    // A link to the home folder counts as the home folder.
    ASSERT_TRUE(QFile::link(home, Root() + "homeLink"));
    EXPECT_FALSE(DelTreeW(Root() + "homeLink/"));
    EXPECT_TRUE(QFile::exists(marker));

    // The file-system root in several spellings, and the folder above home, are protected. Folders
    // under home or in the temporary root are not.
    for (const char* path : {"/", "//", "/.", "/tmp/..", "\\"})
        EXPECT_TRUE(IsProtectedFromDelTree(path)) << path;
    EXPECT_TRUE(IsProtectedFromDelTree(QFileInfo(home).path())); // above the home folder
    EXPECT_FALSE(IsProtectedFromDelTree(home + "/sub"));
    EXPECT_FALSE(IsProtectedFromDelTree(Root() + "tree"));
}

TEST_F(WideFiles, DelTreeCallbackVetoKeepsTheFileAndItsFolders)
{
    const QString tree = Folder("tree");
    File("tree/a.mp3");
    File("tree/keep.mp3");
    File("tree/z.mp3");
    File("tree/sub/y.mp3");
    const QString ro = File("tree/sub/ro.mp3");
    ASSERT_TRUE(QFile::setPermissions(ro, QFile::ReadOwner));

    QStringList asked;
    int roAttr = 0;
    auto veto = [&](const QString& name, int attr) {
        // Records each name relative to the tree. Files come in name order, with sub's files
        // between keep.mp3 and z.mp3.
        asked << name.mid(tree.size() + 1);
        if (name.endsWith("ro.mp3"))
            roAttr = attr;
        // Returning false keeps that file. DelTreeW then returns false, and keep.mp3's folder (the
        // tree) stays. sub had no veto, so it goes entirely.
        return !name.endsWith("keep.mp3");
    };
    EXPECT_FALSE(DelTreeW(tree, false, veto));
    EXPECT_EQ(asked, QStringList({"a.mp3", "keep.mp3", "sub/ro.mp3", "sub/y.mp3", "z.mp3"}));
    // The callback's attr for the read-only file includes faReadOnly, read before any deletion.
    EXPECT_EQ(roAttr, faArchive | faReadOnly);
    EXPECT_TRUE(QFile::exists(tree + "/keep.mp3"));
    EXPECT_FALSE(QFile::exists(tree + "/a.mp3"));
    EXPECT_FALSE(QFile::exists(tree + "/z.mp3"));
    EXPECT_FALSE(QFileInfo::exists(tree + "/sub"));

    // StopOnFailure ends at the first veto.
    File("tree/b.mp3");
    File("tree/zz.mp3");
    asked.clear();
    EXPECT_FALSE(DelTreeW(tree, true, veto));
    // With StopOnFailure, b.mp3 is asked and deleted, keep.mp3 is vetoed and the walk stops.
    // zz.mp3 is never asked and stays.
    EXPECT_EQ(asked, QStringList({"b.mp3", "keep.mp3"}));
    EXPECT_TRUE(QFile::exists(tree + "/zz.mp3"));
}

TEST_F(WideFiles, SizesAreSixtyFourBitAndLookedUpLiterally)
{
    const QString big = File("big.bin", 0);
    // 5 << 30 = 5368709120 bytes, which is more than a 32-bit size can hold (4294967295). All
    // three size paths must report it in full.
    const qint64 fiveGb = qint64(5) << 30;
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(fiveGb)); // sparse: ftruncate
    }
    EXPECT_EQ(GetFileSize64(big), fiveGb);
    EXPECT_EQ(WideFileSize(big), fiveGb);
    TSearchRecW rec;
    ASSERT_EQ(FindFirstW(big, 0, rec), 0);
    EXPECT_EQ(rec.Size, fiveGb);

    File("0001.MP3", 7);
    // The lookup ignores case and accepts "\\" as a separator. A missing file gives -1 here, while
    // WideFileSize throws.
    EXPECT_EQ(GetFileSize64(Root() + "0001.mp3"), 7);
    EXPECT_EQ(GetFileSize64(QString(Root()).replace('/', '\\') + "0001.mp3"), 7);
    EXPECT_EQ(GetFileSize64(Root() + "missing.mp3"), -1);
    EXPECT_THROW(WideFileSize(Root() + "missing.mp3"), ZelvorError);
    // "*" and "?" are not expanded, so existing 0001.MP3 is not found. A file literally named
    // "x*.bin" is found. A folder gives 0.
    EXPECT_EQ(GetFileSize64(Root() + "*.MP3"), -1); // no wildcard expansion
    EXPECT_EQ(GetFileSize64(Root() + "000?.MP3"), -1);
    File("x*.bin", 4);
    EXPECT_EQ(GetFileSize64(Root() + "x*.bin"), 4);
    Folder("dir");
    EXPECT_EQ(GetFileSize64(Root() + "dir"), 0);
}

TEST_F(WideFiles, FatAttributesOnlyOnFat)
{
    File("both.txt");
    EXPECT_EQ(FatAttributes(Root() + "both.txt"), -1); // not on vfat
}

TEST_F(WideFiles, RemoveFileAndDir)
{
    const QString file = File("f.mp3");
    const QString dir = Folder("d");
    // RemoveFileW refuses a folder, and removing the same file twice fails the second time.
    // RemoveDirW only removes an empty folder.
    EXPECT_FALSE(RemoveFileW(dir));
    EXPECT_TRUE(QFileInfo::exists(dir));
    EXPECT_TRUE(RemoveFileW(file));
    EXPECT_FALSE(RemoveFileW(file));
    File("d/x");
    EXPECT_FALSE(RemoveDirW(dir)); // not empty
    ASSERT_TRUE(RemoveFileW(dir + "/x"));
    EXPECT_TRUE(RemoveDirW(dir));
}
