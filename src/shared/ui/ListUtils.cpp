/*
 * Puts a list view's current index on its first selected row, selecting row 0 first when nothing
 * is selected and the list has rows; a view without a model or selection model is left alone.
 */
#include "shared/ui/ListUtils.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <algorithm>

void SelectFirstListItem(QAbstractItemView* view)
{
    if (!view || !view->model() || !view->selectionModel())
        return;
    QAbstractItemModel* model = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    const QModelIndex root = view->rootIndex();
    if (!selection->hasSelection() && model->rowCount(root) > 0)
        selection->select(model->index(0, 0, root), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // Views that select single cells have no fully selected rows, so their selected cells stand
    // in.
    QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        rows = selection->selectedIndexes();
    if (rows.isEmpty())
        return;
    // Sorting orders the indexes by row, then column, so the topmost selected entry becomes
    // current, whatever order it was selected in.
    std::sort(rows.begin(), rows.end());
    // Only the focus mark moves; the selection stays as it is.
    selection->setCurrentIndex(rows.first(), QItemSelectionModel::NoUpdate);
}
