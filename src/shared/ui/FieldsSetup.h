#pragma once
// The field-order frame: a check list of columns that the librarian puts in
// order by drag and drop or with the up and down buttons. The window that
// embeds it fills, reads and draws clbFields; the frame itself only reorders
// (an item keeps its check mark and data when it moves).

#include "shared/ui/FormLanguage.h"

#include <QPoint>

class QMimeData;
class TAccTntBitBtn;
class TAccTntCheckListBox;

// What a drag inside the list carries: the index of the dragged item.
struct TItemIdxDragObj {
    int Index = -1;

    static const QString MimeType;
    QMimeData* ToMimeData() const;
    // False when Data carries no item index.
    static bool FromMimeData(const QMimeData* Data, TItemIdxDragObj& Result);
};

class TFieldsSetup : public TTntFrame
{
    Q_OBJECT
public:
    // Fills Parent (its layout gets the frame) when a parent is given.
    explicit TFieldsSetup(QWidget* parent = nullptr);

    TAccTntCheckListBox* clbFields;
    TAccTntBitBtn* btnUp;
    TAccTntBitBtn* btnDown;

    // Enables the buttons for the selected item.
    void FormShow();
    void btnUpClick();
    void btnDownClick();
    // Where a drop at Pos (in the list's viewport) puts the dragged item: the
    // row under it, the last row below the last one.
    int DropTarget(const QPoint& Pos) const;
    void clbFieldsDragDrop(const TItemIdxDragObj& Source, const QPoint& Pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void MoveSelected(int delta);
    void MoveItem(int from, int to);
    void clbFieldsStartDrag();

    QPoint FPressPos;
    bool FPressed = false;
};
