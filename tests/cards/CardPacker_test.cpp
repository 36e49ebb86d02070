// Reordering a card: closing gaps, adopting foreign material, and staying
// readable when a step fails.

#include "Mp3Fixture.h"
#include "cards/CardFiles.h"
#include "cards/CardLayout.h"
#include "cards/CardPacker.h"
#include "common/FakePromptService.h"
#include "shared/base/Exceptions.h"
#include "shared/base/TextCodecs.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

const QString Cyrillic = QString::fromUtf8("Война и мир");

// Each line, the last one too, ends in CR LF, matching the play lists the packer writes.
QString crlf(const QStringList& lines)
{
    QString t;
    for (const QString& l : lines)
        t += l + "\r\n";
    return t;
}

class CardPackerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The done message gets a known pattern, so the prompt text can be compared as "adopted N,
        // books M".
        texts.Set({{"OrderDoneText", "adopted %d, books %d"}});
        layout = std::make_unique<CardLayout>(dir.path());
    }

    QString path(const QString& rel) const { return dir.path() + "/" + rel; }
    // Audio files get short placeholder contents unless the test passes its own bytes.
    void file(const QString& rel, const QByteArray& bytes = "mp3") { WriteBytes(path(rel), bytes); }
    void folder(const QString& rel) { QDir().mkpath(path(rel)); }

    // A book as the recorder writes it, with Files audio files.
    void book(int number, int files = 2, const QString& title = Cyrillic)
    {
        const QString name = CardLayout::BookFolderName(number);
        QStringList entries;
        for (int i = 1; i <= files; ++i) {
            // Each file holds number × 100 + i, so "403" identifies file 3 of book 4 wherever it
            // has moved.
            file(name + "/" + CardLayout::AudioFileName(i, ".mp3"), QByteArray::number(number * 100 + i));
            entries.append(CardLayout::BookEntry(name, i, ".mp3"));
        }
        BookTagValues v;
        v.Title = title;
        v.Author = "A";
        WriteBytes(path(name + ".m3u"), EncodeBookPlayList(BookTagsOf(v), entries));
    }

    QStringList lines(const QString& rel) const { return CardLayout::LoadPlayList(path(rel)); }
    // The whole file is decoded from CP866, so exact line ends and line order can be compared.
    QString text(const QString& rel) const { return DecodeCP866(ReadBytes(path(rel))); }

    PackResult pack(bool onlyRenumber)
    {
        // The progress callback only counts its calls, so a test can check that work was reported.
        CardPacker packer(*layout, prompts, texts, [this] { ++progressCalls; });
        return packer.PackBooksOnFlash(onlyRenumber);
    }

    QTemporaryDir dir;
    std::unique_ptr<CardLayout> layout;
    FakePromptService prompts;
    LocalizedTexts texts;
    int progressCalls = 0;
};

// Makes a file immutable for the life of the object (root on a file system
// with the flag), so that renaming or deleting it fails.
class Immutable
{
public:
    explicit Immutable(const QString& path)
    {
        FFd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        // The old flags are read first, so the destructor can put back exactly what was there.
        if (FFd >= 0 && ::ioctl(FFd, FS_IOC_GETFLAGS, &FFlags) == 0) {
            int flags = FFlags | FS_IMMUTABLE_FL;
            // FOk is true only when the flag was really set. Both the caller's skip and the
            // destructor's restore depend on it.
            FOk = ::ioctl(FFd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~Immutable()
    {
        if (FOk)
            ::ioctl(FFd, FS_IOC_SETFLAGS, &FFlags);
        if (FFd >= 0)
            ::close(FFd);
    }
    bool ok() const { return FOk; }

private:
    int FFd = -1;
    int FFlags = 0;
    bool FOk = false;
};

} // namespace

TEST_F(CardPackerTest, RenumberOnlyClosesGapsInFoldersPlayListsAndEntries)
{
    book(1);
    book(3, 2, "Third");
    book(4, 3, "Fourth");
    // Books 1, 3 and 4 become 1, 2 and 3, and the first book stays where it is.
    const PackResult r = pack(true);
    EXPECT_EQ(r.Books, 3);
    EXPECT_EQ(r.Adopted, 0);
    EXPECT_TRUE(prompts.shown.empty()); // renumbering alone says nothing

    EXPECT_EQ(ListFolderNoCase(dir.path(), "*", EntryKind::Both),
              QStringList({"BOOK_001", "BOOK_001.m3u", "BOOK_002", "BOOK_002.m3u", "BOOK_003", "BOOK_003.m3u"}));
    // A renumbered play list is rewritten rather than copied: it starts with the marker line,
    // carries the full tag set with zero defaults, and its entries point at the new folder.
    EXPECT_EQ(lines("BOOK_002.m3u"), QStringList({"#Zelvor OEM", "#Title=Third", "#Author=A", "#File_num=0",
                                                  "#Total_size_KB=0", "#Total_length_SEC=0", "#GUID=", "#Zelvor OEM",
                                                  "BOOK_002\\0001.mp3", "BOOK_002\\0002.mp3"}));
    EXPECT_EQ(lines("BOOK_003.m3u").last(), QString("BOOK_003\\0003.mp3"));
    // The bytes "403" show that book 4's third file was moved into BOOK_003, not made again.
    EXPECT_EQ(ReadBytes(path("BOOK_003/0003.mp3")), QByteArray("403"));
    // The untouched first book keeps its bytes, Cyrillic and all.
    EXPECT_TRUE(text("BOOK_001.m3u").startsWith("#Title=" + Cyrillic + "\r\n"));
    EXPECT_TRUE(layout->IsValidBookPlayList(path("BOOK_003.m3u")));
}

TEST_F(CardPackerTest, NeverMovesOntoANumberThatHasAFolder)
{
    book(1);
    // A bare folder and a play list without a folder both keep their numbers, so book 5 can only
    // move to 4.
    folder("BOOK_002");        // left behind by a failed delete
    file("BOOK_003.rgk", "x"); // a playlist without anything
    book(5);
    pack(true);
    EXPECT_TRUE(QFileInfo(path("BOOK_002")).isDir());
    EXPECT_EQ(ReadBytes(path("BOOK_003.rgk")), QByteArray("x"));
    EXPECT_TRUE(layout->IsValidBookPlayList(path("BOOK_004.m3u")));
    EXPECT_EQ(lines("BOOK_004.m3u").last(), QString("BOOK_004\\0002.mp3"));
    // After the move, nothing is left under the old number 5.
    EXPECT_FALSE(QFileInfo::exists(path("BOOK_005")));
}

TEST_F(CardPackerTest, FullRunAdoptsForeignMaterialAndIsRepeatable)
{
    book(1);
    book(4, 1, "Kept");
    // A play list without a title is not a book: it is set aside as BOOK_007_.m3u and adopted
    // first.
    file("BOOK_007.m3u", "#Author=only\r\nloose.mp3\r\n"); // no title: not a book
    // A generated play list is removed and built again, so its old.mp3 ends up among the loose
    // files.
    file("BOOK_009.m3u", "#Zelvor Autogenerated m3u file\r\n#Zelvor OEM\r\nold.mp3\r\n");
    // Of the three entries, only the one that resolves to an existing file on the card remains,
    // written with a backslash; the #EXT lines are kept.
    file("foreign.m3u", "#EXTM3U\r\n#EXTINF:1,x\r\nOther/c.mp3\r\nC:\\Other\\c.mp3\r\n..\\outside.mp3\r\n");
    file("Other/c.mp3");
    // A folder's own play list is adopted without its missing entry. The Music folder becomes one
    // book holding the MP3 files of its subfolders, without cover.jpg. Empty and the trash folder
    // produce no book.
    file("Audio/list.m3u", "01.mp3\r\nmissing.mp3\r\n");
    file("Audio/01.mp3");
    file("Music/a.mp3");
    file("Music/CD2/b.mp3");
    file("Music/cover.jpg");
    file("Empty/readme.txt");
    file("loose.mp3");
    file("old.mp3");
    file(".Trash-1000/files/x.mp3");

    const PackResult first = pack(false);
    // Books 1 and 4 become 1 and 2, five books are adopted as 3 to 7, and the message counts all 7
    // numbers.
    EXPECT_EQ(first.Books, 2);
    EXPECT_EQ(first.Adopted, 5);
    ASSERT_EQ(prompts.texts(), QStringList({"adopted 5, books 7"}));
    EXPECT_GT(progressCalls, 5);

    const QString gen = crlf({"#Zelvor Autogenerated m3u file", "#Zelvor OEM"});
    EXPECT_TRUE(layout->IsValidBookPlayList(path("BOOK_002.m3u")));
    EXPECT_EQ(text("BOOK_002.m3u").section("\r\n", 0, 0), "#Zelvor OEM");
    // The set-aside playlist, then the foreign one, then the folder's own
    // playlist, the folder of MP3 files and the loose files, in this order.
    EXPECT_EQ(text("BOOK_003.m3u"), gen + crlf({"#Author=only", "loose.mp3"}));
    EXPECT_EQ(text("BOOK_004.m3u"), gen + crlf({"#EXTM3U", "#EXTINF:1,x", "Other\\c.mp3"}));
    EXPECT_EQ(text("BOOK_005.m3u"), gen + crlf({"Audio\\01.mp3"}));
    EXPECT_EQ(text("BOOK_006.m3u"), gen + crlf({"Music\\a.mp3", "Music\\CD2\\b.mp3"}));
    EXPECT_EQ(text("BOOK_007.m3u"), gen + crlf({"loose.mp3", "old.mp3"}));
    EXPECT_TRUE(QFileInfo::exists(path("BOOK_007_.m3u")));
    EXPECT_TRUE(QFileInfo::exists(path("foreign.m3u")));
    EXPECT_FALSE(QFileInfo::exists(path("BOOK_008.m3u")));
    // No temporary file matching 7790* is left in the root.
    EXPECT_TRUE(QDir(dir.path()).entryList({"7790*"}).isEmpty());

    // A second run deletes and makes the generated books again: same card.
    const QString before = TreeDigest(dir.path());
    const PackResult second = pack(false);
    EXPECT_EQ(second.Books, first.Books);
    EXPECT_EQ(second.Adopted, first.Adopted);
    EXPECT_EQ(TreeDigest(dir.path()), before);
}

TEST_F(CardPackerTest, ForeignBookFolderStopsTheFullRunBeforeAnyChange)
{
    book(1);
    book(3);
    // A BOOK folder with no play list is not a book, and the full run refuses to go on.
    folder("BOOK_009");
    file("loose.mp3");
    const QString before = TreeDigest(dir.path());
    try {
        pack(false);
        FAIL() << "no error";
    } catch (const EExtraInfoException& e) {
        EXPECT_EQ(
            e.ExtraInfo,
            QString::fromUtf8("Обнаружена папка BOOK_009, которая не является книгой Zelvor. Продолжение невозможно"));
    }
    // The unchanged digest shows that the check is made before anything is moved or adopted.
    EXPECT_EQ(TreeDigest(dir.path()), before);
}

TEST_F(CardPackerTest, FailedMoveLeavesEveryBookReadable)
{
    book(1);
    book(3);
    const QString before = TreeDigest(dir.path());
    // Book 3's play list cannot be deleted, so moving book 3 to number 2 fails partway.
    Immutable lock(path("BOOK_003.m3u")); // the old playlist cannot be deleted
    if (!lock.ok())
        GTEST_SKIP() << "cannot make a file immutable here (needs root)";
    EXPECT_THROW(pack(true), CardFileError);
    // The copy made under the new number is removed again, so book 3 stays readable where it was.
    EXPECT_EQ(TreeDigest(dir.path()), before);
    EXPECT_TRUE(layout->IsValidBookPlayList(path("BOOK_003.m3u")));
    EXPECT_FALSE(QFileInfo::exists(path("BOOK_002.m3u")));
}

TEST_F(CardPackerTest, FullCardAdoptsNothingAndLeavesNoTemporaryFiles)
{
    for (int n = 1; n <= 999; ++n)
        folder(CardLayout::BookFolderName(n));
    file("BOOK_001.m3u", "#Title=\r\n#Author=\r\n");
    file("loose.mp3");
    // Every BOOK folder but the first lacks its playlist: the full run stops,
    // so only the adoption primitive is tried here.
    CardPacker packer(*layout, prompts, texts);
    // With all 999 numbers taken no book can be made: the result is 0, and the source play list
    // stays.
    EXPECT_EQ(packer.RenumberPlayList(path("BOOK_001.m3u")), 0);
    EXPECT_TRUE(QFileInfo::exists(path("BOOK_001.m3u")));
    // Only BOOK_001.m3u and loose.mp3 remain as files, so no temporary file was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(CardPackerTest, RenumberPlayListAndNameHelpers)
{
    file("list.m3u", "a.mp3\r\n\r\nmissing.mp3\r\n#c\r\n");
    file("a.mp3");
    file("empty.m3u", "missing.mp3\r\n");
    CardPacker packer(*layout, prompts, texts);
    // The blank line and the missing entry are dropped and the comment is kept. The result is 1
    // here, matching the BOOK_001 play list made, and the source list is removed.
    EXPECT_EQ(packer.RenumberPlayList(path("list.m3u")), 1);
    EXPECT_FALSE(QFileInfo::exists(path("list.m3u")));
    EXPECT_EQ(text("BOOK_001.m3u"), crlf({"#Zelvor Autogenerated m3u file", "#Zelvor OEM", "a.mp3", "#c"}));
    // A list with no existing entry produces no book and gives 0, but its source file is still
    // removed.
    EXPECT_EQ(packer.RenumberPlayList(path("empty.m3u")), 0);
    EXPECT_FALSE(QFileInfo::exists(path("empty.m3u")));

    file("7790.m3u");
    file("7790_.M3U");
    // Underscores are added before the extension until the name is free; the existing 7790_.M3U
    // counts despite its case.
    EXPECT_EQ(CardPacker::MakeUniqueFileName(path("7790.m3u")), path("7790__.m3u"));
    EXPECT_EQ(CardPacker::MakeUniqueFileName(path("new.m3u")), path("new.m3u"));
    EXPECT_EQ(CardPacker::StripDrive("X:\\Music\\a.mp3"), QString("Music\\a.mp3"));
    // A drive letter or a \\server\share prefix is cut off together with the separator after it.
    EXPECT_EQ(CardPacker::StripDrive("\\\\server\\share\\Music\\a.mp3"), QString("Music\\a.mp3"));
    EXPECT_EQ(CardPacker::StripDrive("Music\\a.mp3"), QString("Music\\a.mp3"));
}
