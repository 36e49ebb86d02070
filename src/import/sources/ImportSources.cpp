/*
 * Connects the main window's source hooks to import routines. Each routine picks a target storage,
 * measures the book's files, refuses books the catalogue already holds, and adds one queue task
 * per book. FSourceFolder carries the folder to measure into AnalizeMP3Files whenever no playlist
 * is given, so each routine sets it before measuring. Queue() builds a QueueDatabase on each call,
 * on FEnvironment.QueuePath or else the default path. When an environment hook is set, it replaces
 * the storage window, the book card or the search window.
 */
#include "import/sources/ImportSources.h"

#include "import/ImportCatalogue.h"
#include "import/MainImportForm.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/ArchiveExtract.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/CatalogueSearch.h"
#include "shared/catalogue/ExportQueue.h"
#include "shared/lang/Language.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/LibraryEditForm.h"
#include "shared/ui/TSearchForm.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace
{

// This is the first argument of exceptions that refuse a single book: a missing folder, a
// duplicate, or a book already queued. Errors of a whole step carry a method name instead.
const QString ImportNode = QStringLiteral("ImportNode");

// A message from the language file (key first, so that the check of the
// language file finds the keys read here).
QString Text(const char* key, const char* builtIn, const ProgramContext& context, const QVariantList& args = {})
{
    return MessageText(context.Texts(), QString::fromLatin1(key), QString::fromUtf8(builtIn), args);
}

bool hasSuffix(const QString& fileName, const char* suffix)
{
    // Only the last suffix is compared, ignoring case, so "Book.M3U" matches "m3u" and "a.tar.rar"
    // matches "rar".
    return QFileInfo(fileName).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

// The folder whose parent a playlist's entries are relative to: the book
// folder that stands beside the playlist in a storage or on a card
// ("12.m3u" and "12/"), so that "12\0001.mp3" and "0001.mp3" both resolve
// from the playlist's own folder.
QString bookFolderOfPlayList(const QString& playList)
{
    const QFileInfo info(playList);
    // For example, "/cards/12.m3u" gives "/cards/12/", and "a.b.m3u" gives ".../a.b/" because only
    // the last suffix is removed.
    return info.absolutePath() + u'/' + info.completeBaseName() + u'/';
}

} // namespace

ImportSources::ImportSources(ProgramContext& context, TMainImportForm& form, Environment environment)
    : QObject(&form), FContext(context), FForm(form), FEnvironment(std::move(environment))
{
    // The lambdas capture this. This object is a QObject child of the window, so it is deleted
    // together with the window that stores these hooks.
    form.OnHooks.ImportXml = [this] { ImportFromXml(); };
    form.OnHooks.ImportFolder = [this] { ImportFromFolder(); };
    form.OnHooks.ImportPlaylist = [this] { ImportFromPlaylist(); };
    form.OnHooks.ImportFileList = [this] { ImportFromFileList(); };
    form.OnHooks.ExportSearchToXml = [this] { ExportSearchToXml(); };
}

QueueDatabase ImportSources::Queue()
{
    QueueHooks hooks;
    hooks.Log = [this](const QString& line) { FContext.WriteLog(line); };
    // The window's hook is looked up each time the queue reports a change, so a hook the window
    // sets after this object is built is still reached.
    hooks.PendingSizesChanged = [this] {
        if (FForm.OnHooks.PendingSizesChanged)
            FForm.OnHooks.PendingSizesChanged();
    };
    // An empty QueuePath falls back to this computer's queue database on every call.
    return QueueDatabase(FEnvironment.QueuePath.isEmpty() ? GetQueueDatabasePath() : FEnvironment.QueuePath,
                         std::move(hooks));
}

QString ImportSources::ChooseTarget()
{
    // Every caller treats an empty result as a cancel and returns without asking anything more.
    if (FEnvironment.AskStorage)
        return ChooseTargetStorage(FContext, FEnvironment.AskStorage);
    return ChooseTargetStorage(FContext, &FForm);
}

void ImportSources::AnalizeMP3Files(TMP3FilesInfo& info, bool asList, const QString& playList)
{
    // A playlist's entries resolve from its book folder. Every other source measures
    // FSourceFolder, which its caller has just set.
    const QString folder = playList.isEmpty() ? FSourceFolder : bookFolderOfPlayList(playList);
    try {
        BuildMP3Info(FContext.Texts(), info, folder, playList, asList, 0);
    } catch (const std::exception& e) {
        // Any std::exception raised while measuring becomes one error tagged "AnalizeMP3Files",
        // with the localized reason put before the user text. The callers' handlers then show it
        // through ShowCantAdd.
        throw EExtraInfoException(QStringLiteral("AnalizeMP3Files"),
                                  Text("CantAnalizeBookText", "Не удалось проанализировать файлы книги: ", FContext) +
                                      FContext.UserText(e));
    }
}

void ImportSources::CheckNotInCatalogue(const QString& guid, const TMP3FilesInfo& info)
{
    const StorageList storages = FContext.Settings().Storages();
    // A blank or whitespace-only GUID skips the GUID lookup and leaves only the file-count and
    // size test.
    if (!guid.trimmed().isEmpty()) {
        const BookRecordset same = SelectBooksByGUID(storages, guid);
        // A storage that is away may hold the book: no import past it.
        same.CheckComplete();
        if (!same.IsEmpty())
            throw EExtraInfoException(ImportNode,
                                      Text("BookGUIDExistsText", "Книга с таким GUID уже есть в каталоге", FContext));
    }
    // Like with like: a source the import will re-encode is compared by its
    // playing time as well, which the catalogue keeps, not by the size it
    // has now.
    const bool reencoded = std::any_of(info.Files.cbegin(), info.Files.cend(),
                                       [](const Mp3FileEntry& file) { return !file.InRecordingFormat; });
    // For example, a book of 12 files that are all in recording format is looked up by 12 and its
    // size in KB, with 0 seconds. If even one file needs re-encoding, TotalSeconds is passed as
    // well.
    const BookRecordset similar = SelectBooksBySizeAndCount(
        storages, qint32(info.Files.size()), SizeInKB(info.TotalSize), reencoded ? info.TotalSeconds : 0);
    // The book is refused only when a similar book exists and the librarian answers Yes. Answering
    // No lets the import go on.
    if (!similar.IsEmpty() &&
        AskYesNo(FContext.Prompts(), Text("SameBookFoundText",
                                          "В каталоге уже есть книга с тем же числом файлов и тем же "
                                          "размером. Это та же книга?",
                                          FContext)))
        throw EExtraInfoException(ImportNode, Text("BookExistsText", "Такая книга уже есть в каталоге", FContext));
}

bool ImportSources::EditBookCard(BookEditRecord& row, const TMP3FilesInfo& info)
{
    bool accepted = false;
    // An injected EditBook replaces the modal TLibraryEditForm.
    if (FEnvironment.EditBook) {
        accepted = FEnvironment.EditBook(row);
    } else {
        TLibraryEditForm editor(FContext, row, &FForm);
        accepted = editor.exec() == QDialog::Accepted;
    }
    // A cancelled card returns false before the catalogue check. The check runs after the edit
    // because it reads the GUID from the edited row.
    if (!accepted)
        return false;
    CheckNotInCatalogue(row.Value(QStringLiteral("GUID")).toString(), info);
    return true;
}

void ImportSources::ShowCantAdd(const std::exception& e)
{
    // The log gets the technical text of the exception, while the librarian sees the localized
    // message built from UserText.
    FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    ShowError(FContext.Prompts(),
              Text("CantAddBookText2", "Не удалось добавить книгу:|%s", FContext, {FContext.UserText(e)}));
}

namespace
{

// A book the queue already holds is not queued twice; the librarian hears why.
void requireAdded(const ProgramContext& context, const AddToQueueResult& result)
{
    // Only the AlreadyQueued outcome becomes an error; any other outcome passes without a message.
    if (result.Outcome == AddToQueueOutcome::AlreadyQueued)
        throw EExtraInfoException(
            ImportNode, Text("ZlvImport.Messages.BookAlreadyQueued", "Эта книга уже стоит в очереди", context));
}

} // namespace

void ImportSources::QueueWithCard(const QueueTaskData& data)
{
    // The queue calls back with the new row, and the card's answer is what the callback returns,
    // so the card and the catalogue check both run on that row.
    requireAdded(FContext, Queue().AddToQueue(
                               data, [this, &data](BookEditRecord& row) { return EditBookCard(row, data.BookInfo); }));
}

// ---------------------------------------------------------------- XML list

void ImportSources::ImportFromXml()
{
    // The target storage is chosen first. An empty answer means the librarian cancelled, and no
    // file dialog follows.
    const QString target = ChooseTarget();
    if (target.isEmpty())
        return;
    QString fileName;
    if (!FContext.Prompts().OpenFileName(
            QString(), Text("OpenDialogImportXMLFilter", "Списки книг XML (*.xml);;Все файлы (*)", FContext), fileName))
        return;
    // Read once whole before anything is queued, so that a list broken at
    // its end queues nothing; then again to queue. Both times book by book:
    // however long the list, the memory is that of one book.
    try {
        // The first pass only validates the list: its callback ignores every book.
        ReadXmlBookList(FContext.Texts(), fileName, [](const TXMLBookType&) {});
    } catch (const std::exception& e) {
        ShowCantAdd(e);
        return;
    }
    // One XmlAddDates state serves the whole list and reaches each book through a pointer, so
    // whatever FillXmlField records there is seen by the books after it.
    XmlAddDates addDates = XmlAddDates::NotAsked;
    // The librarian may silence the messages about the list's bad books;
    // the log names every one, and one message tells how many went unshown.
    bool silenced = false;
    int unshown = 0;
    try {
        ReadXmlBookList(FContext.Texts(), fileName, [&](const TXMLBookType& book) {
            TXMLFieldData xml{book, target, &addDates};
            // A failing book is logged and possibly reported, but the list reading goes on with
            // the next book.
            try {
                ImportXmlNode(fileName, xml);
            } catch (const std::exception& e) {
                FContext.WriteLog(QStringLiteral("Cannot add the book \"") + book.Title() +
                                  QStringLiteral("\" of the list. Exception: ") + ExceptionLogText(e));
                // Once the messages are silenced, further failures are only counted.
                if (silenced) {
                    ++unshown;
                    return;
                }
                const QString text = Text("CantAddBookText", "Не удалось добавить книгу «%s»:|%s", FContext,
                                          {book.Title(), FContext.UserText(e)}) +
                                     QStringLiteral("\n\n") +
                                     Text("ZlvImport.Messages.IgnoreOtherBadBooks",
                                          "«Пропустить»: больше не сообщать о книгах этого списка, которые не "
                                          "удалось добавить (их называет журнал).",
                                          FContext);
                // Ignore silences the rest of the list. OK keeps silenced false, so the next bad
                // book asks again.
                silenced = FContext.Prompts().MessageDlg(text, TMsgDlgType::mtError, mbOK | mbIgnore, mbOK) ==
                           TModalResult::mrIgnore;
            }
        });
    } catch (const std::exception& e) {
        // This catches errors of the second reading itself; books read before the error are
        // already queued.
        ShowCantAdd(e);
    }
    // For example, with five bad books where Ignore is chosen at the second, the third to fifth
    // are counted and the message shows 3.
    if (unshown > 0)
        ShowMessage(FContext.Prompts(),
                    Text("ZlvImport.Messages.OtherBadBooks",
                         "Ещё книг списка, которые не удалось добавить: %d. Их называет журнал.", FContext, {unshown}));
}

void ImportSources::ImportXmlNode(const QString& listFile, TXMLFieldData& xml)
{
    // A "path" outside the list's folder is refused here, before anything
    // is looked at.
    const QString folder = BookFolderOfListEntry(listFile, xml.Book.Path());
    // The list entry's folder must exist as a directory before anything is measured.
    if (!QFileInfo(folder).isDir())
        throw EExtraInfoException(
            ImportNode, Text("FolderNotFoundText", "Не найдена папка книги «%s»", FContext, {xml.Book.Title()}));
    // This is set because AnalizeMP3Files measures FSourceFolder when no playlist is given.
    FSourceFolder = folder;
    QueueTaskData data;
    data.BasePath = xml.BasePath;
    AnalizeMP3Files(data.BookInfo, false, QString());
    // The GUID from the list goes through CheckedGuidText before the catalogue lookup.
    CheckNotInCatalogue(CheckedGuidText(xml.Book.Guid()), data.BookInfo);
    // No card validator is passed here; the row's columns are filled from the list entry through
    // FillXmlField instead.
    requireAdded(
        FContext,
        Queue().AddToQueue(data, {}, [this, &xml](const QString& column, ColumnKind kind, const QueueTaskData& row) {
            return FillXmlField(column, kind, row, xml, FContext);
        }));
}

// ---------------------------------------------------------------- folder

void ImportSources::ImportFromFolder()
{
    const QString target = ChooseTarget();
    if (target.isEmpty())
        return;
    // The folder dialog opens at the last source folder.
    QString folder = FSourceFolder;
    if (!FContext.Prompts().SelectFolder(Text("SelectBookDestinationText", "Выберите папку для книги", FContext),
                                         folder))
        return;
    try {
        // This is assigned before the directory check, so even a refused folder becomes the
        // dialog's starting point next time.
        FSourceFolder = IncludeTrailingPathDelimiter(folder);
        if (!QFileInfo(FSourceFolder).isDir())
            throw EExtraInfoException(ImportNode,
                                      Text("FolderNotFoundText", "Не найдена папка книги «%s»", FContext, {QString()}));
        QueueTaskData data;
        data.BasePath = target;
        AnalizeMP3Files(data.BookInfo, false, QString());
        QueueWithCard(data);
    } catch (const std::exception& e) {
        ShowCantAdd(e);
    }
}

// ---------------------------------------------------------------- playlist

void ImportSources::ImportFromPlaylist()
{
    const QString target = ChooseTarget();
    if (target.isEmpty())
        return;
    QString fileName;
    if (!FContext.Prompts().OpenFileName(
            QString(), Text("OpenDialogImportM3UFilter", "Плейлисты (*.m3u *.rar);;Все файлы (*)", FContext), fileName))
        return;
    try {
        // A ".rar" file, in any letter case, is unpacked first, and the first playlist found in it
        // is queued.
        const QString playList = hasSuffix(fileName, "rar") ? UnpackArchive(fileName) : fileName;
        QueuePlaylist(target, playList);
    } catch (const std::exception& e) {
        ShowCantAdd(e);
    }
}

void ImportSources::QueuePlaylist(const QString& target, const QString& playList)
{
    // This records the playlist's folder for the next folder dialog; the measuring itself uses
    // bookFolderOfPlayList.
    FSourceFolder = QFileInfo(playList).absolutePath() + u'/';
    QueueTaskData data;
    data.BasePath = target;
    AnalizeMP3Files(data.BookInfo, false, playList);
    // The callback puts the playlist's tags into the row and then shows the card.
    requireAdded(FContext, Queue().AddToQueue(data, [this, &data, &playList](BookEditRecord& row) {
        return PlaylistValidator(playList, row, data.BookInfo);
    }));
}

bool ImportSources::PlaylistValidator(const QString& playList, BookEditRecord& row, const TMP3FilesInfo& info)
{
    // The tags are applied before the card opens, so the librarian sees them and can correct them
    // there.
    ApplyPlaylistTagsOfFile(playList, row);
    return EditBookCard(row, info);
}

QString ImportSources::UnpackArchive(const QString& archive)
{
    // The files stay until the task has copied them: the queue names them.
    // One new folder per archive, named so on every locale and file system.
    const QString base = FEnvironment.ArchiveFolder.isEmpty() ? GetSettingsFolder() : FEnvironment.ArchiveFolder;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString folder;
    // If the time-stamp folder already exists, " (1)", " (2)" and so on are appended until a free
    // name is found.
    for (int n = 0;; ++n) {
        folder = IncludeTrailingPathDelimiter(base) + stamp + (n ? QStringLiteral(" (%1)").arg(n) : QString());
        if (!QFileInfo::exists(folder))
            break;
    }
    FContext.WriteLog(QStringLiteral("Unpacking ") + archive + QStringLiteral(" into ") + folder);
    QString playList;
    // Only the first ".m3u" entry in extraction order is kept; entry names are relative to the new
    // folder.
    for (const QString& entry : ExtractArchive(archive, folder))
        if (playList.isEmpty() && hasSuffix(entry, "m3u"))
            playList = folder + u'/' + entry;
    // An archive without a playlist is refused, and the files unpacked from it stay in the new
    // folder.
    if (playList.isEmpty())
        throw EExtraInfoException(QStringLiteral("ImportFromPlaylist"),
                                  Text("ZlvImport.Messages.NoPlaylistInArchive", "В архиве нет плейлиста", FContext));
    return playList;
}

// ---------------------------------------------------------------- file list

void ImportSources::ImportFromFileList()
{
    const QString target = ChooseTarget();
    if (target.isEmpty())
        return;
    QStringList files;
    if (!FContext.Prompts().OpenFileNames(
            QString(), Text("OpenDialogImportFileFilter", "Все файлы (*);;Файлы MP3 (*.mp3)", FContext), files) ||
        files.isEmpty())
        return;
    try {
        QueueTaskData data;
        data.BasePath = target;
        // In name order, whatever order they were picked in.
        data.BookInfo.SetFilePaths(files);
        // The source folder is that of the first file as the dialog returned it.
        FSourceFolder = QFileInfo(files.first()).absolutePath() + u'/';
        // With asList set to true, the chosen files are measured instead of a folder's contents.
        AnalizeMP3Files(data.BookInfo, true, QString());
        QueueWithCard(data);
    } catch (const std::exception& e) {
        ShowCantAdd(e);
    }
}

// ---------------------------------------------------------------- export

void ImportSources::ExportSearchToXml()
{
    std::optional<BookRecordset> books;
    // An injected search returns nothing when it is cancelled, just like the window closed without
    // OK.
    if (FEnvironment.SearchBooks) {
        books = FEnvironment.SearchBooks();
    } else {
        TSearchForm search(FContext, &FForm);
        // The search window is localized from the language file before its field lists are filled.
        TiniQuenbyLanguage language(GetLanguageFilePath());
        search.Localize(language);
        search.InitFieldCombos();
        if (search.exec() == QDialog::Accepted)
            books = search.SelectBooks(search.BuildFilter());
    }
    // A cancelled search returns without a message; only an empty result tells the librarian that
    // nothing was found.
    if (!books)
        return;
    if (books->IsEmpty()) {
        ShowMessage(FContext.Prompts(),
                    Text("MainImportForm.NotFound", "Записей, удовлетворяющих условиям поиска, не найдено", FContext));
        return;
    }
    const QString fileName = AskExportFileName(FContext.Prompts());
    if (fileName.isEmpty())
        return;
    ExportOptions options;
    options.PlayListFileExt = FContext.Settings().Values().PlayListFileExt;
    options.Storages = FContext.Settings().Storages();
    // The export uses the same queue path rule as Queue().
    QueueXmlExport(FContext, fileName,
                   FEnvironment.QueuePath.isEmpty() ? GetQueueDatabasePath() : FEnvironment.QueuePath, *books, options);
}
