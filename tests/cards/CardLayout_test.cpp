// The card layout: names, playlists as the player reads them, free numbers,
// sizes on the card, and removing book folders.

#include "Mp3Fixture.h"
#include "cards/CardFiles.h"
#include "cards/CardLayout.h"
#include "shared/base/TextCodecs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A card root with entries made from a compact description: "BOOK_001/"
// makes a folder, "BOOK_001.m3u=text" a file with that text.
class Card
{
public:
    explicit Card(std::initializer_list<const char*> entries)
    {
        for (const char* e : entries)
            add(e);
    }
    void add(const QString& entry)
    {
        if (entry.endsWith('/')) {
            QDir().mkpath(path(entry));
            return;
        }
        const qsizetype eq = entry.indexOf('=');
        WriteBytes(path(entry.left(eq)), eq < 0 ? QByteArray() : entry.mid(eq + 1).toUtf8());
    }
    QString path(const QString& rel) const { return dir.path() + "/" + rel; }
    QString root() const { return dir.path(); }
    QTemporaryDir dir;
};

} // namespace

// Play list names need exactly three digits from 001 to 999 after BOOK_, in any letter case, and
// one of the accepted extensions; a leading folder such as /card/ is ignored. Folder names follow
// the same digit rule with no extension, so BOOK_007x, BOOK_000 and BOOK_+07 are refused.
TEST(CardLayout, BookNamesHaveExactlyThreeDigits)
{
    CardLayout layout("/card");
    struct Case
    {
        const char* name;
        bool playList, folder;
    };
    // The cases refuse four digits, signs, spaces and 000, and extensions such as .wav and .m3u8.
    // Mixed case such as Book_120 is accepted as a folder.
    const Case cases[] = {
        {"book_007.M3U", true, false},  {"BOOK_007.rgk", true, false}, {"/card/BOOK_999.m3u", true, false},
        {"BOOK_000.m3u", false, false}, {"BOOK_7.m3u", false, false},  {"BOOK_ABC.m3u", false, false},
        {"BOOK_0007.m3u", false, false}, {"BOOK_+12.m3u", false, false}, {"BOOK_ 12.m3u", false, false},
        {"BOOK_007.wav", false, false}, {"BOOK_007.m3u8", false, false}, {"BOOK_007", false, true},
        {"Book_120", false, true},      {"BOOK_007x", false, false},   {"BOOK_000", false, false},
        {"BOOK_+07", false, false},     {"/card/BOOK_001", false, true},
    };
    for (const Case& c : cases) {
        // The play list check is made on a layout object because it depends on the configured
        // extension; the folder check is static.
        EXPECT_EQ(layout.IsBookPlayListName(c.name), c.playList) << c.name;
        EXPECT_EQ(CardLayout::IsBookFolderName(c.name), c.folder) << c.name;
    }
    EXPECT_EQ(CardLayout::BookNumberOf("BOOK_042.m3u"), 42);
    // A name whose digits are not exactly three gives 0, not a partial number.
    EXPECT_EQ(CardLayout::BookNumberOf("BOOK_04"), 0);
    // The configured extension counts too, but only with four characters.
    EXPECT_TRUE(CardLayout("/card", ".pls").IsBookPlayListName("BOOK_001.PLS"));
    // With the dot, ".list" has five characters, so it is not accepted even when configured.
    EXPECT_FALSE(CardLayout("/card", ".list").IsBookPlayListName("BOOK_001.list"));

    // The number is padded to three digits, and a root given with a trailing slash (next line)
    // does not produce a double slash.
    EXPECT_EQ(layout.BookFolderPath(12), QString("/card/BOOK_012"));
    EXPECT_EQ(CardLayout("/card/", ".rgk").BookPlayListPath(7), QString("/card/BOOK_007.rgk"));
    // An entry uses a backslash and a four-digit file number, and keeps the extension exactly as
    // passed, so ".MP3" stays upper case.
    EXPECT_EQ(CardLayout::BookEntry("BOOK_012", 1, ".MP3"), QString("BOOK_012\\0001.MP3"));
}

TEST(CardLayout, PlayListGoldenBytesWithCyrillicTags)
{
    BookTagValues book;
    book.Title = QString::fromUtf8("Война и мир");
    book.Author = QString::fromUtf8("Толстой");
    book.Publish_date = "1869";
    book.File_num = 2;
    book.Total_size_KB = 100;
    book.Total_length_SEC = 60;
    book.GUID = "{11111111-2222-3333-4444-555555555555}";
    // An empty Announcer produces no line in the golden bytes, while the empty GUID in the next
    // test is still written as "#GUID=".
    book.Announcer = "";
    const QByteArray bytes =
        EncodeBookPlayList(BookTagsOf(book), {"BOOK_012\\0001.mp3", "BOOK_012\\0002.mp3"});

    // Lines end in CR LF: the tags come first, then the marker line, then one line per entry in
    // the order given.
    const QByteArray golden = QByteArray("#Title=") + QByteArray::fromHex("82aea9ada020a820aca8e0") + "\r\n" +
                              "#Author=" + QByteArray::fromHex("92aeabe1e2aea9") + "\r\n" +
                              "#Publish_date=1869\r\n"
                              "#File_num=2\r\n"
                              "#Total_size_KB=100\r\n"
                              "#Total_length_SEC=60\r\n"
                              "#GUID={11111111-2222-3333-4444-555555555555}\r\n"
                              "#Zelvor OEM\r\n"
                              "BOOK_012\\0001.mp3\r\n"
                              "BOOK_012\\0002.mp3\r\n";
    // Both sides are compared as space-separated hex, so a failure shows exactly which byte
    // differs.
    EXPECT_EQ(bytes.toHex(' ').toStdString(), golden.toHex(' ').toStdString());
}

TEST(CardLayout, TagValuesStayOnTheirLineAndTitleAndAuthorAreAlwaysWritten)
{
    BookTagValues book; // no title, no author, no GUID
    // Each CR and each LF becomes a space, so "\r\n" gives two spaces and "one\r\ntwo\nthree"
    // gives "one  two three".
    book.Subject = "one\r\ntwo\nthree";
    // Characters that the play list encoding cannot hold, here é and €, each become '?'.
    book.Publisher = QString::fromUtf8("Pokémon €");
    const QByteArray bytes = EncodeBookPlayList(BookTagsOf(book), {});
    // Title and Author come first even when unset; the numeric tags default to 0, and the marker
    // line closes the tag block.
    EXPECT_EQ(bytes, QByteArray("#Title=\r\n#Author=\r\n#Subject=one  two three\r\n#Publisher=Pok?mon ?\r\n"
                                "#File_num=0\r\n#Total_size_KB=0\r\n#Total_length_SEC=0\r\n#GUID=\r\n"
                                "#Zelvor OEM\r\n"));
    // A tag list of another shape (the catalogue row's order) gets them too.
    EXPECT_EQ(BookTagText({{"GUID", "{X}"}, {"Subtitle", ""}}), QString("#Title=\r\n#Author=\r\n#GUID={X}\r\n"));
}

TEST(CardLayout, LoadPlayListReadsTheFileByThePlaylistRules)
{
    // The rules themselves are the playlist unit's; here the file is read
    // through them, and a missing one is a card file error.
    QTemporaryDir dir;
    const QString path = dir.filePath("p.m3u");
    const QString cyr = QString::fromUtf8("Война");
    // The title is written in CP866 with CR LF line ends, so reading it back shows that the bytes
    // are decoded into Unicode.
    WriteBytes(path, "#Title=" + EncodeCP866(cyr) + "\r\nBOOK_001\\0001.mp3\r\n#Zelvor OEM\r\n");
    // The lines come back in file order without their line ends, and comment lines such as the
    // marker are kept.
    EXPECT_EQ(CardLayout::LoadPlayList(path), QStringList({"#Title=" + cyr, "BOOK_001\\0001.mp3", "#Zelvor OEM"}));
    EXPECT_THROW(CardLayout::LoadPlayList(dir.filePath("missing.m3u")), CardFileError);
}

TEST(CardLayout, ValidAndGeneratedPlayLists)
{
    // The cases are: BOOK_005 has a mixed-case folder, a lower-case .RGK play list, CR LF lines
    // and no final newline; BOOK_006 uses the extension configured at the next line.
    Card card({"BOOK_001/", "BOOK_001.m3u=#Title=T\n#Author=A\n", // valid
               "BOOK_002/", "BOOK_002.m3u=#Title=T\n",            // no author
               "BOOK_003.m3u=#Title=T\n#Author=A\n",              // no folder
               "BOOK_004.m3u=#Zelvor Autogenerated m3u file\n",   // generated, no folder needed
               "Book_005/", "book_005.RGK=#Author=A\r\n#Title=T", // case and the last extension
               "BOOK_006/", "BOOK_006.pls=#Title=T\n#Author=A\n"}); // configured extension
    CardLayout layout(card.root(), ".pls");
    EXPECT_TRUE(layout.IsValidBookPlayList(card.path("BOOK_001.m3u")));
    EXPECT_FALSE(layout.IsValidBookPlayList(card.path("BOOK_002.m3u")));
    EXPECT_FALSE(layout.IsValidBookPlayList(card.path("BOOK_003.m3u")));
    EXPECT_TRUE(layout.IsGeneratedPlayList(card.path("BOOK_004.m3u")));
    EXPECT_FALSE(layout.IsGeneratedPlayList(card.path("BOOK_001.m3u")));

    // Book 4 has only a generated play list, which is not a valid book. Book 5 is valid although
    // its folder and play list are spelled Book_005 and book_005.RGK, so the lookup from BOOK_005
    // ignores case.
    const bool valid[] = {true, false, false, false, true, true};
    // ValidBookPlayListExists takes the folder path and looks for the play list beside it, not
    // inside it.
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(layout.ValidBookPlayListExists(layout.BookFolderPath(n)), valid[n - 1]) << n;
    EXPECT_TRUE(layout.GeneratedPlayListExists(layout.BookFolderPath(4)));
    EXPECT_FALSE(layout.GeneratedPlayListExists(layout.BookFolderPath(1)));

    // The static search knows only the fixed extensions. It finds .RGK in any case and accepts a
    // folder path with a trailing slash.
    EXPECT_EQ(CardLayout::FindBookPlayList(card.path("Book_005/")), card.path("book_005.RGK"));
    // .pls is known only to a layout that has it configured, so the static search comes back
    // empty.
    EXPECT_TRUE(CardLayout::FindBookPlayList(card.path("BOOK_006")).isEmpty());
    EXPECT_EQ(layout.FindConfiguredPlayList(card.path("BOOK_006")), card.path("BOOK_006.pls"));
    card.add("BOOK_001/Book.Preview");
    EXPECT_EQ(CardLayout::FindBookPreview(card.path("BOOK_001")), card.path("BOOK_001/Book.Preview"));
}

TEST(CardLayout, FreeNumbersCountEveryFolderAndPlayListAsTaken)
{
    struct Case
    {
        const char* name;
        QStringList entries;
        int free;
    };
    // Every BOOK folder counts as taken, with or without a play list, and so does every book play
    // list without a folder. Worked cases: a bare BOOK_002 folder makes the answer 4; BOOK_001.m3u
    // and BOOK_002.RGK without folders make it 3 (.m3u8 is not a book play list); lower-case
    // book_001 and Book_002.M3U take 1 and 2.
    const Case cases[] = {
        {"empty card", {}, 1},
        {"gap with a bare folder", {"BOOK_001/", "BOOK_001.m3u=#Title=\n#Author=\n", "BOOK_002/",
                                    "BOOK_003/", "BOOK_003.m3u=#Title=\n#Author=\n"}, 4},
        {"gap", {"BOOK_001/", "BOOK_003/"}, 2},
        {"playlist without folder", {"BOOK_001.m3u=x", "BOOK_002.RGK=", "BOOK_003.m3u8="}, 3},
        {"foreign folders", {"Music/", "BOOK_7/", "BOOK_0001/", ".Trash-1000/", "BOOK_000/", "book_001.txt="}, 1},
        {"lower case", {"book_001/", "Book_002.M3U=", "BOOK_004/"}, 3},
    };
    for (const Case& c : cases) {
        // Each case gets a new Card, so a new temporary root, and entries from one case never
        // reach the next.
        Card card({});
        for (const QString& e : c.entries)
            card.add(e);
        CardLayout layout(card.root());
        EXPECT_EQ(layout.FindFreeBookNumber(), c.free) << c.name;
    }

    Card full({});
    for (int n = 1; n <= 999; ++n)
        QDir().mkdir(full.path(CardLayout::BookFolderName(n)));
    // When all 999 numbers are taken the result is 0, which is never a valid book number.
    EXPECT_EQ(CardLayout(full.root()).FindFreeBookNumber(), 0);
}

TEST(CardLayout, SizeOnCardAndDisplayForms)
{
    // A file takes whole clusters: 1 byte on a 32768-byte cluster is 32768, and a cluster size of
    // 0 means no rounding.
    EXPECT_EQ(SizeOnCard(1, 32768), 32768);
    EXPECT_EQ(SizeOnCard(32768, 32768), 32768);
    EXPECT_EQ(SizeOnCard(1, 0), 1);
    // 5 000 000 000 / 4096 = 1220703.125, rounded up to 1220704 clusters = 5 000 003 584 bytes,
    // well above the 32-bit range.
    EXPECT_EQ(SizeOnCard(5'000'000'000LL, 4096), 5'000'003'584LL);
    // Three files of 1, 1 and 40000 bytes with 500 characters of tags.
    const qint64 files = SizeOnCard(1, 32768) * 2 + SizeOnCard(40000, 32768);
    // The files take 32768 + 32768 + 65536 = 131072 bytes. The book comes out at 196608, six
    // clusters, so 65536 more is added for the play list and the rest.
    EXPECT_EQ(BookSizeOnCard(files, 3, 500, 32768), 196608);
    // Without clusters, the play list is counted as 500 tag characters plus 57 bytes of entries:
    // 19 per file, the 17 characters of BOOK_012\0001.mp3 plus CR LF.
    EXPECT_EQ(BookSizeOnCard(40002, 3, 500, 0), 40002 + 57 + 500);

    // Thousands are separated by a non-breaking space (U+00A0), and ParseSize accepts that same
    // form back.
    const QString nb(QChar(0x00A0));
    EXPECT_EQ(FormatCardSize(1234567), "1" + nb + "234" + nb + "567");
    EXPECT_EQ(FormatCardSize(999), QString("999"));
    EXPECT_EQ(FormatCardSize(0), QString("0"));
    EXPECT_EQ(ParseSize("1" + nb + "234" + nb + "567"), 1234567);
    // 3725 s = 1 h 2 min 5 s. Hours are not wrapped at 24 and may have more than two digits, as
    // 100:00:59 shows.
    EXPECT_EQ(FormatCardDuration(3725), QString("1:02:05"));
    EXPECT_EQ(FormatCardDuration(0), QString("0:00:00"));
    EXPECT_EQ(FormatCardDuration(100 * 3600 + 59), QString("100:00:59"));
    EXPECT_EQ(ParseDuration("100:00:59"), 100 * 3600 + 59);
    EXPECT_EQ(ParseDuration("1:02:05"), 3725);
}

// Sizes and durations come from playlists and lists anyone may have edited:
// a number that does not fit is refused (read as missing), never wrapped.
TEST(CardLayout, OutOfRangeSizesAndDurationsAreRefused)
{
    // The same tag text feeds both fields, so one case checks the size limit and the duration
    // limit together.
    struct SizeCase {
        const char* tag;
        qint64 bytes;   // #Total_size_KB in bytes
        qint64 seconds; // the same text as #Total_length_SEC
    };
    // (2^53 − 1) × 1024 = 9223372036854774784 still fits in qint64, but 2^53 × 1024 = 2^63 does
    // not, so the size is 0 while the seconds keep the value. Twenty digits overflow qint64 for
    // both fields. Negative and non-numeric text give 0, and surrounding spaces are trimmed.
    const SizeCase sizes[] = {
        {"10", 10240, 10},
        {" 7 ", 7168, 7},
        {"9007199254740991", 9007199254740991LL * 1024, 9007199254740991LL}, // the largest size that fits
        {"9007199254740992", 0, 9007199254740992LL},
        {"9999999999999999", 0, 9999999999999999LL},
        {"99999999999999999999", 0, 0},
        {"-5", 0, 0},
        {"x", 0, 0},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.tag);
        // The folder needs a file in it so that the card holds a book to list. The play list
        // written next carries the tag under test.
        Card card({"BOOK_001/0001.mp3=x"});
        WriteBytes(card.path("BOOK_001.m3u"),
                   QByteArray("#Title=T\r\n#Author=A\r\n#Total_size_KB=") + c.tag + "\r\n#Total_length_SEC=" + c.tag);
        const QList<CardBookEntry> books = CardLayout(card.root()).ListCardBooks();
        // ASSERT rather than EXPECT, so books[0] is never read from an empty list.
        ASSERT_EQ(books.size(), 1);
        EXPECT_EQ(books[0].SizeBytes, c.bytes);
        EXPECT_EQ(books[0].Seconds, c.seconds);
    }

    struct DurationCase {
        const char* text;
        int seconds;
    };
    // 596523 × 3600 + 14 × 60 + 7 = 2147483647, the int maximum; one second more is refused.
    // Larger hours overflow even 64 bits (3074457345618258603 × 3 alone exceeds qint64), and the
    // seconds field is checked the same way.
    const DurationCase durations[] = {
        {"1:02:05", 3725},
        {"596523:14:07", std::numeric_limits<int>::max()},
        {"596523:14:08", 0},
        {"9999999:00:00", 0},
        {"3074457345618258603:00:00", 0},
        {"0:00:9223372036854775807", 0},
        {"-1:00:00", 0},
    };
    for (const DurationCase& c : durations)
        EXPECT_EQ(ParseDuration(c.text), c.seconds) << c.text;
}

TEST(CardLayout, DeleteFolderRemovesReadOnlyTreesButNeverFollowsLinks)
{
    Card card({"BOOK_001/0001.mp3=a", "BOOK_001/sub/deep/x=b", "BOOK_001/.hidden=c", "Outside/keep.mp3=d"});
    // Read-only files and a read-only subfolder, which cannot be emptied until its permissions
    // change, must not stop the delete.
    QFile::setPermissions(card.path("BOOK_001/0001.mp3"), QFile::ReadOwner);
    QFile::setPermissions(card.path("BOOK_001/sub/deep"), QFile::ReadOwner | QFile::ExeOwner);
    // The link inside the book points at a folder outside it. Deleting the book must remove the
    // link itself and leave the target's contents alone.
    QFile::link(card.path("Outside"), card.path("BOOK_001/link"));

    CardLayout::SetFileAttributesTree(card.path("BOOK_001"), "*.mp3", false, FatAttr::ReadOnly | FatAttr::Hidden);
    // Only the *.mp3 file reads back as ReadOnly; the dot-named file reads back as Hidden only.
    EXPECT_EQ(ReadFileAttributes(card.path("BOOK_001/0001.mp3")), FatAttr::ReadOnly);
    EXPECT_EQ(ReadFileAttributes(card.path("BOOK_001/.hidden")), FatAttr::Hidden);

    // A folder path with a trailing slash is accepted.
    EXPECT_TRUE(CardLayout::DeleteFolder(card.path("BOOK_001/")));
    EXPECT_FALSE(QFileInfo::exists(card.path("BOOK_001")));
    EXPECT_TRUE(QFileInfo::exists(card.path("Outside/keep.mp3")));
}

TEST(CardLayout, DeleteFolderStopsAtTheFirstFailure)
{
    Card card({"BOOK_001/a=1", "BOOK_001/b=2", "BOOK_001/c=3"});
    // A file that cannot go: immutable (needs the capability and a file
    // system that has the flag).
    const QByteArray locked = QFile::encodeName(card.path("BOOK_001/b"));
    const int fd = ::open(locked.constData(), O_RDONLY);
    int flags = 0;
    // If the file system has no flags, or the file cannot be opened, the test is skipped and not
    // failed.
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        if (fd >= 0)
            ::close(fd);
        GTEST_SKIP() << "no file flags here";
    }
    // Setting FS_IMMUTABLE_FL needs the right capability, so failure here also means a skip.
    int immutable = flags | FS_IMMUTABLE_FL;
    const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0;
    if (!set) {
        ::close(fd);
        GTEST_SKIP() << "cannot make a file immutable here (needs root)";
    }
    // The flags are restored and the descriptor closed before any check, so the temporary folder
    // can still be removed when an EXPECT fails.
    const bool result = CardLayout::DeleteFolder(card.path("BOOK_001"));
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_FALSE(result);
    // Given the entries a, b, c, removing a and keeping c shows the files are taken in name order
    // and the delete stops at b.
    EXPECT_FALSE(QFileInfo::exists(card.path("BOOK_001/a")));
    EXPECT_TRUE(QFileInfo::exists(card.path("BOOK_001/b")));
    EXPECT_TRUE(QFileInfo::exists(card.path("BOOK_001/c"))); // stopped before it
}

TEST(CardLayout, CaseInsensitiveLookUpsAndShortNames)
{
    Card card({"Music/CD1/Track.MP3=x", "music.txt=y"});
    // Backslashes count as separators, case is ignored at each level, and the result is the
    // spelling that exists on disk.
    EXPECT_EQ(ResolveNoCase(card.root(), "music\\cd1\\track.mp3"), card.path("Music/CD1/Track.MP3"));
    EXPECT_EQ(ResolveNoCase(card.root(), "Music/CD1/Track.MP3"), card.path("Music/CD1/Track.MP3"));
    EXPECT_TRUE(ResolveNoCase(card.root(), "Music/CD2/Track.MP3").isEmpty());
    // "*.*" matches the folder Music, whose name has no dot, as well as music.txt, and both
    // folders and files are returned.
    EXPECT_EQ(ListFolderNoCase(card.root(), "*.*", EntryKind::Both), QStringList({"Music", "music.txt"}));

    // Without FAT short names the long names are the entries.
    EXPECT_EQ(ShortRelativePath(card.root(), "Music/CD1/Track.MP3"), QString("Music\\CD1\\Track.MP3"));
}

TEST(CardLayout, CardListAndDeletingABook)
{
    // BOOK_003 has only a generated play list; BOOK_004's play list has no Title line; notes.m3u
    // does not have a book name.
    Card card({"BOOK_001/0001.mp3=x", "BOOK_002/0001.mp3=y", "BOOK_003.m3u=#Zelvor Autogenerated m3u file\nMusic\\a.mp3",
               "BOOK_004/", "BOOK_004.m3u=#Author=A\n", "notes.m3u=#Title=x\n#Author=y\n"});
    // The play list is written through EncodePlayListLines, so the Cyrillic title is stored in the
    // card encoding.
    WriteBytes(card.path("BOOK_001.m3u"), EncodePlayListLines({"#Title=" + QString::fromUtf8("Книга"), "#Author=A",
                                                               "#Total_size_KB=10", "#Total_length_SEC=3725",
                                                               "#Zelvor OEM"}));
    WriteBytes(card.path("BOOK_002.rgk"), "#Author=B\r\n#Title=\r\n#Total_length_SEC=60\r\n");
    CardLayout layout(card.root());
    const QList<CardBookEntry> books = layout.ListCardBooks();
    // BOOK_004 is left out because it has no Title line, while BOOK_002's empty "#Title=" still
    // counts.
    ASSERT_EQ(books.size(), 3);
    // The caption is the folder name followed by the title in parentheses. An empty title leaves
    // just the folder name, as for BOOK_002.
    EXPECT_EQ(books[0].Caption, QString::fromUtf8("BOOK_001(Книга)"));
    // #Total_size_KB=10 becomes 10240 bytes; a play list with no size tag gives 0.
    EXPECT_EQ(books[0].SizeBytes, 10240);
    EXPECT_EQ(books[0].Seconds, 3725);
    EXPECT_EQ(books[1].Caption, QString("BOOK_002"));
    EXPECT_EQ(books[1].SizeBytes, 0);
    EXPECT_EQ(books[1].Seconds, 60);
    // The generated book is listed with the path of its play list.
    EXPECT_EQ(books[2].PlayList, card.path("BOOK_003.m3u"));

    // A book can be named either by its folder name or by its full caption.
    layout.DeleteCardBook("BOOK_002");
    layout.DeleteCardBook(QString::fromUtf8("BOOK_001(Книга)"));
    // Both the folders and the play lists of books 1 and 2 are gone, including the .rgk; BOOK_004
    // is left alone.
    EXPECT_EQ(ListFolderNoCase(card.root(), "BOOK_00?*", EntryKind::Both),
              QStringList({"BOOK_003.m3u", "BOOK_004", "BOOK_004.m3u"}));
}
