/*
 * Copies bucket books into new book folders beside an XML list file and builds that list,
 * reporting progress by signals while it runs. Run first measures each book's files in playing
 * order to total the bytes, then copies book by book until a cancel; an error escaping the loop is
 * kept in FError for the caller. Each book gets its files under collision-checked package names, a
 * playlist written after them, and an element in FList only once all of that has succeeded; an
 * unfinished folder and its playlist are removed again. SaveList then writes the list.
 */
#include "main/bucketlists/XmlFolderExport.h"

#include "cards/BookCopier.h"
#include "cards/CardLayout.h"
#include "cards/Mp3FilesInfo.h"
#include "main/bucketlists/XmlPackage.h"
#include "main/recording/BookTagText.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/BookRecordset.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/lang/MessageText.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace
{

const QString ActionName = QStringLiteral("ActionCartToXMLExecute");

int Percent(qint64 part, qint64 whole)
{
    // Rounds to the nearest percent and gives 0 for an empty whole; example: 1 of 3 bytes is 33, 2
    // of 3 is 67.
    return whole > 0 ? int(std::lround(double(part) * 100.0 / double(whole))) : 0;
}

// A book folder of the package and its playlist, removed again unless the
// book was finished.
class UnfinishedBook
{
public:
    UnfinishedBook(QString folder, QString playList) : FFolder(std::move(folder)), FPlayList(std::move(playList)) {}
    ~UnfinishedBook()
    {
        // When an exception or a cancel leaves CopyBook, the playlist and then the folder are
        // removed; a finished book keeps both.
        if (FFinished)
            return;
        ::unlink(NativePath(FPlayList).constData());
        CardLayout::DeleteFolder(FFolder);
    }
    UnfinishedBook(const UnfinishedBook&) = delete;
    UnfinishedBook& operator=(const UnfinishedBook&) = delete;

    void Finished() { FFinished = true; }

private:
    QString FFolder, FPlayList;
    bool FFinished = false;
};

// The catalogue fields of the book's element, in the order they are set.
void FillBookElement(TXMLBookType element, const QString& folderName, const BookRecordset& row)
{
    const auto text = [&row](const char* column) { return row.GetText(0, QString::fromLatin1(column)); };
    // The path is the folder's own name, not its full path, so the list names folders that sit
    // beside it.
    element.SetPath(folderName);
    element.SetTitle(text("Title"));
    element.SetAuthor(text("Author"));
    element.SetSubject(text("Subject"));
    element.SetPublisher(text("Publisher"));
    element.SetPublish_date(text("Publish_date"));
    element.SetPublish_place(text("Publish_place"));
    element.SetUdk(text("Udk"));
    element.SetBbk(text("Bbk"));
    element.SetIsbn(text("Isbn"));
    element.SetIssn(text("Issn"));
    element.SetPage_num(text("Page_num"));
    element.SetAnnotation(text("Annotation"));
    element.SetAnnouncer(text("Announcer"));
    element.SetGuid(text("GUID"));
}

} // namespace

XmlFolderExport::XmlFolderExport(const QList<XmlFolderBook>& books, const QString& listFile,
                                 const QString& playListFileExt, ProgramContext& context,
                                 const std::atomic<bool>& cancelled)
    : FListFile(listFile), FPlayListFileExt(playListFileExt), FContext(context), FCancelled(cancelled),
      FList(NewVelmora_import())
{
    // Books with an ID of zero or less never become items, so they are neither measured, copied
    // nor counted.
    for (const XmlFolderBook& book : books)
        if (book.ID > 0)
            FItems.append({book, {}, {}});
}

void XmlFolderExport::Run()
{
    try {
        Measure();
        // The loop ends on the shared flag or on FWasCancelled, which a cancel caught inside a
        // book sets.
        for (int i = 0; i < FItems.size() && !FWasCancelled; ++i) {
            if (FCancelled) {
                FWasCancelled = true;
                break;
            }
            // False is a book that failed or was cancelled; only books that finished count in
            // BooksDone.
            if (CopyBookToXMLFolder(i))
                ++FBooksDone;
        }
    } catch (...) {
        // Anything that escapes the loop, non-standard exceptions included, is kept for the caller
        // rather than leaving the worker.
        FError = std::current_exception();
    }
}

void XmlFolderExport::Measure()
{
    // The bytes as they will be copied, so the bar ends exactly at 100. A
    // book that cannot be measured fails in its turn, like one that cannot
    // be copied.
    for (Item& item : FItems) {
        try {
            // The book folder is the storage path plus the ID as a decimal name, the same path
            // CopyBook copies from.
            item.Files = BookFilesInPlayingOrder(FContext.Texts(), IncludeTrailingPathDelimiter(item.Book.BasePath) +
                                                                       QString::number(item.Book.ID));
            for (const QString& file : std::as_const(item.Files))
                FTotalSize += QFileInfo(file).size();
        } catch (...) {
            // The error waits for this book's turn, so the other books are still measured and
            // copied.
            item.MeasureError = std::current_exception();
        }
    }
}

bool XmlFolderExport::CopyBookToXMLFolder(int index)
{
    const Item& item = FItems[index];
    try {
        // Rethrown here so that a book that could not be measured is reported exactly like one
        // that could not be copied.
        if (item.MeasureError)
            std::rethrow_exception(item.MeasureError);
        CopyBook(item, index);
        return true;
    } catch (const std::exception& e) {
        // What a cancel breaks is no failure of its own: the run ends
        // without a box.
        if (dynamic_cast<const CopyCancelled*>(&e) || FCancelled) {
            FWasCancelled = true;
            FContext.WriteLog(QStringLiteral("Exception in ") + ActionName + QStringLiteral(": ") + ExceptionText(e));
            return false;
        }
        ReportFailure(e);
        return false;
    }
}

void XmlFolderExport::ReportFailure(const std::exception& e)
{
    FContext.WriteLog(QStringLiteral("Exception in ") + ActionName + QStringLiteral(": ") + ExceptionText(e));
    // The prompt service shows the box in the windows' thread; the copy
    // waits for it, as it did when it ran there.
    ShowError(FContext.Prompts(),
              MessageText(FContext.Texts(), QStringLiteral("CantRecordText"),
                          QString::fromUtf8("Не удалось записать книги: %s"), {FContext.UserText(e)}));
}

void XmlFolderExport::CopyBook(const Item& item, int index)
{
    const XmlFolderBook& book = item.Book;
    const BookRecordset row = SelectBookByID(book.ID, book.BasePath, book.Base);
    // A row deleted since the bucket was filled fails this book only.
    if (row.IsEmpty())
        throw ZelvorError(QStringLiteral("Invalid book ID %1").arg(book.ID));
    Q_EMIT BookStarted(index, row.GetText(0, QStringLiteral("Title")));
    const PlaylistTags tags = BookRowTags(row);

    // The new book folder is made in the folder that holds the list file.
    const QString folder = CreateNextBookFolder(QFileInfo(FListFile).absolutePath());
    const QString folderName = QFileInfo(folder).fileName();
    const QString playList = folder + FPlayListFileExt;
    // Declared before any file is copied, so every throw below removes the partial folder and its
    // playlist.
    UnfinishedBook unfinished(folder, playList);

    CopyCallbacks callbacks;
    callbacks.IsCancelled = [this] { return FCancelled.load(); };
    callbacks.OnProgress = [this](const CopyProgress& progress) {
        FTotalCopied += progress.Delta;
        // FTotalCopied adds up each Delta; example: with 300 of 1200 bytes copied in total, the
        // overall bar reads 25.
        Q_EMIT Progress(Percent(progress.FileCopied, progress.FileSize), Percent(FTotalCopied, FTotalSize));
    };
    const QString source = IncludeTrailingPathDelimiter(book.BasePath) + QString::number(book.ID);
    // The loop pairs names[i] with item.Files[i], so the names come in the same order as the
    // measured files.
    const QStringList names = PackageFileNames(source, item.Files);
    CheckPackageNames(names);
    QStringList entries;
    QSet<QString> subFolders;
    for (int i = 0; i < item.Files.size(); ++i) {
        const QString target = folder + u'/' + names[i];
        const QString targetFolder = QFileInfo(target).path();
        // Each sub-folder is made only once: after mkpath of F/a/b, both F/a/b and F/a are
        // recorded, so later files there skip mkpath and each folder is synced once.
        if (targetFolder != folder && !subFolders.contains(targetFolder)) {
            // EIO is reported when mkpath fails without setting errno.
            if (!QDir().mkpath(targetFolder))
                RaiseFileError(errno ? errno : EIO, FileAction::CreateFolder, targetFolder);
            for (QString sub = targetFolder; sub.size() > folder.size(); sub = QFileInfo(sub).path())
                subFolders.insert(sub);
        }
        Q_EMIT FileStarted(names[i]);
        CopyBookFile(item.Files[i], target, callbacks);
        // Playlist entries start with the book folder's name and use backslashes: "a/x.mp3" in a
        // folder named F becomes "F\a\x.mp3".
        entries.append(folderName + u'\\' + QString(names[i]).replace(u'/', u'\\'));
    }
    // The files are flushed as they are copied; their folders' entries
    // before the playlist that makes the folder a book.
    for (const QString& sub : std::as_const(subFolders))
        SyncPath(sub);
    SyncPath(folder);
    // The playlist is written only after the files and their folders' entries are synced.
    ReplaceFileAtomically(playList, EncodeBookPlayList(tags, entries));
    CardLayout::SetFileAttributesTree(folder, QStringLiteral("*.*"), true, FatAttr::Normal);
    WriteFileAttributes(folder, FatAttr::Normal);
    // The parent is synced so the new folder's own entry is stored as well.
    SyncPath(QFileInfo(folder).path());
    // The element joins the list only after every file and the playlist are in place, and the book
    // is marked finished last, so a throw from these lines still removes it.
    FillBookElement(FList.Add(), folderName, row);
    unfinished.Finished();
}

void XmlFolderExport::CheckPackageNames(const QStringList& names) const
{
    // Names stay apart by their sub-paths; should two still meet (a file of
    // another book's folder beside a sub-folder of that name), the book is
    // refused rather than one file lost.
    QSet<QString> seen;
    for (const QString& name : names) {
        // Names are compared case-folded, so "A.mp3" and "a.MP3" collide, as they would on a file
        // system that ignores case.
        if (seen.contains(name.toCaseFolded()))
            throw EExtraInfoException(ActionName,
                                      MessageText(FContext.Texts(), QStringLiteral("XmlPackageSameNameText"),
                                                  QStringLiteral("Two files of the book would be "
                                                                 "written as \"%s\" in the package"),
                                                  {name}));
        seen.insert(name.toCaseFolded());
    }
}

void XmlFolderExport::SaveList() const
{
    // The list holds only the books that finished, written as UTF-16LE.
    SaveXmlBookList(FList.OwnerDocument(), FListFile, XmlListEncoding::Utf16LE);
}
