// Playlist lines, their code pages and the one rule for the relative paths
// that playlists, file lists and XML book lists name.

#include "shared/base/Exceptions.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/Playlist.h"
#include "shared/catalogue/XmlBookList.h"

#include <gtest/gtest.h>

TEST(Playlist, DecodesByMarkerOrByteOrderMarkAndSplitsLikeTheCardRoutines)
{
    const QString cyr = QString::fromUtf8("Война");
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"marker last", "#Title=" + EncodeCP866(cyr) + "\r\nx\r\n#Zelvor OEM", {"#Title=" + cyr, "x", "#Zelvor OEM"}},
        {"marker first", "#Zelvor OEM\n#Title=" + EncodeCP866(cyr) + "\n", {"#Zelvor OEM", "#Title=" + cyr}},
        {"ansi",
         "#Title=" + EncodeCP1251(cyr) + "\r\n\r\nBOOK_001\\0001.mp3",
         {"#Title=" + cyr, "", "BOOK_001\\0001.mp3"}},
        {"utf-8", "#Title=" + cyr.toUtf8() + "\r", {"#Title=" + cyr}},
        {"utf-16", EncodeUtf16LE("#Title=" + cyr + "\r\na", true), {"#Title=" + cyr, "a"}},
        // A byte-order mark wins over a marker inside the text.
        {"utf-8 bom and marker", "\xEF\xBB\xBF#Zelvor OEM\r\n" + cyr.toUtf8(), {"#Zelvor OEM", cyr}},
        // The last line break makes no line; an empty line before it stays.
        {"final empty line", "a\r\n\r\n", {"a", ""}},
        {"mixed breaks", "a\rb\nc\r\n\nd", {"a", "b", "c", "", "d"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodePlayListLines(c.bytes), c.lines) << c.name;
}

TEST(Playlist, TheMarkerLineMakesATextWithoutByteOrderMarkOemAndNothingElse)
{
    const QString playlist = OemPlayListMarker + QString::fromUtf8("\r\nКнига.mp3\r\n");
    EXPECT_EQ(DecodePlayListText(EncodeCP866(playlist)), playlist);
    EXPECT_EQ(DecodePlayListText(EncodeUtf16LE(playlist, true)), playlist);
    EXPECT_EQ(DecodePlayListText(EncodeCP1251(QString::fromUtf8("Книга.mp3"))), QString::fromUtf8("Книга.mp3"));
}

TEST(Playlist, EncodesAsCp866WithCrLfAndReadsBack)
{
    const QStringList lines = {"#Title=" + QString::fromUtf8("Ёлка €"), OemPlayListMarker, "BOOK_001\\0001.mp3"};
    const QByteArray bytes = EncodePlayListLines(lines);
    EXPECT_EQ(bytes,
              "#Title=" + EncodeCP866(QString::fromUtf8("Ёлка ")) + "?\r\n#Zelvor OEM\r\nBOOK_001\\0001.mp3\r\n");
    EXPECT_EQ(DecodePlayListLines(bytes),
              QStringList({"#Title=" + QString::fromUtf8("Ёлка ?"), OemPlayListMarker, "BOOK_001\\0001.mp3"}));
}

TEST(Playlist, EntriesAreTheLinesThatAreNeitherTagsNorBlank)
{
    for (const char* entry : {"BOOK_001\\0001.mp3", "a", " x "})
        EXPECT_TRUE(IsPlayListEntry(entry)) << entry;
    for (const char* other : {"", "   ", "\t", "#Title=x", "#", "#Zelvor OEM"})
        EXPECT_FALSE(IsPlayListEntry(other)) << other;
}

// The one table for every place that takes a relative path from outside:
// card and storage playlists, FileList lines, and the "path" of XML lists
// (through BookFolderOfListEntry, which must refuse what the rule refuses).
TEST(Playlist, SafeRelativePaths)
{
    struct Case {
        QString path;
        bool safe;
    };
    const QChar nul(u'\0');
    const Case cases[] = {
        // What real playlists and lists hold.
        {"BOOK_001\\0001.mp3", true},
        {"BOOK_001\\0001.MP3", true},
        {"12/0001.mp3", true},
        {"12\\book.preview", true},
        {"BOOK_001", true},
        {"1", true},
        {"sub\\BOOK_2", true},
        {"sub/BOOK_2", true},
        {"sub\\BOOK_2\\", true},
        {"BOOK_001\\\\0001.mp3", true},
        {"a..b", true},
        {"a..b.mp3", true},
        {"a.mp3", true},
        {".hidden.mp3", true},
        {"..a\\b..", true},
        {".\\BOOK_001\\0001.mp3", true},
        {"./a.mp3", true},
        {"BOOK_001\\.\\0001.mp3", true},
        {QString::fromUtf8("Толстой\\Война и мир\\01 - Том 1.mp3"), true},
        // Absolute, a share, a drive.
        {"/etc/passwd", false},
        {"/etc", false},
        {"\\a.mp3", false},
        {"\\\\server\\share\\a.mp3", false},
        {"\\\\srv\\share", false},
        {"//srv/share", false},
        {"C:\\a.mp3", false},
        {"C:\\books", false},
        {"c:books", false},
        {"d:a.mp3", false},
        {"1:a.mp3", false},
        {"BOOK_001\\0001.mp3:stream", false},
        // Parts that name the folder itself or its parent.
        {"..", false},
        {"../x", false},
        {"..\\a.mp3", false},
        {"x/../../a.mp3", false},
        {"x\\..\\..\\etc", false},
        {"BOOK_001\\..\\..\\a.mp3", false},
        {"BOOK_001\\..", false},
        {"...", false},
        {". .\\x", false},
        {".. \\etc", false},
        {"x\\ ..\\y", false},
        {" /etc/passwd", false},
        // Nothing, blanks, control characters.
        {"", false},
        {"   ", false},
        {".", false},
        {".\\", false},
        {"./.", false},
        {QString("BOOK_001") + nul + "\\..\\..\\x", false},
        {QString("a") + nul, false},
        {"a\tb.mp3", false},
        {"a\nb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(IsSafeRelativePath(c.path), c.safe);
        if (c.safe)
            EXPECT_NO_THROW(BookFolderOfListEntry("/tmp/x/list.xml", c.path));
        else
            EXPECT_THROW(BookFolderOfListEntry("/tmp/x/list.xml", c.path), EExtraInfoException);
    }
}

// The marker line makes a text without BOM OEM, and nothing else.
TEST(Playlist, MarkerLineMakesTheTextOem)
{
    const QString playlist = OemPlayListMarker + QString::fromUtf8("\r\nКнига.mp3\r\n");
    EXPECT_EQ(DecodePlayListText(EncodeCP866(playlist)), playlist);
    EXPECT_EQ(DecodePlayListText(EncodeUtf16LE(playlist, true)), playlist);
    EXPECT_EQ(DecodePlayListText(EncodeCP1251(QString::fromUtf8("Книга.mp3"))), QString::fromUtf8("Книга.mp3"));
}
