#include "main/catalogue/CatalogueViews.h"

#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/TSearchForm.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/BookSize.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/catalogue/CatalogueSearch.h"
#include "shared/db/FieldCaptions.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/ControlSizes.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <exception>

CatalogueViews::CatalogueViews(ProgramContext& ctx, const CataloguePanes& panes, QWidget* window)
    : QObject(window), FCtx(ctx), FPanes(panes), FWindow(window), FCatalogueModel(new BookTreeModel(this)),
      FBucketModel(new BookTreeModel(this)), FSearchForm(new TSearchForm(ctx, window)), FSearchTimer(new QTimer(this))
{
    FSearchTimer->setSingleShot(true);
    FSearchTimer->setInterval(QApplication::keyboardInputInterval());
    connect(FSearchTimer, &QTimer::timeout, this, &CatalogueViews::IncrementalSearchDone);
    for (BookTreeModel* model : {FCatalogueModel, FBucketModel})
        model->SpeechText = [this](const TBookNode& node) { return BookText(node); };
    SetUpTree(FPanes.SimpleViewNew, FCatalogueModel);
    SetUpTree(FPanes.SimpleViewBucketNew, FBucketModel);

    auto listText = [this](QObject* sender, QString& text) { DetailedViewGetListTextToSpeak(sender, text); };
    FPanes.DetailedView->SetOnGetListTextToSpeak(listText);
    FPanes.DetailedView->SetOnGetListItemTextToSpeak([this](QObject* sender, const QModelIndex& item, QString& text) {
        // The row a screen reader asks for: the focus may stand on a row
        // that is not selected (Tab into the list).
        DetailedViewGetListItemTextToSpeak(sender, text, item.isValid() ? item.row() : -1);
    });
    FPanes.AnnotationWindow->OnGetListTextToSpeak = listText;

    auto action = [this](const char* name, QKeySequence keys, void (CatalogueViews::*move)()) {
        auto* a = new QAction(FWindow);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, move);
        FWindow->addAction(a);
        return a;
    };
    ActionMoveToDetailedView =
        action("ActionMoveToDetailedView", QKeySequence(Qt::CTRL | Qt::Key_G), &CatalogueViews::MoveToDetailedView);
    ActionMoveToAnnotation =
        action("ActionMoveToAnnotation", QKeySequence(Qt::CTRL | Qt::Key_H), &CatalogueViews::MoveToAnnotation);
    ActionMoveToSimpleView =
        action("ActionMoveToSimpleView", QKeySequence(Qt::CTRL | Qt::Key_I), &CatalogueViews::MoveToSimpleView);
    ActionMoveToSimpleViewBucket = action("ActionMoveToSimpleViewBucket", QKeySequence(Qt::CTRL | Qt::Key_J),
                                          &CatalogueViews::MoveToSimpleViewBucket);
}

CatalogueViews::~CatalogueViews() = default;

void CatalogueViews::SetUpTree(QTreeView* tree, BookTreeModel* model)
{
    tree->setModel(model);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    // Every row is one line: the view then never measures 100,000 rows.
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setDragEnabled(true);
    tree->header()->setSectionsMovable(true);
    tree->header()->setSortIndicatorShown(true);
    tree->setSortingEnabled(true);
    // A column is at least as wide as its caption in the language and font
    // shown.
    connect(model, &QAbstractItemModel::headerDataChanged, tree, [tree] { WidenColumnsToCaptions(tree); });
    tree->installEventFilter(this);

    auto* speech = tree->findChild<AccListSpeech*>(QString(), Qt::FindDirectChildrenOnly);
    if (!speech)
        speech = new AccListSpeech(tree);
    speech->OnGetListTextToSpeak = [this](QObject* sender, QString& text) {
        DetailedViewGetListTextToSpeak(sender, text);
    };
    speech->Attach();
    connect(tree, &QAbstractItemView::doubleClicked, this, [this] {
        if (FEditAction && FEditAction->isEnabled())
            FEditAction->trigger();
    });
    connect(tree->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this, tree] {
        // While the librarian types an author, the details wait for the pause.
        if (FSearchTimer->isActive() && FSearchTree == tree)
            return;
        RefreshDetailsCaught(tree);
    });
}

// ---------------------------------------------------------------- listing

void CatalogueViews::LoadCatalogue()
{
    FCatalogueModel->Clear();
    FBucketModel->Clear();
    ClearDetails();
    if (FCheckSlotsAssigned)
        FCheckSlotsAssigned();
    FSearchForm->RefreshStorages();
    RunCatalogueSearch(CatalogueSearchRequest::Rows(CatalogueFilter::All()));
}

void CatalogueViews::RunCatalogueSearch(const CatalogueSearchRequest& what)
{
    QTreeView* tree = FPanes.SimpleViewNew;
    FCatalogueModel->Clear();
    ClearDetails();
    Q_EMIT CatalogueListed();

    BookRecordset rows;
    switch (what.What) {
    case CatalogueSearchRequest::Kind::Filter:
        // Straight into the tree's nodes, sorted by author: the rows of
        // SelectBooks without a row store between.
        FCatalogueModel->FillFromCatalogue(FSearchForm->ChosenStorages(), what.Filter, ColAuthor, Qt::AscendingOrder);
        break;
    case CatalogueSearchRequest::Kind::DuplicatesByAuthorTitle:
        rows = SelectDuplicatesByAuthorTitle(FCtx.Settings().Storages());
        break;
    case CatalogueSearchRequest::Kind::DuplicatesByGUID:
        rows = SelectDuplicatesByGUID(FCtx.Settings().Storages());
        break;
    case CatalogueSearchRequest::Kind::DuplicatesBySize:
        rows = SelectDuplicatesBySize(FCtx.Settings().Storages());
        break;
    }
    // Sorted by author before the view sees the rows: one reset, no second
    // pass through the view.
    if (what.What != CatalogueSearchRequest::Kind::Filter)
        FCatalogueModel->FillSorted(rows, ColAuthor, Qt::AscendingOrder);
    rows = BookRecordset(); // the nodes hold what the trees need
    {
        const QSignalBlocker quiet(tree->header());
        tree->header()->setSortIndicator(ColAuthor, Qt::AscendingOrder);
    }
    Q_EMIT CatalogueListed();

    // A focused tree tells of its new current row itself (the list was
    // emptied above, so the first row is always a new one).
    const QModelIndex before = tree->currentIndex();
    if (FCatalogueModel->Count() > 0)
        tree->setCurrentIndex(FCatalogueModel->index(0, 0));
    const bool told = tree->hasFocus() && tree->currentIndex().isValid() && tree->currentIndex() != before;
    // The listed row is heard once: the focus goes straight to the tree (or,
    // when it is there already and the row was not told yet, the row is
    // announced again), not through its pane; a folded pane takes the focus
    // itself.
    if (FPanes.SimpleViewRollOut && tree->isHidden())
        FPanes.SimpleViewRollOut->setFocus();
    if (!told)
        AccListSpeech::FocusList(tree);
}

void CatalogueViews::SearchNodeClick()
{
    // The search runs as the dialog closes, before the window manager gives
    // the main window its focus back: the focus then comes straight to the
    // listed row, not first to the control the dialog was opened from (a
    // screen reader would speak that control, the list and the row).
    // A failed search is reported by the caller of this command, as before,
    // not thrown through the dialog's event loop.
    std::exception_ptr failure;
    const QMetaObject::Connection search = connect(FSearchForm, &QDialog::accepted, this, [this, &failure] {
        try {
            RunCatalogueSearch(CatalogueSearchRequest::Rows(FSearchForm->BuildFilter()));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    FSearchForm->exec();
    disconnect(search);
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- focus

void CatalogueViews::MoveToDetailedView()
{
    FPanes.DetailedView->setFocus();
}

void CatalogueViews::MoveToAnnotation()
{
    FPanes.AnnotationWindow->setFocus();
}

void CatalogueViews::MoveToSimpleView()
{
    FPanes.SimpleViewNew->setFocus();
}

void CatalogueViews::MoveToSimpleViewBucket()
{
    FPanes.SimpleViewBucketNew->setFocus();
}

void CatalogueViews::FocusCatalogueFirst()
{
    if (FPanes.SimpleViewRollOut && FPanes.SimpleViewNew->isHidden())
        FPanes.SimpleViewRollOut->setFocus();
    else
        FPanes.SimpleViewNew->setFocus();
}

const TBookNode* CatalogueViews::SelectedNode(const QTreeView* tree) const
{
    if (!tree || !tree->selectionModel())
        return nullptr;
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    return static_cast<const BookTreeModel*>(tree->model())->Node(rows.first());
}

const TBookNode* CatalogueViews::ActiveTreeSelectedNode() const
{
    QWidget* focused = FWindow->focusWidget();
    if (focused != FPanes.SimpleViewNew && focused != FPanes.SimpleViewBucketNew)
        return nullptr;
    return SelectedNode(static_cast<QTreeView*>(focused));
}

void CatalogueViews::ShowBaseColumn(bool show)
{
    FPanes.SimpleViewNew->setColumnHidden(ColBase, !show);
    FPanes.SimpleViewBucketNew->setColumnHidden(ColBase, !show);
}

// ---------------------------------------------------------------- details

void CatalogueViews::ClearDetails()
{
    FPanes.DetailedView->Items()->removeRows(0, FPanes.DetailedView->Items()->rowCount());
    FPanes.AnnotationWindow->clear();
}

void CatalogueViews::AddDetailRow(const QString& caption, const QString& value)
{
    if (value.isEmpty())
        return;
    auto* captionItem = new QStandardItem(caption);
    auto* valueItem = new QStandardItem(value);
    captionItem->setEditable(false);
    valueItem->setEditable(false);
    FPanes.DetailedView->Items()->appendRow({captionItem, valueItem});
}

void CatalogueViews::SimpleViewNewChange(QTreeView* tree)
{
    ClearDetails();
    if (FStopPreview)
        FStopPreview();
    const BookTreeModel* model = static_cast<const BookTreeModel*>(tree->model());
    const TBookNode* node = model->Node(tree->currentIndex());
    if (!node) {
        Q_EMIT DetailsShown(nullptr);
        return;
    }
    const BookRecordset row = SelectBookByID(node->ID, node->BasePath, node->Base);
    if (row.IsEmpty()) {
        Q_EMIT DetailsShown(node);
        return;
    }
    for (const ColumnChoiceItem& entry : FCtx.Settings().GetFieldsSetupList(ColumnChoiceKind::BookColumns)) {
        if (!entry.Checked)
            continue;
        const QString& name = entry.Name;
        if (name.compare(QStringLiteral("Total_size_KB"), Qt::CaseInsensitive) == 0) {
            AddDetailRow(FCatalogueModel->headerData(ColSize, Qt::Horizontal).toString(),
                         SizeMbDetailText(row.GetInt64(0, name)));
        } else if (name.compare(QStringLiteral("Total_length_SEC"), Qt::CaseInsensitive) == 0) {
            AddDetailRow(FCatalogueModel->headerData(ColDuration, Qt::Horizontal).toString(),
                         DurationText(row.GetInt64(0, name)));
        } else if (name.compare(QStringLiteral("LibNameFieldName"), Qt::CaseInsensitive) == 0) {
            AddDetailRow(FCtx.Texts().Text(QStringLiteral("LibNameFieldName")), node->Base);
        } else if (const int column = row.ColumnIndex(name); column >= 0) {
            const QString caption = GetFieldCaption(name);
            // A date as the tree shows it, not as its stored day number.
            const bool date = row.Kind(column) == ColumnKind::DateTime && !row.IsNull(0, column);
            AddDetailRow(caption.isEmpty() ? name : caption,
                         date ? DateTimeText(row.GetDouble(0, column)) : row.GetText(0, column));
        }
    }
    FPanes.AnnotationWindow->setPlainText(row.GetText(0, QStringLiteral("Annotation")));
    Q_EMIT DetailsShown(node);
}

// ---------------------------------------------------------------- incremental search

bool CatalogueViews::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress &&
        (watched == FPanes.SimpleViewNew || watched == FPanes.SimpleViewBucketNew)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                               !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (printable)
            return IncrementalSearchKey(static_cast<QTreeView*>(watched), typed);
    }
    return QObject::eventFilter(watched, event);
}

bool CatalogueViews::IncrementalSearchKey(QTreeView* tree, const QString& typed)
{
    const BookTreeModel* model = static_cast<const BookTreeModel*>(tree->model());
    if (FSearchTree != tree || !FSearchTimer->isActive())
        FSearchText.clear();
    FSearchTree = tree;
    FSearchText += typed;
    FSearchTimer->start();
    const int row = model->FindAuthorPrefix(FSearchText, std::max(tree->currentIndex().row(), 0));
    if (row >= 0)
        tree->setCurrentIndex(model->index(row, 0));
    return true;
}

void CatalogueViews::IncrementalSearchDone()
{
    FSearchText.clear();
    if (FSearchTree)
        RefreshDetailsCaught(FSearchTree);
}

void CatalogueViews::RefreshDetailsCaught(QTreeView* tree)
{
    try {
        SimpleViewNewChange(tree);
    } catch (const std::exception& e) {
        // The details stay cleared (a book another program deleted with its
        // storage, a share that went away).
        ClearDetails();
        if (FOnError) {
            FOnError(e);
        } else {
            FCtx.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
            ShowError(FCtx.Prompts(), FCtx.UserText(e));
        }
    }
}

void CatalogueViews::SetIncrementalSearchDelay(int ms)
{
    FSearchTimer->setInterval(ms);
}

// ---------------------------------------------------------------- speech

QString CatalogueViews::ColumnCaptionForSpeech(int column) const
{
    const QString caption = FCatalogueModel->headerData(column, Qt::Horizontal).toString();
    const qsizetype bracket = caption.indexOf(u'(');
    return bracket < 0 ? caption : caption.left(bracket);
}

QString CatalogueViews::BookText(const TBookNode& node) const
{
    // Each value after its column's caption, so that a listener knows which
    // is the author and which the title; a value the book lacks is left out
    // with its caption.
    QStringList parts;
    auto add = [&](int column, const QString& value) {
        if (!value.isEmpty())
            parts << ColumnCaptionForSpeech(column).trimmed() + QStringLiteral(": ") + value;
    };
    add(ColAuthor, node.Author);
    add(ColTitle, node.Title);
    add(ColBase, node.Base);
    if (node.AddDate != 0)
        add(ColAddDate, BookCellText(node, ColAddDate));
    add(ColSize, LanguageMbText(node.SizeKB) + u' ' + FCtx.Texts().Text(QStringLiteral("MbAccText")));
    add(ColDuration, DurationWords(FCtx.Texts(), node.LengthSec));
    return parts.join(QStringLiteral(", "));
}

QString BucketSpokenName(const LocalizedTexts& texts, const BookTreeModel& bucket)
{
    return MessageText(texts, QStringLiteral("SimpleViewBucketAccText"),
                       QStringLiteral("Bucket, books: %d, size: %s megabytes, duration: %s"),
                       {bucket.Count(), LanguageMbText(bucket.TotalSizeKB()), DurationWords(texts, bucket.TotalLengthSec())});
}

void CatalogueViews::DetailedViewGetListTextToSpeak(QObject* sender, QString& text) const
{
    const LocalizedTexts& texts = FCtx.Texts();
    if (sender == FPanes.DetailedView) {
        text = texts.Text(QStringLiteral("DetailedViewAccText"));
    } else if (sender == FPanes.SimpleViewNew) {
        text = MessageText(texts, QStringLiteral("SimpleViewAccText"), QStringLiteral("Catalogue, %d books"),
                           {FCatalogueModel->Count()});
    } else if (sender == FPanes.SimpleViewBucketNew) {
        // The text names megabytes: the kilobyte sum would be heard as a
        // size a thousand times too large.
        text = BucketSpokenName(texts, *FBucketModel);
    } else if (sender == FPanes.AnnotationWindow) {
        text = texts.Text(QStringLiteral("AnnotationWindowAccText"));
    }
}

void CatalogueViews::DetailedViewGetListItemTextToSpeak(QObject* sender, QString& text, int row) const
{
    if (sender == FPanes.DetailedView) {
        const QStandardItemModel* items = FPanes.DetailedView->Items();
        if (row < 0)
            row = FPanes.DetailedView->SelectedRow();
        // "Title: Детство": the caption names the value.
        if (row >= 0 && row < items->rowCount())
            text = items->item(row, 0)->text() + QStringLiteral(": ") + items->item(row, 1)->text();
    } else if (sender == FPanes.SimpleViewNew || sender == FPanes.SimpleViewBucketNew) {
        const TBookNode* node = SelectedNode(static_cast<QTreeView*>(sender));
        text = node ? BookText(*node) : QStringLiteral(",");
    }
}
