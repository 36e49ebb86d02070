/*
 * Reorganizes a card's root so that books sit under the lowest free BOOK_nnn numbers and loose
 * material becomes books. PackBooksOnFlash runs its steps in a fixed order: refuse on BOOK_nnn
 * folders without a book playlist, drop generated playlists and set aside invalid book-named ones,
 * renumber books downward, then adopt foreign playlists, folders with playlists, folders of MP3
 * files, and MP3 files in the root. Every adoption goes through AdoptLines, which writes a
 * generated playlist under the next free number; renumbering goes through MoveBookToFreeNumber.
 * The optional progress callback is called between units of work.
 */
#include "cards/CardPacker.h"

#include "cards/CardFiles.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/Playlist.h"
#include "shared/lang/MessageText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace
{

const QString M3u = QStringLiteral(".m3u");

QString extOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Takes the extension with its dot from the last dot of the name only, e.g. "BOOK_001.m3u"
    // gives ".m3u"; a name without a dot gives empty.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.mid(dot) : QString();
}

void removeNoCase(QStringList& list, const QString& name)
{
    // Only the first match, ignoring case, is removed.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (QString::compare(list[i], name, Qt::CaseInsensitive) == 0) {
            list.removeAt(i);
            return;
        }
    }
}

// The entry lines of a book moved to Number: the text before the first
// separator becomes the new folder's name.
QStringList movedBookLines(const QStringList& lines, int number)
{
    QStringList out;
    // The marker is added only when the first line is not already the marker.
    if (lines.isEmpty() || lines.first() != OemPlayListMarker)
        out.append(OemPlayListMarker); // the file is written in CP866 from now on
    for (const QString& line : lines) {
        if (!IsPlayListEntry(line)) {
            out.append(line);
            continue;
        }
        // Splits at the first slash or backslash: "BOOK_005\0001.mp3" moved to 2 becomes
        // "BOOK_002\0001.mp3", and any later slashes turn into backslashes.
        const qsizetype sep = line.indexOf(QRegularExpression(QStringLiteral("[\\\\/]")));
        // Entries without a folder part are kept as they are.
        if (sep < 0) {
            out.append(line);
            continue;
        }
        QString rest = line.mid(sep + 1);
        rest.replace(u'/', u'\\');
        out.append(CardLayout::BookFolderName(number) + u'\\' + rest);
    }
    return out;
}

} // namespace

CardPacker::CardPacker(const CardLayout& layout, PromptService& prompts, const LocalizedTexts& texts,
                       std::function<void()> progress)
    : FLayout(layout), FPrompts(prompts), FTexts(texts), FProgress(std::move(progress))
{
}

void CardPacker::Progress() const
{
    if (FProgress)
        FProgress();
}

QStringList CardPacker::RootPlayLists() const
{
    QStringList names = ListFolderNoCase(FLayout.CardRoot(), QStringLiteral("*.m3u"), EntryKind::Files);
    names += ListFolderNoCase(FLayout.CardRoot(), QStringLiteral("*.rgk"), EntryKind::Files);
    std::sort(names.begin(), names.end(), NameLessNoCase);
    QStringList paths;
    for (const QString& n : names)
        paths.append(FLayout.CardRoot() + u'/' + n);
    return paths;
}

QStringList CardPacker::RootFolders() const
{
    // Hidden folders (".Trash-1000" of the desktop's trash) are never books.
    return ListFolderNoCase(FLayout.CardRoot(), QStringLiteral("*"), EntryKind::Folders);
}

QString CardPacker::MakeUniqueFileName(const QString& Name)
{
    QString name = Name;
    const QFileInfo info(Name);
    // Underscores are inserted before the extension until no entry of that name exists, ignoring
    // case: "x.m3u" becomes "x_.m3u", then "x__.m3u".
    while (!ResolveNoCase(info.absolutePath(), QFileInfo(name).fileName()).isEmpty()) {
        const qsizetype slash = name.lastIndexOf(u'/');
        const qsizetype dot = name.lastIndexOf(u'.');
        name.insert(dot > slash ? dot : name.size(), u'_');
    }
    return name;
}

QString CardPacker::StripDrive(const QString& Path)
{
    // Drops "C:\" (three characters); a UNC path loses its server and share, and one without a
    // share part gives empty.
    if (Path.size() >= 2 && Path[1] == u':')
        return Path.mid(3);
    if (Path.startsWith(QLatin1String("\\\\"))) {
        const qsizetype server = Path.indexOf(u'\\', 2);
        const qsizetype share = server < 0 ? -1 : Path.indexOf(u'\\', server + 1);
        return share < 0 ? QString() : Path.mid(share + 1);
    }
    return Path;
}

QString CardPacker::RelativeToRoot(const QString& path) const
{
    return QDir(FLayout.CardRoot()).relativeFilePath(path);
}

void CardPacker::RemoveReferencedFolders(const QString& playList, QStringList& folders) const
{
    for (const QString& line : CardLayout::LoadPlayList(playList)) {
        if (!IsPlayListEntry(line))
            continue;
        QString entry = StripDrive(line);
        entry.replace(u'/', u'\\');
        // A leading separator (sep 0) names no folder; an entry without a separator counts only if
        // it is itself a folder under the root.
        const qsizetype sep = entry.indexOf(u'\\');
        QString first;
        if (sep > 0)
            first = entry.left(sep);
        else if (sep < 0 && IsSafeRelativePath(entry) && QFileInfo(ResolveNoCase(FLayout.CardRoot(), entry)).isDir())
            first = entry;
        if (!first.isEmpty())
            removeNoCase(folders, first);
    }
}

int CardPacker::AdoptLines(const QStringList& lines, const QString& ext, bool& noFreeNumber) const
{
    noFreeNumber = false;
    // Every adopted playlist starts with the generated marker, so the next pack deletes it in step
    // 2 and makes it again.
    QStringList out = {GeneratedMarkerLine, OemPlayListMarker};
    int entries = 0;
    for (const QString& line : lines) {
        if (line.startsWith(u'#')) {
            out.append(line); // a foreign playlist's own comments stay
            continue;
        }
        if (!IsPlayListEntry(line))
            continue;
        // Only files on this card: an absolute entry or one with ".." would
        // make the player look elsewhere.
        if (!IsSafeRelativePath(line))
            continue;
        // Resolved without case, then written back as the short path relative to the root.
        const QString file = ResolveNoCase(FLayout.CardRoot(), line);
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        out.append(ShortRelativePath(FLayout.CardRoot(), RelativeToRoot(file)));
        ++entries;
    }
    // With no usable entry, nothing is written and no number is used.
    if (entries == 0)
        return 0;
    const int number = FLayout.FindFreeBookNumber();
    if (number == 0) {
        noFreeNumber = true;
        return 0;
    }
    // The number was free at the time of the look-up just above; the playlist replaces any file of
    // that name in one step.
    ReplaceFileAtomically(FLayout.BookFolderPath(number) + ext, EncodePlayListLines(out));
    return number;
}

int CardPacker::AdoptFiles(const QStringList& files) const
{
    if (files.isEmpty())
        return 0;
    QStringList lines;
    for (const QString& f : files)
        lines.append(RelativeToRoot(f));
    bool full = false;
    return AdoptLines(lines, M3u, full);
}

int CardPacker::RenumberPlayList(const QString& PlayList)
{
    // Checked before anything changes, so a full card leaves the playlist untouched.
    if (FLayout.FindFreeBookNumber() == 0)
        return 0;
    WriteFileAttributes(PlayList, FatAttr::Normal);
    bool full = false;
    const int number = AdoptLines(CardLayout::LoadPlayList(PlayList), extOf(PlayList), full);
    if (full)
        return 0;
    // The old playlist is removed only after the new one has been written.
    RemoveFileOrRaise(PlayList);
    return number;
}

int CardPacker::MoveBookToFreeNumber(const QString& PlayList)
{
    const int n = CardLayout::BookNumberOf(PlayList);
    // 0 is no book name, and 1 cannot move any lower.
    if (n < 2)
        return n;
    const QSet<int> taken = FLayout.TakenBookNumbers();
    int target = 0;
    // Looks for the lowest free number below n: with 1, 2 and 5 taken, BOOK_005 moves to 3; if
    // none is free, the book keeps its number.
    for (int i = 1; i < n && target == 0; ++i)
        if (!taken.contains(i))
            target = i;
    if (target == 0)
        return n;

    const QString newPlayList = FLayout.BookFolderPath(target) + extOf(PlayList);
    const QString oldFolder = ResolveNoCase(FLayout.CardRoot(), QFileInfo(PlayList).fileName().left(8)); // BOOK_nnn
    // Cleared so that the playlist can be removed once the new one is written.
    WriteFileAttributes(PlayList, FatAttr::Normal);

    if (FLayout.IsGeneratedPlayList(PlayList) || oldFolder.isEmpty() || !QFileInfo(oldFolder).isDir()) {
        // A generated playlist has no folder of its own; its entries point
        // into the adopted material and stay as they are.
        RenameNoReplace(PlayList, newPlayList);
        return target;
    }

    // The folder first: the new playlist never appears before its folder.
    const QString newFolder = FLayout.BookFolderPath(target);
    RenameNoReplace(oldFolder, newFolder);
    bool written = false;
    try {
        ReplaceFileAtomically(newPlayList,
                              EncodePlayListLines(movedBookLines(CardLayout::LoadPlayList(PlayList), target)));
        written = true;
        RemoveFileOrRaise(PlayList);
        SyncPath(FLayout.CardRoot());
    } catch (...) {
        // Undo, so that the book stays readable under its old number.
        if (written)
            ::unlink(NativePath(newPlayList).constData());
        RenameNoReplace(newFolder, oldFolder);
        throw;
    }
    return target;
}

PackResult CardPacker::PackBooksOnFlash(bool OnlyRenumber)
{
    PackResult result;
    if (!OnlyRenumber) {
        // 1. A BOOK_nnn folder without its book playlist is someone else's:
        // stop before anything changes.
        const QStringList folders = RootFolders();
        Progress();
        for (const QString& folder : folders) {
            if (CardLayout::IsBookFolderName(folder) &&
                !FLayout.ValidBookPlayListExists(FLayout.CardRoot() + u'/' + folder))
                throw EExtraInfoException(
                    QStringLiteral("PackBooksOnFlash"),
                    MessageText(FTexts, QStringLiteral("RecBucket.Messages.FolderIsntZLVBooks"),
                                QString::fromUtf8(
                                    "Обнаружена папка %s, которая не является книгой Zelvor. Продолжение невозможно"),
                                {folder}));
        }
        // 2. Generated playlists go (they are made again below); BOOK_nnn
        // playlists that are no books are set aside under another name.
        for (const QString& playList : RootPlayLists()) {
            Progress();
            if (FLayout.IsGeneratedPlayList(playList)) {
                WriteFileAttributes(playList, FatAttr::Normal);
                RemoveFileOrRaise(playList);
            } else if (FLayout.IsBookPlayListName(playList) && !FLayout.IsValidBookPlayList(playList)) {
                // Renamed, not deleted: the content is kept, and the new name frees the number.
                RenameNoReplace(playList, MakeUniqueFileName(playList));
            }
        }
    }

    // 3, 4. Close the gaps, in name order.
    for (const QString& playList : RootPlayLists()) {
        if (!FLayout.IsValidBookPlayList(playList) && !FLayout.IsGeneratedPlayList(playList))
            continue;
        Progress();
        // Processed in name order, so lower books settle first and each later book moves into the
        // lowest gap below it.
        MoveBookToFreeNumber(playList);
        ++result.Books;
    }
    if (OnlyRenumber)
        return result;

    // 5. Foreign playlists in the root become books; folders that books or
    // foreign playlists reach are not adopted on their own.
    QStringList folders = RootFolders();
    for (const QString& playList : RootPlayLists()) {
        Progress();
        if (FLayout.IsValidBookPlayList(playList)) {
            // Folders that a book's entries reach are kept out of adoption.
            RemoveReferencedFolders(playList, folders);
        } else if (extOf(playList).compare(M3u, Qt::CaseInsensitive) == 0) {
            RemoveReferencedFolders(playList, folders);
            bool full = false;
            // The foreign playlist itself stays; its generated copy is deleted at step 2 of the
            // next pack and made again.
            if (AdoptLines(CardLayout::LoadPlayList(playList), extOf(playList), full) > 0)
                ++result.Adopted;
        }
    }

    // 6. Folders with playlists of their own: one book per playlist, its
    // entries taken relative to the folder.
    const QStringList remaining = folders;
    for (const QString& folder : remaining) {
        const QString path = FLayout.CardRoot() + u'/' + folder;
        const QStringList lists = ListFolderNoCase(path, QStringLiteral("*.m3u"), EntryKind::Files);
        if (lists.isEmpty())
            continue;
        for (const QString& list : lists) {
            Progress();
            QStringList lines = CardLayout::LoadPlayList(path + u'/' + list);
            for (QString& line : lines)
                if (IsPlayListEntry(line))
                    line = folder + u'\\' + line;
            bool full = false;
            if (AdoptLines(lines, extOf(list), full) > 0)
                ++result.Adopted;
        }
        // The folder is dropped even if none of its playlists produced a book, so step 7 does not
        // adopt its MP3 files as well.
        removeNoCase(folders, folder);
    }

    // 7. Every other folder with MP3 files becomes one book.
    for (const QString& folder : std::as_const(folders)) {
        Progress();
        // Every non-hidden MP3 file in the folder's tree, in case-blind name order, goes into one
        // playlist.
        if (AdoptFiles(ListFilesTreeNoCase(FLayout.CardRoot() + u'/' + folder, QStringLiteral("*.mp3"))) > 0)
            ++result.Adopted;
    }

    // 8. And the MP3 files lying in the root.
    Progress();
    QStringList loose;
    for (const QString& name : ListFolderNoCase(FLayout.CardRoot(), QStringLiteral("*.mp3"), EntryKind::Files))
        loose.append(FLayout.CardRoot() + u'/' + name);
    if (AdoptFiles(loose) > 0)
        ++result.Adopted;

    // Flushes the card before the report is shown.
    SyncPath(FLayout.CardRoot());
    ShowMessage(FPrompts,
                MessageText(FTexts, QStringLiteral("OrderDoneText"),
                            QString::fromUtf8("Упорядочивание завершено. Добавлено книг: %d, всего книг на карте: %d"),
                            {result.Adopted, result.Adopted + result.Books}));
    return result;
}
