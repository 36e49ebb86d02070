/*
 * Connects the three list actions to their file dialogs and does the work in SaveBucketList,
 * LoadBucketList and WriteXmlFolder, which also run without dialogs. Saving reads each bucket
 * book's GUID from its catalogue row; loading parses each line, looks its GUID up in the
 * configured storages and appends the book unless it is there already. The XML export hands the
 * bucket to an XmlFolderExport that runs under the progress window and writes its list afterwards.
 * A failing line while loading is logged and shown, and the next line is tried; the count of added
 * books comes at the end.
 */
#include "main/bucketlists/BucketLists.h"

#include "main/ResultMessages.h"
#include "main/ZLVMainForm.h"
#include "main/bucket/MainBucket.h"
#include "main/bucketlists/BucketListFile.h"
#include "main/bucketlists/XmlFolderExport.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "main/recording/RecordingRun.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/catalogue/CatalogueSearch.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/ProgressForm.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

namespace
{
const QString ZlsFilter = QStringLiteral("*.zls (*.zls)");
const QString XmlFilter = QStringLiteral("*.xml (*.xml)");

// The main window while the bucket is copied: it refuses to close, and
// neither this copy nor a recording (both use the one progress window) nor
// any action that changes the catalogue, the settings or the bucket can
// start until the copy ends.
class BusyCopy
{
public:
    // The flag is cleared in the destructor, so even an exception out of the run ends the busy
    // state and refreshes the bucket summary.
    explicit BusyCopy(TZLVMainForm& form) : FForm(form) { FForm.SetCopyRunning(true); }
    ~BusyCopy()
    {
        FForm.SetCopyRunning(false);
        FForm.Bucket()->UpdateBucketSummary();
    }
    BusyCopy(const BusyCopy&) = delete;
    BusyCopy& operator=(const BusyCopy&) = delete;

private:
    TZLVMainForm& FForm;
};

} // namespace

BucketLists::BucketLists(TZLVMainForm& form, ProgramContext& context) : QObject(&form), FForm(form), FContext(context)
{
    FForm.ConnectAction(FForm.ActionCartToZLS, [this] { ActionCartToZLSExecute(); });
    FForm.ConnectAction(FForm.ActionZLSToCart, [this] { ActionZLSToCartExecute(); });
    FForm.ConnectAction(FForm.ActionCartToXML, [this] { ActionCartToXMLExecute(); });
    BookTreeModel* bucket = FForm.Views->BucketModel();
    // ActionCartToZLS follows the bucket's row count through every signal that can change it.
    connect(bucket, &QAbstractItemModel::rowsInserted, this, [this] { UpdateActions(); });
    connect(bucket, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
    connect(bucket, &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
    UpdateActions();
    FForm.Bucket()->UpdateBucketSummary();
}

BucketLists::~BucketLists() = default;

void BucketLists::UpdateActions()
{
    FForm.ActionCartToZLS->setEnabled(FForm.Views->BucketModel()->Count() > 0);
}

void BucketLists::ActionCartToZLSExecute()
{
    QString fileName;
    // A cancelled dialog or an empty name leaves everything as it was.
    if (!FContext.Prompts().SaveFileName(QString(), ZlsFilter, fileName) || fileName.isEmpty())
        return;
    // The extension is appended only when the name has no suffix at all: "list" becomes
    // "list.zls", while "list.txt" stays as typed.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".zls");
    SaveBucketList(fileName);
}

void BucketLists::SaveBucketList(const QString& fileName)
{
    const BookTreeModel& bucket = *FForm.Views->BucketModel();
    QList<BucketListLine> lines;
    for (int row = 0; row < bucket.Count(); ++row) {
        const TBookNode& node = bucket.NodeAt(row);
        // Rows with an ID of zero or less are skipped and never reach the file.
        if (node.ID <= 0)
            continue;
        const BookRecordset book = SelectBookByID(node.ID, node.BasePath, node.Base);
        // A book whose catalogue row is gone is still written, with an empty GUID; loading refuses
        // such a line.
        const QString guid = book.IsEmpty() ? QString() : book.GetText(0, QStringLiteral("GUID"));
        lines.append({guid, node.Author, node.Title});
    }
    // Every row is read before the file is written, so an error from reading a row raises before
    // the file is touched.
    ReplaceFileAtomically(fileName, BucketListBytes(lines));
    ShowSavedToFile(FContext, fileName);
}

void BucketLists::ActionZLSToCartExecute()
{
    QString fileName;
    if (!FContext.Prompts().OpenFileName(QString(), ZlsFilter, fileName) || fileName.isEmpty())
        return;
    LoadBucketList(fileName);
}

void BucketLists::LoadBucketList(const QString& fileName)
{
    QFile file(fileName);
    // A file that cannot be opened stops the load before any book is added, naming the file and
    // giving the system's error text.
    if (!file.open(QIODevice::ReadOnly))
        throw EExtraInfoException(QStringLiteral("ActionZLSToCartExecute"),
                                  fileName + QStringLiteral(": ") + file.errorString());
    const QStringList lines = BucketListFileLines(file.readAll());
    file.close();
    const LocalizedTexts& texts = FContext.Texts();
    int added = 0;
    for (const QString& line : lines) {
        try {
            // Each line has its own try, so one bad line shows a box and the lines after it still
            // load.
            added += LoadLine(line) ? 1 : 0;
        } catch (const std::exception& e) {
            FContext.WriteLog(QStringLiteral("Exception in ActionZLSToCartExecute: ") + ExceptionText(e));
            // The box's title is the third field when the line has at least three; a line with
            // fewer shows an empty title.
            const QStringList parts = line.split(BucketListSeparator);
            const QString title = parts.size() >= 3 ? parts[2] : QString();
            ShowError(FContext.Prompts(),
                      MessageText(texts, QStringLiteral("CantAddBookText"),
                                  QStringLiteral("Cannot add the book \"%s\":\n%s"), {title, FContext.UserText(e)}));
        }
    }
    // The summary and the count are shown even when no line added a book.
    FForm.Bucket()->UpdateBucketSummary();
    ShowMessage(FContext.Prompts(), MessageText(texts, QStringLiteral("ResultMessages.Messages.AddedToBucket"),
                                                QStringLiteral("Books added to the bucket: %d"), {added}));
}

bool BucketLists::LoadLine(const QString& line)
{
    const LocalizedTexts& texts = FContext.Texts();
    const BucketListLine fields = ParseBucketListLine(
        line, MessageText(texts, QStringLiteral("InvalidParamText"), QStringLiteral("invalid parameters")));
    // Every storage in the settings is searched; when several books share the GUID, only the first
    // row is used.
    const BookRecordset rows = SelectBooksByGUID(FContext.Settings().Storages(), fields.GUID);
    if (rows.IsEmpty())
        throw EExtraInfoException(QStringLiteral("ActionZLSToCartExecute"),
                                  MessageText(texts, QStringLiteral("BookNotFound"), QStringLiteral("Book not found")));
    TBookNode node;
    node.ID = qint32(rows.GetInt64(0, QStringLiteral("ID")));
    node.Base = rows.GetText(0, BaseAliasColumn);
    node.BasePath = rows.GetText(0, BasePathColumn);
    // The duplicate check comes before the remaining fields are read; a duplicate is not counted
    // and raises nothing.
    if (FForm.Bucket()->BookInBucket(node.ID, node.BasePath))
        return false;
    node.Author = rows.GetText(0, QStringLiteral("Author"));
    node.Title = rows.GetText(0, QStringLiteral("Title"));
    node.SizeKB = qint32(rows.GetInt64(0, QStringLiteral("Total_size_KB")));
    node.LengthSec = qint32(rows.GetInt64(0, QStringLiteral("Total_length_SEC")));
    // The bucket shows each book's own date, as for a book dragged in.
    node.AddDate = rows.GetDouble(0, QStringLiteral("AddDate"));
    // Appended straight to the model; LoadBucketList refreshes the summary once, after all the
    // lines.
    FForm.Views->BucketModel()->AppendNode(node);
    return true;
}

TFormProgress& BucketLists::ProgressWindow()
{
    // A window set from outside takes precedence; otherwise one window of this object's own is
    // made on first use and kept for later exports.
    if (Progress)
        return *Progress;
    if (!FOwnProgress)
        FOwnProgress = std::make_unique<TFormProgress>();
    return *FOwnProgress;
}

void BucketLists::ActionCartToXMLExecute()
{
    QString fileName;
    if (!FContext.Prompts().SaveFileName(QString(), XmlFilter, fileName) || fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xml");
    WriteXmlFolder(fileName);
}

void BucketLists::WriteXmlFolder(const QString& fileName)
{
    // Nothing runs while the form is busy, and the export is not queued for later.
    if (FForm.Busy())
        return;
    const BookTreeModel& bucket = *FForm.Views->BucketModel();
    QList<XmlFolderBook> books;
    for (int row = 0; row < bucket.Count(); ++row) {
        const TBookNode& node = bucket.NodeAt(row);
        // Every row is passed, including IDs below one; XmlFolderExport drops those itself.
        books.append({node.ID, node.BasePath, node.Base});
    }
    TFormProgress& progress = ProgressWindow();
    // progress.Cancelled is passed by reference, so the window's cancel reaches the run while it
    // copies.
    XmlFolderExport run(books, fileName, FContext.Settings().Values().PlayListFileExt, FContext, progress.Cancelled);
    {
        // The busy scope ends before SaveList, so the form is free again before the list is
        // written and before any error is rethrown.
        const BusyCopy busy(FForm);
        if (OnRunStarting)
            OnRunStarting(run);
        RunWithProgress(
            progress, &FForm, [&run, &progress](QObject& guard) { ConnectProgressReports(run, progress, guard); },
            [&run] { run.Run(); });
    }
    // The books copied keep their elements whatever ended the run; what
    // failed outside a book, or the list's own write, reaches the program's
    // error handler.
    run.SaveList();
    // An error outside any book is rethrown only after the list has been saved; a book's own
    // failure was already shown during the run and is left out of BooksDone.
    if (run.Error())
        std::rethrow_exception(run.Error());
    // The count shown is the number of books finished, not the size of the bucket.
    ShowMessage(FContext.Prompts(), MessageText(FContext.Texts(), QStringLiteral("BooksRecordedText"),
                                                QString::fromUtf8("Записано книг: %d"), {run.BooksDone()}));
}
