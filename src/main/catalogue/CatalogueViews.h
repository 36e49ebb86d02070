#pragma once
// The catalogue panes of the main window: the catalogue tree, the bucket tree,
// the detail list of the focused book and its annotation, and the search
// window that fills the catalogue tree. Everything is made for screen-reader
// users: each pane and each book has a text made for speech, and four
// actions move the focus between the panes.

#include "main/catalogue/TBookNode.h"
#include "shared/catalogue/CatalogueFilter.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>

class BookTreeModel;
class ProgramContext;
class QAction;
class QTimer;
class QTreeView;
class QWidget;
class TAccTntListView;
class TAccTntMemo;
class TSearchForm;

// What the catalogue tree lists: the rows that meet a filter, or one of the
// duplicate lists.
struct CatalogueSearchRequest {
    enum class Kind { Filter, DuplicatesByAuthorTitle, DuplicatesByGUID, DuplicatesBySize };
    Kind What = Kind::Filter;
    CatalogueFilter Filter;

    static CatalogueSearchRequest Rows(const CatalogueFilter& filter) { return {Kind::Filter, filter}; }
    static CatalogueSearchRequest Duplicates(Kind kind) { return {kind, CatalogueFilter()}; }
};

class LocalizedTexts;

// What a screen reader hears as the bucket list's name: its book count, its
// size in megabytes and its duration in words.
QString BucketSpokenName(const LocalizedTexts& texts, const BookTreeModel& bucket);

// The main window's controls that the views fill; the frame owns them.
struct CataloguePanes {
    QTreeView* SimpleViewNew = nullptr;
    QTreeView* SimpleViewBucketNew = nullptr;
    TAccTntListView* DetailedView = nullptr;
    TAccTntMemo* AnnotationWindow = nullptr;
    QWidget* SimpleViewRollOut = nullptr;
};

class CatalogueViews : public QObject
{
    Q_OBJECT
public:
    // One per main window. Sets the models, speech handlers and sorting of
    // the panes, and adds the four focus actions (Ctrl+G, Ctrl+H, Ctrl+I,
    // Ctrl+J) to the window; the frame may put them into its menus.
    CatalogueViews(ProgramContext& ctx, const CataloguePanes& panes, QWidget* window);
    ~CatalogueViews() override;

    // Called before the detail list shows another book: the frame stops its
    // preview player there when it plays.
    void SetStopPreview(std::function<void()> stopPreview) { FStopPreview = std::move(stopPreview); }
    // Where an error of the panes' own events goes (a book's row that cannot
    // be read when it is chosen); the program's exception handler. Without
    // one it is logged and shown.
    void SetOnError(std::function<void(const std::exception&)> onError) { FOnError = std::move(onError); }
    // The action a double click on a book runs when it is enabled (the
    // book card editor's).
    void SetEditAction(QAction* action) { FEditAction = action; }
    // Run by LoadCatalogue before it lists (the slot check of the recording).
    void SetCheckSlotsAssigned(std::function<void()> check) { FCheckSlotsAssigned = std::move(check); }

    // Empties both trees and the panes, lists every book of the storages the
    // search window has chosen (all enabled ones unless the user picked one).
    void LoadCatalogue();
    void RunCatalogueSearch(const CatalogueSearchRequest& what);
    // ActionSearch: the search window, modal; lists its result on OK.
    void SearchNodeClick();
    // The search window, made once with the views.
    TSearchForm* SearchForm() const { return FSearchForm; }

    void MoveToDetailedView();
    void MoveToAnnotation();
    void MoveToSimpleView();
    void MoveToSimpleViewBucket();
    // Makes the catalogue (its fold box when folded) the focus of the window
    // before its first showing.
    void FocusCatalogueFirst();
    QAction* ActionMoveToDetailedView;
    QAction* ActionMoveToAnnotation;
    QAction* ActionMoveToSimpleView;
    QAction* ActionMoveToSimpleViewBucket;

    // The first selected node of the window's focused control when that is
    // one of the trees; null otherwise.
    const TBookNode* ActiveTreeSelectedNode() const;
    // The first selected node of a tree; null when none.
    const TBookNode* SelectedNode(const QTreeView* tree) const;
    BookTreeModel* CatalogueModel() { return FCatalogueModel; }
    BookTreeModel* BucketModel() { return FBucketModel; }
    // The "Base" column of both trees (shown with two or more storages).
    void ShowBaseColumn(bool show);

    // Shows the details of a tree's node in the detail list and the
    // annotation (the tree's current node changed).
    void SimpleViewNewChange(QTreeView* tree);
    // Empties the detail list and the annotation.
    void ClearDetails();

    // Spoken texts: a pane's text (the list text), a tree's or the detail
    // list's current item, and one book. Row: the detail row asked for (-1:
    // the selected one).
    void DetailedViewGetListTextToSpeak(QObject* sender, QString& text) const;
    void DetailedViewGetListItemTextToSpeak(QObject* sender, QString& text, int row = -1) const;
    QString BookText(const TBookNode& node) const;

    // How long typing may pause inside one incremental search; after it the
    // details of the book found are shown (the platform's key interval by
    // default).
    void SetIncrementalSearchDelay(int ms);

    Q_SIGNAL void CatalogueListed();
    // The detail list was filled for a book (or emptied: null).
    Q_SIGNAL void DetailsShown(const TBookNode* node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpTree(QTreeView* tree, BookTreeModel* model);
    void AddDetailRow(const QString& caption, const QString& value);
    bool IncrementalSearchKey(QTreeView* tree, const QString& typed);
    void IncrementalSearchDone();
    QString ColumnCaptionForSpeech(int column) const;
    // The detail refresh as the trees' events run it: errors end here.
    void RefreshDetailsCaught(QTreeView* tree);

    ProgramContext& FCtx;
    CataloguePanes FPanes;
    QWidget* FWindow;
    BookTreeModel* FCatalogueModel;
    BookTreeModel* FBucketModel;
    TSearchForm* FSearchForm;
    std::function<void()> FStopPreview;
    std::function<void()> FCheckSlotsAssigned;
    std::function<void(const std::exception&)> FOnError;
    QPointer<QAction> FEditAction;

    // Incremental search: the text typed so far in which tree; details wait
    // until typing stops.
    QTimer* FSearchTimer;
    QPointer<QTreeView> FSearchTree;
    QString FSearchText;
};
