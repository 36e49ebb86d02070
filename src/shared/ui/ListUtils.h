#pragma once
// Helpers for list views.

class QAbstractItemView;

// When nothing is selected and the list has rows, selects row 0; then makes
// the (first) selected row the current one, so that keyboard focus and the
// screen reader start on the selection.
void SelectFirstListItem(QAbstractItemView* view);
