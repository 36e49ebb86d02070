#include "main/books/BookActions.h"

#include "cards/GraphPlayer.h"
#include "main/ImportControl.h"
#include "main/ZLVMainForm.h"
#include "main/books/BookFiles.h"
#include "main/bucket/MainBucket.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/LibraryEditForm.h"
#include "shared/ui/options/OptionsForm.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QTreeView>

BookActions::BookActions(TZLVMainForm& form, ProgramContext& context, const MainFormServices& services)
    : QObject(&form), FForm(form), FContext(context), FShowOptions(services.ShowOptions),
      FRestartImport(services.RestartImport), FEditBook(services.EditBook)
{
    FForm.ConnectAction(FForm.ActionEdit, [this] { ActionEditExecute(); });
    FForm.ConnectAction(FForm.ActionDelRecord, [this] { ActionDelRecordExecute(); });
    FForm.ConnectAction(FForm.ActionPlay, [this] { ActionPlayExecute(); });
    FForm.ConnectAction(FForm.ActionPrevievFile, [this] { ActionPrevievFileExecute(); });
    if (FShowOptions)
        FForm.ConnectAction(FForm.ActionOptions, [this] { ActionOptionsExecute(OptionsPage::First); });

    // Bound to the views: the window deletes them first when it goes, and
    // the focus changes while its widgets are deleted must not reach here.
    connect(qApp, &QApplication::focusChanged, FForm.Views, [this] { UpdateActions(); });
    for (QTreeView* tree : {FForm.SimpleViewNew, FForm.SimpleViewBucketNew}) {
        connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
        connect(tree->model(), &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
        connect(tree->model(), &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
    }
    UpdateActions();
}

QTreeView* BookActions::ActiveTree() const
{
    QWidget* focused = FForm.focusWidget();
    if (focused == FForm.SimpleViewNew)
        return FForm.SimpleViewNew;
    if (focused == FForm.SimpleViewBucketNew)
        return FForm.SimpleViewBucketNew;
    return nullptr;
}

const TBookNode* BookActions::ActiveNode() const
{
    QTreeView* tree = ActiveTree();
    return tree ? FForm.Views->SelectedNode(tree) : nullptr;
}

void BookActions::UpdateActions()
{
    const TBookNode* node = ActiveNode();
    const bool deleteDisabled = FContext.HasOptions() && FContext.Settings().Values().DisableDelete;
    FForm.ActionEdit->setEnabled(node != nullptr);
    FForm.ActionPrevievFile->setEnabled(node != nullptr);
    FForm.ActionDelRecord->setEnabled(node && ActiveTree() == FForm.SimpleViewNew && !deleteDisabled);
    FForm.ActionPlay->setEnabled(node && !node->PreviewFile().isEmpty());
}

int BookActions::RunEditor(BookEditRecord& record)
{
    if (FEditBook)
        return FEditBook(record);
    return TLibraryEditForm::Run(FContext, record, &FForm);
}

void BookActions::ActionEditExecute()
{
    QTreeView* tree = ActiveTree();
    const TBookNode* node = ActiveNode();
    if (!node)
        return;
    const TBookNode book = *node;
    // The row is read, the editor shown, and only then are the changed
    // columns written in a short transaction of their own: the catalogue
    // stays free for other workstations while the librarian types.
    BookEditRecord record = OpenBookForEdit(book.ID, book.BasePath);
    if (RunEditor(record) == QDialog::Accepted) {
        if (record.IsModified())
            PostBookEdit(record);
    } else {
        record.Cancel();
    }
    // The listing may have changed while the editor was up: the node is
    // looked up again. A node of the other tree keeps what it showed.
    auto* model = static_cast<BookTreeModel*>(tree->model());
    model->ChangeNode(model->FindBook(book.ID, book.BasePath), [&record](TBookNode& n) {
        n.Author = record.Value(QStringLiteral("Author")).toString();
        n.Title = record.Value(QStringLiteral("Title")).toString();
        n.SizeKB = record.Value(QStringLiteral("Total_size_KB")).toInt();
        n.LengthSec = record.Value(QStringLiteral("Total_length_SEC")).toInt();
    });
    FForm.Views->SimpleViewNewChange(tree);
}

void BookActions::ActionDelRecordExecute()
{
    if (ActiveTree() != FForm.SimpleViewNew)
        return;
    const TBookNode* node = ActiveNode();
    if (!node)
        return;
    // Qt keeps painting the selection of a tree that lost the focus, so the
    // book stays marked while the question is up.
    if (!ConfirmOkCancel(FContext.Prompts(), FContext.Texts().Text(QStringLiteral("DeleteConfirmationText"))))
        return;
    const TBookNode book = *node;
    const BookDeletion deletion = DeleteBookFiles(book.ID, book.BasePath, FContext.Settings().Values().PlayListFileExt);

    BookTreeModel* catalogue = FForm.Views->CatalogueModel();
    catalogue->RemoveRow(catalogue->FindBook(book.ID, book.BasePath));
    // A book that is gone cannot be recorded (the bucket's summary follows).
    FForm.Bucket()->RemoveBook(book.ID, book.BasePath);
    if (!deletion.LeftAside.isEmpty()) {
        FContext.WriteLog(
            QStringLiteral("Cannot remove the folder \"%1\": %2").arg(deletion.LeftAside, deletion.Error));
        ShowWarning(FContext.Prompts(),
                    MessageText(FContext.Texts(), QStringLiteral("BookFolderNotRemovedText"),
                                QStringLiteral("The book has been deleted from the catalogue, but its folder could "
                                               "not be removed completely: %s"),
                                {deletion.LeftAside}));
    }
    ShowMessage(FContext.Prompts(), FContext.Texts().Text(QStringLiteral("RecordDeletedText")));
}

void BookActions::ActionPlayExecute()
{
    const TBookNode* node = ActiveNode();
    const QString file = node ? node->PreviewFile() : QString();
    TGraphPlayer* player = FForm.Player();
    if (file.isEmpty() || !player)
        return;
    // A second Play on the same book ends its preview.
    const bool playing = player->CurrentFile() == file;
    player->Stop();
    if (!playing)
        player->Play(file);
}

void BookActions::ActionPrevievFileExecute()
{
    const TBookNode* node = ActiveNode();
    if (!node)
        return;
    const TBookNode book = *node;
    PromptService& prompts = FContext.Prompts();
    if (!book.PreviewFile().isEmpty() &&
        !ConfirmOkCancel(prompts, FContext.Texts().Text(QStringLiteral("PreeViewAlreadyExists"))))
        return;
    QString fileName;
    if (!prompts.OpenFileName(
            QString(),
            FContext.Texts().TextOr(QStringLiteral("OpenDialogImportFileFilter"), QStringLiteral("All files (*)")),
            fileName))
        return;
    StoreBookPreview(fileName, book.BookFolder());
    // A node finds its preview in its own book folder when asked, so every
    // node of this book in either tree has it now, and a node of another
    // storage's book with the same ID does not.
    UpdateActions();
}

void BookActions::RefreshDetails()
{
    FForm.Views->ClearDetails();
    if (QTreeView* tree = ActiveTree(); tree && FForm.Views->SelectedNode(tree))
        FForm.Views->SimpleViewNewChange(tree);
}

void BookActions::ReconnectRecorder()
{
    ::ReconnectRecorder(FForm.Recorder());
}

void BookActions::ActionOptionsExecute(OptionsPage page)
{
    if (!FShowOptions)
        return;
    FContext.WriteLog(QStringLiteral("TZLVMainForm.ActionOptionsExecute"));
    const QString language = FContext.Language();
    const std::optional<OptionsChanges> changes = FShowOptions(FForm, FContext, page);
    if (!changes) {
        FContext.WriteLog(QStringLiteral("mrCancel"));
        // Undoes a language the librarian tried out in the window.
        FForm.LocalizeForms(language);
        return;
    }
    FContext.WriteLog(QStringLiteral("mrOK"));
    // The windows showed the new language while it was tried out; now the
    // language file says it too, which the search window reads.
    if (changes->Language)
        FForm.LocalizeForms(changes->ChosenLanguage);
    RefreshDetails();
    FForm.Bucket()->UpdateBucketSummary();
    Options& settings = FContext.Settings();
    FForm.ShowBaseColumn(settings.Storages().size() >= 2);
    // The catalogue is listed before the restart message: when the message
    // closes, the focus comes back straight to the listed row, not first to
    // the control the settings were opened from.
    // A new column choice changes the chosen book's details (shown again
    // above), not the catalogue's columns: the catalogue and the bucket stay.
    if (settings.RestartImportNeeded && FForm.OnLoadCatalogue)
        FForm.OnLoadCatalogue();
    if (settings.RestartImportNeeded)
        RestartZlvImport(FContext, FRestartImport);
    if (settings.ReconnectRecorderNeeded)
        ReconnectRecorder();
    UpdateActions();
    FContext.WriteLog(QStringLiteral("TZLVMainForm.ActionOptionsExecute Finish"));
}
