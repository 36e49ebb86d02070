#pragma once
// A book measured for the card: its audio files, their size on the card, the
// total duration and a few tags. The bucket, the recorder, the in-process
// recording, the bucket export and the import program all measure books
// through BuildMP3Info.

#include <QList>
#include <QString>
#include <QStringList>

class LocalizedTexts;

struct Mp3FileEntry {
    QString Path;                   // full path
    bool InRecordingFormat = false; // already MPEG audio at 48 kbit/s, 22050 Hz, mono
};

struct TMP3FilesInfo {
    qint64 TotalSize = 0;    // bytes on the card
    qint64 TotalSeconds = 0; // whole seconds
    QString Title, Announcer, PublishDate, Annotation, GUID;
    // The book's audio files in playing order (BookFilesInPlayingOrder),
    // each path once.
    QList<Mp3FileEntry> Files;

    QStringList FilePaths() const;
    // Replaces Files by Paths (sorted by path without regard to case, each
    // once), for a KeepFiles measure of files that have no playing order.
    void SetFilePaths(const QStringList& paths);
};

// The audio files of the book in Folder in playing order, as full paths, each
// once: the entries of PlayList, or of the folder's own playlist ("<folder>.m3u"
// or ".rgk" beside it), in their order; without a playlist every *.mp3 and
// *.gkf file under the folder, sorted by path without regard to case. The
// card gets them in this order (0001, 0002, ...), and the measure counts
// them in it. Playlist entries are relative to the folder's parent (the
// storage); absolute entries and entries with ".." are refused. Raises
// EExtraInfoException("BuildMP3Info", text) for a bad entry or a folder
// without audio.
QStringList BookFilesInPlayingOrder(const LocalizedTexts& texts, const QString& Folder,
                                    const QString& PlayList = QString());

// Measures the book in Folder into Info. Unless KeepFiles (which measures
// the Files already in Info), the files are BookFilesInPlayingOrder's, and
// the playlist's "#GUID=", "#Title=", "#Announcer=" and "#Publish_date="
// lines fill the tags. Sizes are rounded up to clusters when ClusterSize is 1 or
// more. Raises EExtraInfoException("BuildMP3Info", text) for a bad entry, a
// folder without audio, or a damaged file (no duration), and ZelvorError for
// an empty file.
void BuildMP3Info(const LocalizedTexts& texts, TMP3FilesInfo& Info, const QString& Folder, const QString& PlayList,
                  bool KeepFiles, qint64 ClusterSize);
