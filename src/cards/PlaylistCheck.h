#pragma once
// The check of a card's book playlists: every book playlist in the card root
// (".m3u" files first, then ".rgk") is read, and each blank line and each
// entry whose file is missing makes one report line, in the order found. The
// check never changes the card.

#include <QString>
#include <QStringList>

class CardLayout;

// The report lines, without line ends:
//   "<playlist>: Empty line #<n>"
//   "<playlist>: File \"<card root>/<entry>\" not found "
// with the playlist's full path, n counted from 1, the entry's "\" shown as
// "/" and the trailing blank kept. Foreign playlists (not named like a book
// playlist) and the folders are not examined. A playlist that cannot be read
// raises CardFileError.
QStringList CheckFlashPlayLists(const CardLayout& layout);

// The report as one text, CR LF after every line.
QString PlayListReportText(const QStringList& lines);
