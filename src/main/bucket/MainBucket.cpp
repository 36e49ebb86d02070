/*
 * Keeps the bucket tree in step with the catalogue tree for the window's add, remove and clear
 * actions and for drags dropped on the bucket's viewport. Every change to the bucket goes through
 * the bucket model and is followed by UpdateBucketSummary, which rewrites both roll-out captions,
 * the lists' spoken names and the export actions' enabled state. UpdateActions runs on each
 * selection change, row removal, model reset and focus change, so add and remove follow whichever
 * tree holds the focus. A book enters once, matched by ID and storage path, and its catalogue
 * row's GUID is repaired after the book is shown in the bucket.
 */
#include "main/bucket/MainBucket.h"

#include "main/RollOutPanel.h"
#include "main/ZLVMainForm.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/BookSize.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/AccessibleControls.h"

#include <QAction>
#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QTreeView>

#include <algorithm>

// The form is the parent QObject, so this object and its connections are deleted with the window.
MainBucket::MainBucket(TZLVMainForm& form, ProgramContext& context) : QObject(&form), FForm(form), FContext(context)
{
    // The key says why nothing changes in sight; a drop needs no word, the
    // librarian sees it refused.
    FForm.ConnectAction(FForm.ActionBucketAdd, [this] {
        // AddSelectedToBucket returns false only when a selected book is already in the bucket, so
        // the selected node dereferenced for the title exists here; with no selection it returns
        // true and no box appears.
        if (!AddSelectedToBucket())
            ShowMessage(FContext.Prompts(),
                        MessageText(FContext.Texts(), QStringLiteral("ResultMessages.Messages.InBucket"),
                                    QStringLiteral("The book \"%s\" is already in the bucket"),
                                    {FForm.Views->SelectedNode(FForm.SimpleViewNew)->Title}));
    });
    FForm.ConnectAction(FForm.ActionDelItem, [this] { RemoveSelectedFromBucket(); });
    FForm.ConnectAction(FForm.ActionClearCart, [this] { ClearBucket(); });

    QTreeView* bucket = FForm.SimpleViewBucketNew;
    // Both the view and its viewport must accept drops; the drag events arrive at the viewport,
    // which is why the filter sits there and eventFilter checks for it.
    bucket->setAcceptDrops(true);
    bucket->viewport()->setAcceptDrops(true);
    bucket->viewport()->installEventFilter(this);

    WatchTree(FForm.SimpleViewNew);
    WatchTree(bucket);
    // Focus can move between the trees without any selection change, so the actions are also
    // recomputed on every application-wide focus change; the handle is kept so it can be cut
    // below.
    const QMetaObject::Connection focus = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
    // The window frees its views before its panes, and the panes' going
    // moves the focus: from then on the trees are no longer ours to ask.
    connect(FForm.Views, &QObject::destroyed, this, [focus] { QObject::disconnect(focus); });
    // Listing the catalogue changes its count, which the captions show.
    connect(FForm.Views, &CatalogueViews::CatalogueListed, this, [this] { UpdateBucketSummary(); });
    // The initial enabled states and captions are set before any signal arrives.
    UpdateActions();
    UpdateBucketSummary();
}

MainBucket::~MainBucket() = default;

BookTreeModel& MainBucket::Bucket() const
{
    // The views object must exist for as long as this object calls these accessors; the model is
    // dereferenced without a check.
    return *FForm.Views->BucketModel();
}

BookTreeModel& MainBucket::Catalogue() const
{
    return *FForm.Views->CatalogueModel();
}

// Connects to the tree's current selection model and model; the constructor calls it once per
// tree.
void MainBucket::WatchTree(QTreeView* tree)
{
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    QAbstractItemModel* model = tree->model();
    // Removed rows or a reset change what hasSelection reports, so the actions are rechecked after
    // either as well as after a selection change.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
}

void MainBucket::UpdateActions()
{
    // The window's focus widget stays while a menu or a tool button is used.
    const QWidget* focused = FForm.focusWidget();
    const auto hasSelection = [](const QTreeView* tree) {
        return tree->selectionModel() && tree->selectionModel()->hasSelection();
    };
    // Example: with the catalogue tree focused and a row selected, add is enabled and remove
    // disabled; focusing the bucket tree with a selection flips both, even though the catalogue's
    // selection stays.
    FForm.ActionBucketAdd->setEnabled(focused == FForm.SimpleViewNew && hasSelection(FForm.SimpleViewNew));
    FForm.ActionDelItem->setEnabled(focused == FForm.SimpleViewBucketNew && hasSelection(FForm.SimpleViewBucketNew));
}

// A linear scan over the bucket: the same ID in two storages counts as two books, so both fields
// must match.
bool MainBucket::BookInBucket(int id, const QString& basePath) const
{
    const BookTreeModel& bucket = Bucket();
    for (int row = 0; row < bucket.Count(); ++row) {
        const TBookNode& node = bucket.NodeAt(row);
        if (node.ID == id && node.BasePath == basePath)
            return true;
    }
    return false;
}

bool MainBucket::AddSelectedToBucket()
{
    const TBookNode* selected = FForm.Views->SelectedNode(FForm.SimpleViewNew);
    // No selection is not a duplicate: returning true keeps the caller from showing the
    // already-in-bucket message.
    if (!selected)
        return true;
    if (BookInBucket(selected->ID, selected->BasePath))
        return false;
    // A copy of the catalogue's node, so the steps below, the GUID repair included, work on a
    // value of their own.
    const TBookNode node = *selected;
    BookTreeModel& bucket = Bucket();
    bucket.AppendNode(node);
    // The appended node is the last row, Count() - 1; making it current selects it and scrolls the
    // bucket to it.
    const QModelIndex added = bucket.index(bucket.Count() - 1, 0);
    FForm.SimpleViewBucketNew->selectionModel()->setCurrentIndex(added, QItemSelectionModel::ClearAndSelect |
                                                                            QItemSelectionModel::Rows);
    UpdateBucketSummary();
    // The catalogue's row is heard again, once, as the librarian goes on.
    AccListSpeech::FocusList(FForm.SimpleViewNew);
    // The GUID is repaired last: if that write raises, the book stays in the bucket and the error
    // passes to the action's caller.
    RepairBookGuid(node);
    return true;
}

void MainBucket::RepairBookGuid(const TBookNode& node)
{
    // valid stays false when the row is missing, its GUID fails IsValidGuid, or the read throws;
    // in each of these cases a new GUID is written.
    bool valid = false;
    try {
        const BookRecordset row = SelectBookByID(node.ID, node.BasePath, node.Base);
        valid = !row.IsEmpty() && IsValidGuid(row.GetText(0, QStringLiteral("GUID")));
    } catch (const std::exception&) {
        // A row that cannot be read gets a GUID like one without.
    }
    if (!valid)
        UpdateBookByID(BookChanges().Set(QStringLiteral("GUID"), NewGuidString()), node.ID, node.BasePath);
}

void MainBucket::RemoveSelectedFromBucket()
{
    QTreeView* tree = FForm.SimpleViewBucketNew;
    // Nothing is removed unless the bucket tree has the focus, so a command run with the catalogue
    // focused leaves the bucket as it is; the summary is refreshed either way.
    if (FForm.focusWidget() == tree) {
        QList<int> rows;
        for (const QModelIndex& index : tree->selectionModel()->selectedRows())
            rows.append(index.row());
        // Rows are removed from the highest down, so each removal leaves the smaller row numbers
        // pointing at their own rows; example: with rows 2 and 5 selected, removing 2 first would
        // move the book of row 5 to row 4.
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (int row : std::as_const(rows))
            Bucket().RemoveRow(row);
    }
    UpdateBucketSummary();
}

void MainBucket::ClearBucket()
{
    Bucket().Clear();
    UpdateBucketSummary();
}

void MainBucket::RemoveBook(int id, const QString& basePath)
{
    BookTreeModel& bucket = Bucket();
    // Walks backward so that removing a row never skips the next one; every matching row goes, not
    // only the first.
    for (int row = bucket.Count() - 1; row >= 0; --row) {
        const TBookNode& node = bucket.NodeAt(row);
        if (node.ID == id && node.BasePath == basePath)
            bucket.RemoveRow(row);
    }
    UpdateBucketSummary();
}

void MainBucket::UpdateBucketSummary()
{
    const LocalizedTexts& texts = FContext.Texts();
    const BookTreeModel& bucket = Bucket();
    const int books = Catalogue().Count();
    FForm.SimpleViewRollOut->setTitle(
        MessageText(texts, QStringLiteral("RollOut1Text"), QStringLiteral("Catalogue (%d books)"), {books}));
    // Only an AccListSpeech that is a direct child of the tree gets the new name; a tree without
    // one is left alone.
    if (auto* speech = FForm.SimpleViewNew->findChild<AccListSpeech*>(QString(), Qt::FindDirectChildrenOnly))
        speech->SetAccessibleName(
            MessageText(texts, QStringLiteral("SimpleViewAccText"), QStringLiteral("Catalogue, %d books"), {books}));

    const qint64 seconds = bucket.TotalLengthSec();
    // The size as the bucket's list speaks it: one decimal separator, the
    // language's, in the caption and the list.
    FForm.SimpleViewBucketRollOut->setTitle(MessageText(texts, QStringLiteral("RollOut2Text"),
                                                        QStringLiteral("Bucket (%d books, %s MB, %s)"),
                                                        {bucket.Count(), LanguageMbText(bucket.TotalSizeKB()),
                                                         DurationText(seconds)}));
    if (auto* speech = FForm.SimpleViewBucketNew->findChild<AccListSpeech*>(QString(), Qt::FindDirectChildrenOnly))
        speech->SetAccessibleName(BucketSpokenName(texts, bucket));

    // An export without its work stays disabled, as every such action does.
    const auto enable = [](QAction* action, bool rule) {
        // Example: a bucket of three books enables ActionCartToXML only if the action's Connected
        // property is true; an unset property reads false, and an empty bucket disables it either
        // way.
        action->setEnabled(rule && action->property("Connected").toBool());
    };
    enable(FForm.ActionExportBasketXML, bucket.Count() > 0);
    enable(FForm.ActionCartToXML, bucket.Count() > 0);
    // The whole-catalogue export follows the catalogue's count, not the bucket's.
    enable(FForm.ActionExportXML, books > 0);
}

bool MainBucket::AcceptsDropFrom(const QObject* source) const
{
    // While a recording or a copy runs the bucket takes nothing, as its
    // add action does not.
    return source && source == FForm.SimpleViewNew && !FForm.CopyRunning();
}

void MainBucket::DropFrom(const QObject* source)
{
    if (AcceptsDropFrom(source))
        FForm.RunAction([this] { AddSelectedToBucket(); });
}

bool MainBucket::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other watched object go to the base class.
    if (watched != FForm.SimpleViewBucketNew->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (AcceptsDropFrom(drag->source()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Returning true consumes the event whether it was accepted or not, so the view's own drag
        // handling never sees it.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (AcceptsDropFrom(drop->source())) {
            drop->acceptProposedAction();
            DropFrom(drop->source());
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
