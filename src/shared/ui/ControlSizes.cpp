/*
 * Widens a tree view's columns to their captions, reports the width that shows every column, and
 * switches off a label's kerning, so texts fit in any language and font.
 */
#include "shared/ui/ControlSizes.h"

#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTreeView>

void WidenColumnsToCaptions(QTreeView* view)
{
    QHeaderView* header = view->header();
    for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column))
            view->setColumnWidth(column, qMax(view->columnWidth(column), header->sectionSizeHint(column)));
}

int WidthToShowAllColumns(const QTreeView* view)
{
    // The frame counts on both sides, and room for the vertical scroll bar is added whether or not
    // one shows.
    return view->header()->length() + 2 * view->frameWidth() +
           view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
}

void MeasureShortcutTextAsDrawn(QLabel* label)
{
    QFont font = label->font();
    font.setKerning(false);
    label->setFont(font);
}
