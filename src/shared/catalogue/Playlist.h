#pragma once
// Book playlists as the card player, the recorders, the storages and the
// export queue exchange them, and the one rule for the relative paths that
// playlists, file lists and XML book lists name.
//
// A playlist is lines of text. Lines that begin with "#" are tags
// ("#Name=value") or markers; every other line that holds more than blanks
// is an entry, a path relative to the card root or the storage, written with
// "\" as on Windows. Playlists come from Windows machines, from the player's
// own tools and from this system; the one this system writes is CP866 with the
// marker line, CR LF after every line.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Says that the playlist is CP866 text. Readers look for it anywhere in the
// file, so a marker that a foreign tool moved to the end still counts.
inline const QString OemPlayListMarker = QStringLiteral("#Zelvor OEM");

// The text of a playlist file: Unicode when it starts with a byte-order mark;
// CP866 when it holds the marker; otherwise CP1251, or UTF-8 when the bytes
// are UTF-8 as DecodeText tells it (playlists saved by today's editors).
QString DecodePlayListText(const QByteArray& bytes);

// The lines of a text: a line ends at CR LF, LF or CR, and a line break at
// the very end makes no empty last line (so "a\r\n" is one line, "a\r\n\r\n"
// two).
QStringList SplitPlayListLines(const QString& text);

// The lines of a playlist file's bytes: DecodePlayListText, then
// SplitPlayListLines.
QStringList DecodePlayListLines(const QByteArray& bytes);

// Lines as this system writes a playlist: CP866, CR LF after every line;
// characters that CP866 lacks become "?".
QByteArray EncodePlayListLines(const QStringList& lines);

// True for a line that names a file: not a "#" line and not blank.
bool IsPlayListEntry(const QString& line);

// True when Path names something below its base folder and nothing else: a
// playlist entry, a FileList line, the "path" of an XML book list. Both "\"
// and "/" separate parts; empty and "." parts stay in the same folder (foreign
// playlists write ".\a.mp3"). Refused: a path that names no part below the
// base ("", ".", blanks); a leading separator, blanks before it or not (root,
// UNC share); any ":" (a drive, "C:x" included, or a stream: FAT names never
// hold one); control characters, NUL included (a C call would cut the path
// there); a part of two or more dots and nothing but blanks besides ("..",
// "...", ".. "), which Windows reads as the parent.
bool IsSafeRelativePath(const QString& path);
