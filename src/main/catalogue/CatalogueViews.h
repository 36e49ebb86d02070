#pragma once
// The catalogue panes of the main window: the catalogue tree, the bucket tree,
// the detail list of the selected book and its annotation, and the search
// window that fills the catalogue tree.

#include "main/catalogue/TBookNode.h"
#include "shared/catalogue/CatalogueFilter.h"

#include <QObject>

#include <functional>
#include <memory>

class BookTreeModel;
class ProgramContext;
class QTreeView;
class QWidget;
class TAccTntListView;
class TAccTntMemo;

// What the catalogue tree lists: the rows that meet a filter, or one of the
// duplicate lists.
struct CatalogueSearchRequest {
    enum class Kind { Filter, DuplicatesByAuthorTitle, DuplicatesByGUID, DuplicatesBySize };
    Kind What = Kind::Filter;
    CatalogueFilter Filter;

    static CatalogueSearchRequest Rows(const CatalogueFilter& filter) { return {Kind::Filter, filter}; }
    static CatalogueSearchRequest Duplicates(Kind kind) { return {kind, CatalogueFilter()}; }
};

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
    // One per main window.
    CatalogueViews(ProgramContext& ctx, const CataloguePanes& panes, QWidget* window);
    ~CatalogueViews() override;

    // Called before the detail list shows another book: the frame stops its
    // preview player there when it plays.
    void SetStopPreview(std::function<void()> stopPreview);

    // Lists the whole catalogue.
    void LoadCatalogue();
    void RunCatalogueSearch(const CatalogueSearchRequest& what);
    // ActionSearch: the search window, modal; lists its result on OK.
    void SearchNodeClick();

    // Ctrl+G, Ctrl+H, Ctrl+I, Ctrl+J.
    void MoveToDetailedView();
    void MoveToAnnotation();
    void MoveToSimpleView();
    void MoveToSimpleViewBucket();

    // The selected book of the tree that has (or last had) the focus; null
    // when none.
    const TBookNode* ActiveTreeSelectedNode() const;
    BookTreeModel* CatalogueModel();
    BookTreeModel* BucketModel();
    void ShowBaseColumn(bool show);

    Q_SIGNAL void CatalogueListed();

private:
    ProgramContext& FCtx;
    CataloguePanes FPanes;
    QWidget* FWindow;
    std::function<void()> FStopPreview;
    BookTreeModel* FCatalogueModel = nullptr;
    BookTreeModel* FBucketModel = nullptr;
};
