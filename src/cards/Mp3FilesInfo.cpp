/*
 * Finds a book's files and measures them. bookFiles takes the playlist's entries in order, each
 * checked to be an MP3 or GKF file inside the storage. Without a playlist it takes every such file
 * under the folder, sorted without regard to case. BuildMP3Info then adds up sizes and whole
 * seconds, marks files already in the recording format, and fills title, announcer, date and
 * annotation from playlist tags, then from the first ID3 tags that have them.
 */
#include "cards/Mp3FilesInfo.h"

#include "cards/CardFiles.h"
#include "cards/CardLayout.h"
#include "cards/Mp3Info.h"
#include "shared/base/Exceptions.h"
#include "shared/base/GuidUtils.h"
#include "shared/catalogue/Playlist.h"
#include "shared/lang/MessageText.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace
{

// The operation name carried by every EExtraInfoException raised here.
const QString Context = QStringLiteral("BuildMP3Info");

QString notMp3Reference(const LocalizedTexts& texts, const QString& playList, const QString& entry)
{
    return MessageText(texts, QStringLiteral("NotMP3ReferenceText"),
                       QString::fromUtf8("Плейлист %s ссылается на файл, который не является MP3: %s"),
                       {playList, entry});
}

QString notExistsReference(const LocalizedTexts& texts, const QString& playList, const QString& entry)
{
    return MessageText(texts, QStringLiteral("NotExistsFileReferenceText"),
                       QString::fromUtf8("Плейлист %s ссылается на несуществующий файл: %s"), {playList, entry});
}

QString fileCorrupt(const LocalizedTexts& texts, const QString& path)
{
    return MessageText(texts, QStringLiteral("FileCorrupt"), QString::fromUtf8("Файл %s повреждён"), {path});
}

// Sorted without regard to case, each path once: of paths that differ only
// in case (the same file on a card) the first given stays.
QStringList sortedUnique(QStringList paths)
{
    // Stable, so paths equal but for case keep their given order and the loop below keeps the
    // first: "B.mp3", "a.mp3", "A.mp3" sorts to "a.mp3", "A.mp3", "B.mp3" and leaves "a.mp3",
    // "B.mp3".
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QStringList out;
    for (const QString& p : paths)
        if (out.isEmpty() || QString::compare(out.last(), p, Qt::CaseInsensitive) != 0)
            out.append(p);
    return out;
}

QString fileExt(const QString& name)
{
    // Either slash separates folders, and a dot counts only after the last of them: "a/b.MP3"
    // gives ".MP3", "v1.0/track" gives nothing, and with no slash or no dot the -1 of lastIndexOf
    // still compares right.
    const qsizetype slash = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > slash ? name.mid(dot) : QString();
}

// Each path once, without regard to case, in the given order: a playlist
// that names a file twice plays it once on the card.
QStringList uniqueInOrder(const QStringList& paths)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& p : paths)
        if (!seen.contains(p.toCaseFolded())) {
            seen.insert(p.toCaseFolded());
            out.append(p);
        }
    return out;
}

void readTagLine(TMP3FilesInfo& info, const QString& raw)
{
    // A later tag line of the same kind overwrites an earlier one; the prefix lengths cut just
    // after each '='.
    if (raw.startsWith(QLatin1String("#GUID="))) {
        // The GUID names the book in the catalogue and the statistics;
        // a text that only looks like one would match the wrong book or,
        // read leniently, the null GUID of the default reader.
        const std::optional<QUuid> guid = TryParseGuid(raw.mid(6));
        info.GUID = guid ? GuidToString(*guid) : QString();
    } else if (raw.startsWith(QLatin1String("#Title=")))
        info.Title = raw.mid(7);
    else if (raw.startsWith(QLatin1String("#Announcer=")))
        info.Announcer = raw.mid(11);
    else if (raw.startsWith(QLatin1String("#Publish_date=")))
        info.PublishDate = raw.mid(14);
}

// The tags are read into Info when given (the measure wants them, the
// recording only the files).
QStringList filesOfPlayList(const LocalizedTexts& texts, TMP3FilesInfo* info, const QString& folder,
                            const QString& playList)
{
    const QString storage = QFileInfo(folder).absolutePath(); // the parent of the book folder
    QStringList files;
    for (const QString& raw : CardLayout::LoadPlayList(playList)) {
        // Tags are read from every line before the entry test, so tag lines need not be entries.
        if (info)
            readTagLine(*info, raw);
        if (!IsPlayListEntry(raw))
            continue;
        // Lowercased so ".MP3" and ".GKF" pass too.
        const QString ext = fileExt(raw).toLower();
        if (ext != QLatin1String(".mp3") && ext != QLatin1String(".gkf"))
            throw EExtraInfoException(Context, notMp3Reference(texts, playList, raw));
        // An entry must stay inside the storage: the recorder copies what it
        // names onto a reader's card. Outside it there is no file of the book.
        if (!IsSafeRelativePath(raw))
            throw EExtraInfoException(Context, notExistsReference(texts, playList, raw));
        const QString path = ResolveNoCase(storage, raw);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            throw EExtraInfoException(Context, notExistsReference(texts, playList, raw));
        files.append(path);
    }
    // Duplicates are dropped only after every entry has passed the checks, so a bad second mention
    // still raises.
    return uniqueInOrder(files);
}

QStringList bookFiles(const LocalizedTexts& texts, const QString& Folder, const QString& PlayList, TMP3FilesInfo* info)
{
    QString folder = Folder;
    // Trailing slashes are cut so that QFileInfo sees the book folder as the last name and
    // absolutePath gives its parent; size > 1 keeps a lone "/".
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        folder.chop(1);
    const QString playList = PlayList.isEmpty() ? CardLayout::FindBookPlayList(folder) : PlayList;
    QStringList files;
    if (!playList.isEmpty()) {
        files = filesOfPlayList(texts, info, folder, playList);
    } else {
        // Without a playlist both kinds are gathered and sorted together, by name rather than by
        // any playing order.
        files = ListFilesTreeNoCase(folder, QStringLiteral("*.mp3"));
        files.append(ListFilesTreeNoCase(folder, QStringLiteral("*.gkf")));
        files = sortedUnique(files);
    }
    if (files.isEmpty())
        throw EExtraInfoException(Context, MessageText(texts, QStringLiteral("NoFilesInFolderText"),
                                                       QString::fromUtf8("В папке %s нет файлов MP3"), {Folder}));
    return files;
}

} // namespace

QStringList TMP3FilesInfo::FilePaths() const
{
    QStringList paths;
    for (const Mp3FileEntry& f : Files)
        paths.append(f.Path);
    return paths;
}

void TMP3FilesInfo::SetFilePaths(const QStringList& paths)
{
    // Each file counts as not in the recording format until BuildMP3Info measures it.
    Files.clear();
    for (const QString& p : sortedUnique(paths))
        Files.append({p, false});
}

QStringList BookFilesInPlayingOrder(const LocalizedTexts& texts, const QString& Folder, const QString& PlayList)
{
    return bookFiles(texts, Folder, PlayList, nullptr);
}

void BuildMP3Info(const LocalizedTexts& texts, TMP3FilesInfo& Info, const QString& Folder, const QString& PlayList,
                  bool KeepFiles, qint64 ClusterSize)
{
    // Cleared even with KeepFiles, when no playlist is read, so the texts then come from ID3 tags
    // alone.
    Info.TotalSize = 0;
    Info.TotalSeconds = 0;
    Info.Title.clear();
    Info.Announcer.clear();
    Info.PublishDate.clear();
    Info.Annotation.clear();
    Info.GUID.clear();

    if (!KeepFiles) {
        Info.Files.clear();
        for (const QString& p : bookFiles(texts, Folder, PlayList, &Info))
            Info.Files.append({p, false});
    }

    TAudioInfoW audio;
    for (Mp3FileEntry& file : Info.Files) {
        const qint64 size = QFileInfo(file.Path).size();
        // Counted before the zero-size check; with a ClusterSize of at least 1 the file counts as
        // SizeOnCard reports it.
        Info.TotalSize += ClusterSize >= 1 ? SizeOnCard(size, ClusterSize) : size;
        if (size == 0)
            throw ZelvorError(u'"' + file.Path + QStringLiteral("\" has size 0."));
        try {
            // Any std::exception from loading is reported as a corrupt file.
            audio.LoadFromFile(file.Path);
        } catch (const std::exception&) {
            throw EExtraInfoException(Context, fileCorrupt(texts, file.Path));
        }
        if (audio.Duration < 1)
            throw EExtraInfoException(Context, fileCorrupt(texts, file.Path));
        // Divided per file, so each file's fraction is lost: three files with Duration 1999 add 3,
        // not 5.
        Info.TotalSeconds += audio.Duration / 1000;
        // 48 kbit/s, 22050 Hz, mono: the format ReencodeBookFile writes.
        file.InRecordingFormat = audio.Header.Bitrate == 48 && audio.Header.SampleRate == 22050 &&
                                 audio.Header.GetChannelModeName() == QLatin1String("Mono");
        if (audio.Tag.HasTag) {
            // Per field, a non-empty playlist tag wins; otherwise the first file whose ID3 tag has
            // a non-empty value fills it.
            if (Info.Announcer.isEmpty())
                Info.Announcer = audio.Tag.Artist;
            if (Info.Title.isEmpty())
                Info.Title = audio.Tag.Title;
            if (Info.PublishDate.isEmpty())
                Info.PublishDate = audio.Tag.Year;
            if (Info.Annotation.isEmpty())
                Info.Annotation = audio.Tag.Comment;
        }
    }
}
