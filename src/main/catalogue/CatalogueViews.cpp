#include "main/catalogue/CatalogueViews.h"

#include "main/catalogue/BookTreeModel.h"

#include <QWidget>

CatalogueViews::CatalogueViews(ProgramContext& ctx, const CataloguePanes& panes, QWidget* window)
    : QObject(window), FCtx(ctx), FPanes(panes), FWindow(window), FCatalogueModel(new BookTreeModel(this)),
      FBucketModel(new BookTreeModel(this))
{
}

CatalogueViews::~CatalogueViews() = default;

void CatalogueViews::SetStopPreview(std::function<void()> stopPreview)
{
    FStopPreview = std::move(stopPreview);
}

void CatalogueViews::LoadCatalogue()
{
    RunCatalogueSearch(CatalogueSearchRequest::Rows(CatalogueFilter::All()));
}

void CatalogueViews::RunCatalogueSearch(const CatalogueSearchRequest&)
{
    emit CatalogueListed();
}

void CatalogueViews::SearchNodeClick() {}

void CatalogueViews::MoveToDetailedView() {}
void CatalogueViews::MoveToAnnotation() {}
void CatalogueViews::MoveToSimpleView() {}
void CatalogueViews::MoveToSimpleViewBucket() {}

const TBookNode* CatalogueViews::ActiveTreeSelectedNode() const
{
    return nullptr;
}

BookTreeModel* CatalogueViews::CatalogueModel()
{
    return FCatalogueModel;
}
BookTreeModel* CatalogueViews::BucketModel()
{
    return FBucketModel;
}

void CatalogueViews::ShowBaseColumn(bool) {}
