/*
 * Lets the user put a check list's items in order with the up and down buttons or by dragging one
 * item onto another. The frame filters the list viewport's mouse and drag events itself. A left
 * press followed by a move of the start-drag distance starts a drag that carries the selected
 * row's index as MIME data. A drop that carries such an index moves that row to the row under the
 * cursor. Every move goes through MoveItem, which selects the moved row and updates the buttons
 * through FormShow; FormShow also runs on each row or selection change.
 */
#include "shared/ui/FieldsSetup.h"

#include "shared/ui/AccessibleControls.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

const QString TItemIdxDragObj::MimeType = QStringLiteral("application/x-zelvor-item-index");

QMimeData* TItemIdxDragObj::ToMimeData() const
{
    auto* data = new QMimeData;
    // The index travels as decimal text: row 3 becomes the bytes "3", which FromMimeData turns
    // back into a number with toInt.
    data->setData(MimeType, QByteArray::number(Index));
    return data;
}

bool TItemIdxDragObj::FromMimeData(const QMimeData* Data, TItemIdxDragObj& Result)
{
    if (!Data || !Data->hasFormat(MimeType))
        return false;
    bool ok = false;
    const int index = Data->data(MimeType).toInt(&ok);
    // A payload that is not a number leaves ok false, so the drag is refused.
    if (!ok)
        return false;
    Result.Index = index;
    return true;
}

TFieldsSetup::TFieldsSetup(QWidget* parent) : TTntFrame(parent)
{
    setObjectName(QStringLiteral("FieldsSetup"));
    setFrameShape(QFrame::NoFrame);

    clbFields = new TAccTntCheckListBox(this);
    clbFields->setObjectName(QStringLiteral("clbFields"));
    clbFields->setDragEnabled(false); // the frame's own drag, with its own drop rule
    // Drops land on the viewport, not on the view, so the viewport accepts them and this frame
    // filters its events.
    clbFields->viewport()->setAcceptDrops(true);
    clbFields->viewport()->installEventFilter(this);
    btnUp = new TAccTntBitBtn(this);
    btnUp->setObjectName(QStringLiteral("btnUp"));
    btnUp->setText(QStringLiteral("▲"));
    btnDown = new TAccTntBitBtn(this);
    btnDown->setObjectName(QStringLiteral("btnDown"));
    btnDown->setText(QStringLiteral("▼"));

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnUp);
    buttons->addWidget(btnDown);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(clbFields, 1);
    layout->addLayout(buttons);

    connect(btnUp, &QPushButton::clicked, this, &TFieldsSetup::btnUpClick);
    connect(btnDown, &QPushButton::clicked, this, &TFieldsSetup::btnDownClick);
    // Clicks and keys move the selection; the buttons follow it.
    connect(clbFields->Items(), &QAbstractItemModel::rowsInserted, this, &TFieldsSetup::FormShow);
    connect(clbFields->Items(), &QAbstractItemModel::rowsRemoved, this, &TFieldsSetup::FormShow);
    connect(clbFields->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFieldsSetup::FormShow);
    connect(clbFields->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFieldsSetup::FormShow);

    if (parent) {
        // A parent without a layout gets one with no margins, so the frame fills it.
        if (!parent->layout()) {
            auto* fill = new QVBoxLayout(parent);
            fill->setContentsMargins(0, 0, 0, 0);
        }
        parent->layout()->addWidget(this);
    }
    // Sets the buttons for the list as it is now; an empty list disables both.
    FormShow();
}

void TFieldsSetup::showEvent(QShowEvent* event)
{
    TTntFrame::showEvent(event);
    FormShow();
}

void TFieldsSetup::FormShow()
{
    const int index = clbFields->ItemIndex();
    // With 4 items, row 0 enables only Down and row 3 only Up; no selection (-1) disables both.
    btnUp->setEnabled(index > 0);
    btnDown->setEnabled(index >= 0 && index < clbFields->Count() - 1);
}

void TFieldsSetup::MoveItem(int from, int to)
{
    QStandardItemModel* items = clbFields->Items();
    // Out-of-range rows are ignored, so Up on row 0 (to = -1) or Down on the last row does
    // nothing.
    if (from < 0 || from >= items->rowCount() || to < 0 || to >= items->rowCount())
        return;
    if (from != to)
        items->insertRow(to, items->takeRow(from));
    clbFields->SetItemIndex(to);
    FormShow();
}

void TFieldsSetup::MoveSelected(int delta)
{
    const int index = clbFields->ItemIndex();
    if (index >= 0)
        MoveItem(index, index + delta);
}

void TFieldsSetup::btnUpClick()
{
    MoveSelected(-1);
}

void TFieldsSetup::btnDownClick()
{
    MoveSelected(+1);
}

int TFieldsSetup::DropTarget(const QPoint& Pos) const
{
    const QModelIndex under = clbFields->indexAt(Pos);
    // A drop below the last row, or on empty space, puts the item last; on an empty list this
    // gives -1, which MoveItem rejects.
    return under.isValid() ? under.row() : clbFields->Count() - 1;
}

void TFieldsSetup::clbFieldsDragDrop(const TItemIdxDragObj& Source, const QPoint& Pos)
{
    MoveItem(Source.Index, DropTarget(Pos));
}

void TFieldsSetup::clbFieldsStartDrag()
{
    const int index = clbFields->ItemIndex();
    if (index < 0)
        return;
    auto* drag = new QDrag(clbFields);
    drag->setMimeData(TItemIdxDragObj{index}.ToMimeData());
    // exec returns only after the drag ends; the move itself happens in the Drop case of
    // eventFilter, not here.
    drag->exec(Qt::MoveAction);
}

bool TFieldsSetup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != clbFields->viewport())
        return TTntFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left press arms a drag; its position is kept to measure how far the mouse has
        // gone.
        FPressed = mouse->button() == Qt::LeftButton;
        FPressPos = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease:
        FPressed = false;
        break;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (FPressed &&
            (mouse->position().toPoint() - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
            // Disarmed before the drag starts, so the moves during it start no second drag; the
            // move is consumed and not passed to the list.
            FPressed = false;
            clbFieldsStartDrag();
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        TItemIdxDragObj source;
        // Only drags that carry an item index are accepted; true is returned either way, so the
        // list's own drag handling never sees the event.
        if (TItemIdxDragObj::FromMimeData(drag->mimeData(), source))
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        TItemIdxDragObj source;
        if (!TItemIdxDragObj::FromMimeData(drop->mimeData(), source))
            return true;
        drop->acceptProposedAction();
        // The drop position is in viewport coordinates, which is what DropTarget expects.
        clbFieldsDragDrop(source, drop->position().toPoint());
        return true;
    }
    default:
        break;
    }
    return TTntFrame::eventFilter(watched, event);
}
