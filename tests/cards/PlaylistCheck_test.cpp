// The card playlist check on card folders of the test: which playlists are
// read, in which order, and what counts as a missing file.

#include "cards/CardLayout.h"
#include "cards/PlaylistCheck.h"
#include "common/TestFiles.h"
#include "shared/catalogue/Playlist.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(PlaylistCheck, ReadsM3uBeforeRgkAndNeverLooksOutsideTheCard)
{
    QTemporaryDir dir;
    const QString card = dir.path() + "/card";
    QDir().mkpath(card + "/BOOK_001");
    QDir().mkpath(card + "/BOOK_002/sub");
    WriteFile(dir.path() + "/outside.mp3", "x");
    WriteFile(card + "/BOOK_001/0001.mp3", "x");
    WriteFile(card + "/BOOK_002.rgk", EncodePlayListLines({"#Title=B", "BOOK_002\\gone.mp3"}));
    WriteFile(card + "/BOOK_001.m3u",
              EncodePlayListLines({"#Title=A", "   ", "..\\outside.mp3", ".\\BOOK_001\\0001.mp3", "BOOK_002\\sub"}));
    // A playlist of a book the card is missing the folder of is still read.
    WriteFile(card + "/BOOK_003.M3U", EncodePlayListLines({"BOOK_003/0001.mp3"}));

    const QString a = card + "/BOOK_001.m3u", b = card + "/BOOK_002.rgk", c = card + "/BOOK_003.M3U";
    EXPECT_EQ(CheckFlashPlayLists(CardLayout(card)),
              QStringList({a + ": Empty line #2", a + ": File \"" + card + "/../outside.mp3\" not found ",
                           a + ": File \"" + card + "/BOOK_002/sub\" not found ",
                           c + ": File \"" + card + "/BOOK_003/0001.mp3\" not found ",
                           b + ": File \"" + card + "/BOOK_002/gone.mp3\" not found "}));
    EXPECT_EQ(PlayListReportText({"x", "y"}), "x\r\ny\r\n");
}
