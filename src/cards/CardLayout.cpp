/*
 * Describes where books live on a card and reads them back. A book number n names the folder
 * BOOK_nnn and its playlist BOOK_nnn plus an extension, and the numbers in use are read from the
 * root's entry names. Name tests, path builders and look-ups go through numberAtStart and the
 * case-blind ResolveNoCase, so "book_007.M3U" counts like "BOOK_007.m3u". Playlist bytes are tag
 * lines, then the OEM marker, then entries. A playlist counts as a book only when its folder
 * exists and it holds #Title= and #Author= lines. Size helpers round to the card's clusters for
 * free-space estimates.
 */
#include "cards/CardLayout.h"

#include "cards/CardFiles.h"
#include "shared/base/WideFileUtils.h"
#include "shared/lang/AccessibilityTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QtNumeric>

#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString BookPrefix = QStringLiteral("BOOK_");
const QString M3uExt = QStringLiteral(".m3u");
const QString RgkExt = QStringLiteral(".rgk");
const QString CrLf = QStringLiteral("\r\n");

QString fileNamePart(const QString& name)
{
    // Both separators are accepted, because playlist entries use backslashes and file paths use
    // slashes.
    const qsizetype slash = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return slash >= 0 ? name.mid(slash + 1) : name;
}

QString withoutTrailingSlash(QString path)
{
    // Stops at one character, so a root of "/" stays "/".
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

// The number of "BOOK_nnn" at the start of Name: exactly three ASCII digits,
// not 000.
int numberAtStart(const QString& name)
{
    // The prefix is compared without case, and characters past the eighth are not examined:
    // "BOOK_012" and "book_012.m3u" both give 12, while "BOOK_12x" and "BOOK_000" give 0.
    if (name.size() < 8 || !name.startsWith(BookPrefix, Qt::CaseInsensitive))
        return 0;
    int n = 0;
    for (int i = 5; i < 8; ++i) {
        const char16_t c = name[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c - u'0');
    }
    return n;
}

QString tagValue(QString value)
{
    // A line break inside a value would start a new playlist line, so each one becomes a space.
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// A count from a tag line times Unit; 0, as for a missing tag, when the text
// is no number, is negative, or is too large for 64 bits in Unit.
qint64 tagCount(const QString& text, qint64 unit)
{
    qint64 result = 0;
    // toLongLong gives 0 for text that is no number, and negatives are clamped to 0; e.g. "1500"
    // with unit 1024 gives 1536000.
    if (qMulOverflow(qMax<qint64>(0, text.trimmed().toLongLong()), unit, &result))
        return 0;
    return result;
}

bool isFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }
bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The existing entry Folder/Name found without regard to case; empty if none.
QString existing(const QString& folder, const QString& name) { return ResolveNoCase(folder, name); }

} // namespace

// ---------------------------------------------------------------- playlist texts

PlaylistTags BookTagsOf(const BookTagValues& b)
{
    // The third field forces a tag to be written even when empty; Title, Author, the three counts
    // and GUID carry it.
    PlaylistTags tags = {
        {QStringLiteral("Title"), b.Title, true},
        {QStringLiteral("Author"), b.Author, true},
        {QStringLiteral("Subject"), b.Subject},
        {QStringLiteral("Publisher"), b.Publisher},
        {QStringLiteral("Publish_date"), b.Publish_date},
        {QStringLiteral("Publish_place"), b.Publish_place},
        {QStringLiteral("Udk"), b.Udk},
        {QStringLiteral("Bbk"), b.Bbk},
        {QStringLiteral("Isbn"), b.Isbn},
        {QStringLiteral("Issn"), b.Issn},
        {QStringLiteral("Page_num"), b.Page_num},
        {QStringLiteral("Announcer"), b.Announcer},
        {QStringLiteral("File_num"), QString::number(b.File_num), true},
        {QStringLiteral("Total_size_KB"), QString::number(b.Total_size_KB), true},
        {QStringLiteral("Total_length_SEC"), QString::number(b.Total_length_SEC), true},
        {QStringLiteral("GUID"), b.GUID, true},
    };
    return tags;
}

QStringList BookTagLines(const PlaylistTags& tags)
{
    // A playlist without "#Title=" and "#Author=" does not count as a book:
    // the number would look free and the next recording would overwrite it.
    bool hasTitle = false, hasAuthor = false;
    for (const PlaylistTag& t : tags) {
        hasTitle = hasTitle || t.Name == QLatin1String("Title");
        hasAuthor = hasAuthor || t.Name == QLatin1String("Author");
    }
    QStringList lines;
    if (!hasTitle)
        lines.append(QStringLiteral("#Title="));
    if (!hasAuthor)
        lines.append(QStringLiteral("#Author="));
    for (const PlaylistTag& t : tags) {
        // Title and Author are written even when empty, as is any tag flagged WriteEmpty; other
        // empty tags are dropped.
        const bool always = t.WriteEmpty || t.Name == QLatin1String("Title") || t.Name == QLatin1String("Author");
        if (t.Value.isEmpty() && !always)
            continue;
        lines.append(u'#' + tagValue(t.Name) + u'=' + tagValue(t.Value));
    }
    return lines;
}

QString BookTagText(const PlaylistTags& tags)
{
    QString text;
    for (const QString& line : BookTagLines(tags))
        text += line + CrLf;
    return text;
}

QByteArray EncodeBookPlayList(const PlaylistTags& tags, const QStringList& entries)
{
    QStringList lines = BookTagLines(tags);
    // The OEM marker goes after the tag lines and before the entries.
    lines.append(OemPlayListMarker);
    lines.append(entries);
    return EncodePlayListLines(lines);
}

// ---------------------------------------------------------------- display forms and sizes

QString FormatCardSize(qint64 bytes)
{
    return GroupedDigits(bytes);
}

QString FormatCardDuration(qint64 seconds)
{
    // Hours are not wrapped: 90061 seconds gives "25:01:01".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

qint64 ParseSize(const QString& text)
{
    QString t = text;
    // No-break spaces are removed before parsing, so a grouped form with U+00A0 separators reads
    // back as a plain number; text that is no number gives 0.
    t.remove(QChar(0x00A0));
    return t.trimmed().toLongLong();
}

int ParseDuration(const QString& text)
{
    // Without a colon the text is no duration, and the result is 0.
    const qsizetype first = text.indexOf(u':');
    if (first < 0)
        return 0;
    const qsizetype second = text.indexOf(u':', first + 1);
    const qint64 hours = text.left(first).trimmed().toLongLong();
    // Minutes are the two characters after the first colon: "1:05:30" gives 3600 + 300 + 30 =
    // 3930, and "2:30" gives 9000 with no seconds part.
    const qint64 minutes = text.mid(first + 1, 2).toLongLong();
    const qint64 secs = second >= 0 ? text.mid(second + 1).trimmed().toLongLong() : 0;
    // The texts come from lists and playlists that anyone may have edited.
    qint64 total = 0;
    // Any overflow, a negative total, or a total beyond int gives 0 instead of a wrong value.
    if (qMulOverflow(hours, qint64(3600), &total) || qAddOverflow(total, minutes * 60, &total) ||
        qAddOverflow(total, secs, &total) || total < 0 || total > std::numeric_limits<int>::max())
        return 0;
    return int(total);
}

qint64 SizeOnCard(qint64 size, qint64 clusterSize)
{
    if (clusterSize < 1)
        return size;
    // Rounds up to whole clusters: 5000 bytes with 4096-byte clusters take 8192, and 0 bytes take
    // 0.
    return (size + clusterSize - 1) / clusterSize * clusterSize;
}

qint64 PlayListSizeOnCard(qint64 fileCount, qint64 tagTextLength, qint64 clusterSize)
{
    // Each file adds 19 bytes to the tag text before rounding; e.g. 10 files and 300 bytes of tags
    // with 4096-byte clusters give 490, rounded to 4096.
    return SizeOnCard(19 * fileCount + tagTextLength, clusterSize);
}

qint64 BookSizeOnCard(qint64 filesSizeOnCard, qint64 fileCount, qint64 tagTextLength, qint64 clusterSize)
{
    // One extra cluster is added on top of the files and playlist; a cluster size below 1 adds
    // nothing and leaves the playlist unrounded.
    return filesSizeOnCard + qMax<qint64>(clusterSize, 0) + PlayListSizeOnCard(fileCount, tagTextLength, clusterSize);
}

// ---------------------------------------------------------------- CardLayout

CardLayout::CardLayout(const QString& cardRoot, const QString& playListFileExt)
    : FRoot(withoutTrailingSlash(cardRoot)), FPlayListFileExt(playListFileExt)
{
}

bool CardLayout::IsBookFolderName(const QString& name)
{
    const QString file = fileNamePart(name);
    // Exactly eight characters: "BOOK_" and three digits, with nothing after.
    return file.size() == 8 && numberAtStart(file) > 0;
}

bool CardLayout::IsBookPlayListName(const QString& name) const
{
    const QString file = fileNamePart(name);
    // Twelve characters admits only BOOK_nnn plus a four-character extension such as ".m3u"; that
    // extension must then match one from BookPlayListExts, ignoring case.
    if (file.size() != 12 || numberAtStart(file) == 0)
        return false;
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString ext = file.mid(dot);
    for (const QString& e : BookPlayListExts())
        if (QString::compare(ext, e, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int CardLayout::BookNumberOf(const QString& name)
{
    return numberAtStart(fileNamePart(name));
}

QString CardLayout::BookFolderName(int number)
{
    // Three digits with leading zeros, e.g. 7 gives "BOOK_007".
    return BookPrefix + QStringLiteral("%1").arg(number, 3, 10, QChar(u'0'));
}

QString CardLayout::AudioFileName(int index, const QString& ext)
{
    // Four digits with leading zeros, e.g. 12 and ".mp3" give "0012.mp3".
    return QStringLiteral("%1").arg(index, 4, 10, QChar(u'0')) + ext;
}

QString CardLayout::BookEntry(const QString& folderName, int index, const QString& ext)
{
    // Joined with a backslash, as entries in the card's playlists hold them.
    return folderName + u'\\' + AudioFileName(index, ext);
}

QString CardLayout::BookFolderPath(int number) const
{
    return FRoot + u'/' + BookFolderName(number);
}

QString CardLayout::BookPlayListPath(int number) const
{
    return BookFolderPath(number) + FPlayListFileExt;
}

QStringList CardLayout::BookPlayListExts() const
{
    // This order is also the look-up order of ValidBookPlayListExists and GeneratedPlayListExists.
    return {M3uExt, FPlayListFileExt, RgkExt};
}

QStringList CardLayout::LoadPlayList(const QString& fileName)
{
    QFile file(fileName);
    // The raised error names the file, with ENOENT when it is missing and EACCES otherwise;
    // callers below catch it as a std::exception.
    if (!file.open(QIODevice::ReadOnly))
        RaiseFileError(QFileInfo::exists(fileName) ? EACCES : ENOENT, FileAction::Open, fileName);
    return DecodePlayListLines(file.readAll());
}

bool CardLayout::PlayListHas(const QString& fileName, const QString& needle) const
{
    // Any read failure counts as "not found".
    try {
        for (const QString& line : LoadPlayList(fileName))
            if (line.contains(needle))
                return true;
    } catch (const std::exception&) {
    }
    return false;
}

bool CardLayout::IsValidBookPlayList(const QString& fileName) const
{
    if (!isFile(fileName) || !IsBookPlayListName(fileName))
        return false;
    const QFileInfo info(fileName);
    // The book folder is the playlist name without its extension, looked up without case next to
    // the playlist.
    const QString base = info.fileName().left(info.fileName().lastIndexOf(u'.'));
    if (!isFolder(existing(info.absolutePath(), base)))
        return false;
    // Each tag may be anywhere in the file; a read failure means the file is not a book.
    bool title = false, author = false;
    try {
        for (const QString& line : LoadPlayList(fileName)) {
            title = title || line.contains(QLatin1String("#Title="));
            author = author || line.contains(QLatin1String("#Author="));
        }
    } catch (const std::exception&) {
        return false;
    }
    return title && author;
}

bool CardLayout::IsGeneratedPlayList(const QString& fileName) const
{
    // A generated playlist needs neither a folder nor tags; the marker line alone marks it.
    return isFile(fileName) && IsBookPlayListName(fileName) && PlayListHas(fileName, GeneratedMarkerLine);
}

bool CardLayout::ValidBookPlayListExists(const QString& bookPath) const
{
    const QString path = withoutTrailingSlash(bookPath);
    const QFileInfo info(path);
    for (const QString& ext : BookPlayListExts())
        if (IsValidBookPlayList(existing(info.absolutePath(), info.fileName() + ext)))
            return true;
    return false;
}

bool CardLayout::GeneratedPlayListExists(const QString& bookPath) const
{
    const QString path = withoutTrailingSlash(bookPath);
    const QFileInfo info(path);
    for (const QString& ext : BookPlayListExts())
        if (IsGeneratedPlayList(existing(info.absolutePath(), info.fileName() + ext)))
            return true;
    return false;
}

QString CardLayout::FindBookPlayList(const QString& folder)
{
    const QFileInfo info(withoutTrailingSlash(folder));
    // Only .m3u and .rgk are tried, in that order; the configured extension has its own finder
    // below.
    for (const QString& ext : {M3uExt, RgkExt}) {
        const QString found = existing(info.absolutePath(), info.fileName() + ext);
        if (isFile(found))
            return found;
    }
    return {};
}

QString CardLayout::FindConfiguredPlayList(const QString& folder) const
{
    const QFileInfo info(withoutTrailingSlash(folder));
    const QString found = existing(info.absolutePath(), info.fileName() + FPlayListFileExt);
    return isFile(found) ? found : QString();
}

QString CardLayout::FindBookPreview(const QString& folder)
{
    const QString found = existing(withoutTrailingSlash(folder), QStringLiteral("book.preview"));
    return isFile(found) ? found : QString();
}

QSet<int> CardLayout::TakenBookNumbers() const
{
    QSet<int> taken;
    // Files and folders both count, system entries included, so BOOK_003 and BOOK_005.m3u give {3,
    // 5}.
    const QStringList names = QDir(FRoot).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const int n = numberAtStart(name);
        if (n == 0)
            continue;
        // Eight characters is the folder form; a longer name takes a number only as a book
        // playlist name, so "BOOK_003.bak" takes none.
        if (name.size() == 8 || IsBookPlayListName(name))
            taken.insert(n);
    }
    return taken;
}

bool CardLayout::IsBookNumberTaken(int number) const
{
    return TakenBookNumbers().contains(number);
}

int CardLayout::FindFreeBookNumber() const
{
    const QSet<int> taken = TakenBookNumbers();
    // Returns the lowest free number, or 0 when every number from 1 to MaxBookNumber is taken.
    for (int n = 1; n <= MaxBookNumber; ++n)
        if (!taken.contains(n))
            return n;
    return 0;
}

void CardLayout::SetFileAttributesTree(const QString& folder, const QString& mask, bool recurse, quint32 attributes)
{
    const QString base = withoutTrailingSlash(folder);
    const QFileInfoList entries =
        QDir(base).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        // Symbolic links are not followed, so nothing outside the tree is changed.
        if (e.isSymLink())
            continue;
        if (e.isDir()) {
            if (recurse)
                SetFileAttributesTree(e.filePath(), mask, recurse, attributes);
        } else if (FileNameMatchesMaskW(mask, e.fileName())) {
            // The result is not checked; a file that keeps its bits is left for DelTreeW to
            // report.
            WriteFileAttributes(e.filePath(), attributes);
        }
    }
}

bool CardLayout::DeleteFolder(const QString& folder)
{
    const QString base = withoutTrailingSlash(folder);
    if (base.isEmpty())
        return false;
    // The FAT attributes first, so that no hidden or system bit keeps a file.
    SetFileAttributesTree(base, QStringLiteral("*.*"), true, FatAttr::Normal);
    return DelTreeW(base, true);
}

QList<CardBookEntry> CardLayout::ListCardBooks() const
{
    QList<CardBookEntry> books;
    for (const QString& name : ListFolderNoCase(FRoot, QStringLiteral("*"), EntryKind::Files)) {
        const QString path = FRoot + u'/' + name;
        if (name.endsWith(u'.') || (!IsGeneratedPlayList(path) && !IsValidBookPlayList(path)))
            continue;
        CardBookEntry book;
        book.PlayList = path;
        // Values by name, as the tag lines hold them ("#Name=value").
        auto value = [](const QStringList& lines, const QString& tag) {
            for (const QString& line : lines)
                if (line.startsWith(tag + u'=', Qt::CaseInsensitive))
                    return line.mid(tag.size() + 1);
            return QString();
        };
        try {
            const QStringList lines = LoadPlayList(path);
            book.Title = value(lines, QStringLiteral("#Title"));
            // Sizes are stored in KB and lengths in seconds; a missing or broken tag gives 0.
            book.SizeBytes = tagCount(value(lines, QStringLiteral("#Total_size_KB")), 1024);
            book.Seconds = tagCount(value(lines, QStringLiteral("#Total_length_SEC")), 1);
        } catch (const std::exception&) {
            continue; // went away meanwhile
        }
        // A playlist BOOK_004.m3u with title X gets the caption "BOOK_004(X)".
        book.Caption = name.left(name.lastIndexOf(u'.'));
        if (!book.Title.isEmpty())
            book.Caption += u'(' + book.Title + u')';
        books.append(book);
    }
    return books;
}

void CardLayout::DeleteCardBook(const QString& folderName) const
{
    // Only the first eight characters count, so a caption such as "BOOK_004(X)" or a playlist name
    // finds the same book.
    const QString folder = FRoot + u'/' + folderName.left(8);
    for (const QString& playList : {FindBookPlayList(folder), FindConfiguredPlayList(folder)}) {
        if (playList.isEmpty())
            continue;
        // Cleared first, so that a read-only or system bit does not block the removal.
        WriteFileAttributes(playList, FatAttr::Normal);
        RemoveFileOrRaise(playList);
    }
    const QString existingFolder = existing(FRoot, folderName.left(8));
    // Uses the errno left by the failed delete when set, otherwise a generic I/O error.
    if (isFolder(existingFolder) && !DeleteFolder(existingFolder))
        RaiseFileError(errno ? errno : EIO, FileAction::Delete, existingFolder);
}
