/*
 * Builds the accessible objects that stand behind the controls. TControlAccessibility answers a
 * screen reader for a single-value control by asking its IAccessibleControl on each call, and for
 * editors it also serves the text and editable-text interfaces over a QLineEdit or QPlainTextEdit.
 * WindowAccessibility lists a window's children without its decorations. CheckListAccessibility
 * gives each line of a check list a check-box object of its own, made the first time it is asked
 * for. GuardedQtAccessibility stands in front of Qt's own object and passes every call on, except
 * the word or sentence at an offset and cells outside the table, which it answers itself; words
 * and sentences for both editors and guarded objects come from TextItemAtOffset.
 */
#include "shared/ui/AccessibleObjects.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFocusFrame>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>

#include <cstring>

// The state is packed into one number so that it can be stored in FLastState and compared whole;
// the byte copy needs both to be the same size.
static_assert(sizeof(QAccessible::State) == sizeof(quint64), "state bits fit one number");

// Copies the state's bits into a number, so that a stored state and a new one can be compared as
// two numbers.
quint64 PackAccessibleState(const QAccessible::State& state)
{
    quint64 bits = 0;
    std::memcpy(&bits, static_cast<const void*>(&state), sizeof bits);
    return bits;
}

// The reverse of PackAccessibleState: a number it made gives back the same state bits.
QAccessible::State UnpackAccessibleState(quint64 bits)
{
    QAccessible::State state;
    std::memcpy(static_cast<void*>(&state), &bits, sizeof bits);
    return state;
}

// The role given to QAccessibleWidget here is fixed at creation; role() below asks the control
// again on each call.
TControlAccessibility::TControlAccessibility(QWidget* widget, IAccessibleControl* control)
    : QAccessibleWidget(widget, control->GetRole()), FControl(control)
{
    // What the screen reader learns now is what later changes are compared with.
    control->FLastRect = rect();
    control->FLastName = text(QAccessible::Name);
    control->FLastValue = text(QAccessible::Value);
    control->FLastState = PackAccessibleState(state());
    // From now on the Last fields hold what the object first reported, ready for the first change
    // check.
    control->FSnapshotTaken = true;
}

// The control may be gone while a screen reader still holds the object.
IAccessibleControl* TControlAccessibility::control() const
{
    // Every method below goes through this, so once isValid is false they answer empty, NoRole or
    // nothing instead of touching the control.
    return isValid() ? FControl : nullptr;
}

QLineEdit* TControlAccessibility::lineEdit() const
{
    IAccessibleControl* c = control();
    // A combo box answers its line edit, which Qt leaves null when the combo box is not editable;
    // such a control then has no text interface.
    return c ? qobject_cast<QLineEdit*>(c->GetTextWidget()) : nullptr;
}

QPlainTextEdit* TControlAccessibility::plainTextEdit() const
{
    IAccessibleControl* c = control();
    return c ? qobject_cast<QPlainTextEdit*>(c->GetTextWidget()) : nullptr;
}

QString TControlAccessibility::fullText() const
{
    if (QLineEdit* edit = lineEdit())
        return edit->echoMode() == QLineEdit::Normal ? edit->text() : edit->displayText();
    if (QPlainTextEdit* memo = plainTextEdit())
        return memo->toPlainText();
    return QString();
}

QString TControlAccessibility::text(QAccessible::Text t) const
{
    IAccessibleControl* c = control();
    if (!c)
        return QString();
    switch (t) {
    case QAccessible::Name: {
        QString name = c->GetSpokenName();
        // An empty spoken name falls back on what Qt's widget object finds, such as the widget's
        // accessibleName or the label whose buddy it is.
        return name.isEmpty() ? QAccessibleWidget::text(t) : name;
    }
    case QAccessible::Value:
        return c->GetValue();
    case QAccessible::Description: {
        // The language file copies a button's caption into its hint; a
        // description that repeats the name would be heard twice.
        const QString description = QAccessibleWidget::text(t);
        // Compared with the name as it is spoken now, the handler's text included.
        return description == text(QAccessible::Name) ? QString() : description;
    }
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::Role TControlAccessibility::role() const
{
    IAccessibleControl* c = control();
    // NoRole once the control is gone.
    return c ? c->GetRole() : QAccessible::NoRole;
}

QAccessible::State TControlAccessibility::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    if (IAccessibleControl* c = control())
        c->AddState(s);
    return s;
}

void* TControlAccessibility::interface_cast(QAccessible::InterfaceType t)
{
    // Only a control with a line edit or a memo offers the text interfaces; a check box or a combo
    // box that cannot be edited gets Qt's widget interfaces alone.
    const bool editor = lineEdit() || plainTextEdit();
    if (t == QAccessible::TextInterface && editor)
        return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface && editor)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QComboBox* TControlAccessibility::comboBox() const
{
    // Decided by the widget's type, not by the role; null once the control is gone.
    return control() ? qobject_cast<QComboBox*>(widget()) : nullptr;
}

int TControlAccessibility::childCount() const
{
    // A combo box's only child is the object of its drop-down list, so the screen reader finds the
    // rows of the open list beneath the combo box.
    return comboBox() ? 1 : QAccessibleWidget::childCount();
}

QAccessibleInterface* TControlAccessibility::child(int index) const
{
    if (QComboBox* combo = comboBox())
        return index == 0 ? QAccessible::queryAccessibleInterface(combo->view()) : nullptr;
    return QAccessibleWidget::child(index);
}

int TControlAccessibility::indexOfChild(const QAccessibleInterface* child) const
{
    if (QComboBox* combo = comboBox())
        return child && child->object() == combo->view() ? 0 : -1;
    return QAccessibleWidget::indexOfChild(child);
}

QStringList TControlAccessibility::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    IAccessibleControl* c = control();
    // A disabled control offers only Qt's action names.
    if (!c || !widget()->isEnabled())
        return names;
    if (qobject_cast<QAbstractButton*>(widget())) {
        // A check-box role toggles and every other button presses; doAction carries out both with
        // a click.
        names.prepend(c->GetRole() == QAccessible::CheckBox ? QAccessibleActionInterface::toggleAction()
                                                            : QAccessibleActionInterface::pressAction());
    } else if (auto* combo = qobject_cast<QComboBox*>(widget())) {
        Q_UNUSED(combo)
        names.prepend(QAccessibleActionInterface::showMenuAction());
    }
    return names;
}

void TControlAccessibility::doAction(const QString& actionName)
{
    // A disabled control ignores every action, Qt's included.
    if (!widget()->isEnabled())
        return;
    if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
        if (actionName == QAccessibleActionInterface::pressAction() ||
            actionName == QAccessibleActionInterface::toggleAction()) {
            // A click toggles a check box or presses a button, with the same signals a mouse click
            // gives.
            button->click();
            return;
        }
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget())) {
        if (actionName == QAccessibleActionInterface::showMenuAction()) {
            // Being virtual, this reaches TAccTntComboBox's own showPopup.
            combo->showPopup();
            return;
        }
    }
    QAccessibleWidget::doAction(actionName);
}

// ---- text interface over a line edit or a plain-text memo ----

void TControlAccessibility::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // There is only one selection, number 0; for any other number both ends are 0.
    if (selectionIndex != 0)
        return;
    if (QLineEdit* edit = lineEdit()) {
        if (edit->hasSelectedText()) {
            *startOffset = edit->selectionStart();
            *endOffset = edit->selectionEnd();
        }
    } else if (QPlainTextEdit* memo = plainTextEdit()) {
        // A memo without a selection gives the caret's position as both ends, while a line edit
        // without one gives 0 and 0.
        const QTextCursor cursor = memo->textCursor();
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
}

int TControlAccessibility::selectionCount() const
{
    if (QLineEdit* edit = lineEdit())
        return edit->hasSelectedText() ? 1 : 0;
    if (QPlainTextEdit* memo = plainTextEdit())
        return memo->textCursor().hasSelection() ? 1 : 0;
    return 0;
}

void TControlAccessibility::addSelection(int startOffset, int endOffset)
{
    // A second selection cannot exist, so adding one replaces selection 0.
    setSelection(0, startOffset, endOffset);
}

void TControlAccessibility::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    if (QLineEdit* edit = lineEdit()) {
        edit->deselect();
    } else if (QPlainTextEdit* memo = plainTextEdit()) {
        QTextCursor cursor = memo->textCursor();
        cursor.clearSelection();
        memo->setTextCursor(cursor);
    }
}

void TControlAccessibility::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // Offsets outside the text are pulled in to its ends: in a text of 5 characters, a selection
    // from -3 to 9 becomes 0 to 5.
    const int count = characterCount();
    startOffset = qBound(0, startOffset, count);
    endOffset = qBound(0, endOffset, count);
    if (QLineEdit* edit = lineEdit()) {
        edit->setSelection(startOffset, endOffset - startOffset);
    } else if (QPlainTextEdit* memo = plainTextEdit()) {
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(startOffset);
        // The anchor stays at the start and the caret moves to the end, so the caret ends where
        // the selection ends.
        cursor.setPosition(endOffset, QTextCursor::KeepAnchor);
        memo->setTextCursor(cursor);
    }
}

int TControlAccessibility::cursorPosition() const
{
    if (QLineEdit* edit = lineEdit())
        return edit->cursorPosition();
    if (QPlainTextEdit* memo = plainTextEdit())
        return memo->textCursor().position();
    return 0;
}

void TControlAccessibility::setCursorPosition(int position)
{
    // Clamped the same way: position 99 in a text of 5 characters puts the caret after the last
    // character.
    position = qBound(0, position, characterCount());
    if (QLineEdit* edit = lineEdit()) {
        edit->setCursorPosition(position);
    } else if (QPlainTextEdit* memo = plainTextEdit()) {
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(position);
        memo->setTextCursor(cursor);
    }
}

QString TControlAccessibility::text(int startOffset, int endOffset) const
{
    const QString all = fullText();
    startOffset = qBound(0, startOffset, int(all.size()));
    // A negative end stands for the text's end, and an end before the start is raised to the
    // start: in "abcdef", text(2, -1) gives "cdef" and text(4, 2) gives nothing.
    endOffset = qBound(startOffset, endOffset < 0 ? int(all.size()) : endOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

int TControlAccessibility::characterCount() const
{
    // Counts the text as fullText returns it, so a password field counts its shown characters.
    return int(fullText().size());
}

QRect TControlAccessibility::characterRect(int offset) const
{
    const QString all = fullText();
    // No box is given for an offset outside the text, nor for the position just past its last
    // character.
    if (offset < 0 || offset >= all.size())
        return QRect();
    if (QLineEdit* edit = lineEdit()) {
        // The line edit shows the text from its contents' left edge; the
        // scrolled-away part of a long text is not accounted for (Qt keeps it
        // private), which only shifts the box a screen magnifier follows.
        const QFontMetrics fm(edit->font());
        const QRect contents = edit->contentsRect().marginsRemoved(edit->textMargins());
        const int x = contents.left() + fm.horizontalAdvance(all.left(offset));
        const int width = fm.horizontalAdvance(all.at(offset));
        // The line of text is centred in the contents' height, so its top lies half the spare
        // height down: contents 20 high with a font 14 high put it 3 below the top.
        const int top = contents.top() + (contents.height() - fm.height()) / 2;
        return QRect(edit->mapToGlobal(QPoint(x, top)), QSize(width, fm.height()));
    }
    if (QPlainTextEdit* memo = plainTextEdit()) {
        QTextCursor cursor(memo->document());
        cursor.setPosition(offset);
        // The caret's rectangle at Offset gives the left edge and the line height in viewport
        // coordinates, which is why the mapping goes through the viewport.
        const QRect caret = memo->cursorRect(cursor);
        const QFontMetrics fm(memo->font());
        const QPoint topLeft = memo->viewport()->mapToGlobal(caret.topLeft());
        // The width is that of this one character in the memo's font.
        return QRect(topLeft, QSize(fm.horizontalAdvance(all.at(offset)), caret.height()));
    }
    return QRect();
}

int TControlAccessibility::offsetAtPoint(const QPoint& point) const
{
    // Only a control without text answers -1.
    if (QLineEdit* edit = lineEdit())
        return edit->cursorPositionAt(edit->mapFromGlobal(point));
    if (QPlainTextEdit* memo = plainTextEdit())
        return memo->cursorForPosition(memo->viewport()->mapFromGlobal(point)).position();
    return -1;
}

// Both kinds of editor scroll by moving the caret and leave it at startIndex, so the user's caret
// moves along with the scroll.
void TControlAccessibility::scrollToSubstring(int startIndex, int endIndex)
{
    if (QLineEdit* edit = lineEdit()) {
        // Moving the caret to each end makes the line edit scroll both into view.
        edit->setCursorPosition(endIndex);
        edit->setCursorPosition(startIndex);
    } else if (QPlainTextEdit* memo = plainTextEdit()) {
        QTextCursor cursor = memo->textCursor();
        // The ends are clamped here; ensureCursorVisible after each move brings each end into
        // view, and the start comes last so that it is the one left in view.
        cursor.setPosition(qBound(0, endIndex, characterCount()));
        memo->setTextCursor(cursor);
        memo->ensureCursorVisible();
        cursor.setPosition(qBound(0, startIndex, characterCount()));
        memo->setTextCursor(cursor);
        memo->ensureCursorVisible();
    }
}

QString TControlAccessibility::attributes(int offset, int* startOffset, int* endOffset) const
{
    // Plain text: one run without attributes over the whole text.
    Q_UNUSED(offset)
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

QString TControlAccessibility::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const
{
    // Words and sentences come from the shared search; other boundaries come from Qt's default
    // over this object's text.
    return TextItemAtOffset(*this, offset, boundaryType, startOffset, endOffset);
}

void TControlAccessibility::deleteText(int startOffset, int endOffset)
{
    // Deleting and inserting are replacements with an empty text or an empty range, so every edit
    // takes the same path.
    replaceText(startOffset, endOffset, QString());
}

void TControlAccessibility::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

void TControlAccessibility::replaceText(int startOffset, int endOffset, const QString& text)
{
    const int count = characterCount();
    startOffset = qBound(0, startOffset, count);
    endOffset = qBound(startOffset, endOffset, count);
    // This return is needed: del() on a line edit with nothing selected would delete the character
    // after the caret.
    if (startOffset == endOffset && text.isEmpty())
        return;
    if (QLineEdit* edit = lineEdit()) {
        // A read-only editor ignores the change and stays as it is.
        if (edit->isReadOnly())
            return;
        // Through the edit's own editing, so its validator, undo and change
        // signals see the change as if typed.
        edit->setSelection(startOffset, endOffset - startOffset);
        if (text.isEmpty())
            edit->del();
        else
            edit->insert(text);
    } else if (QPlainTextEdit* memo = plainTextEdit()) {
        if (memo->isReadOnly())
            return;
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(startOffset);
        cursor.setPosition(endOffset, QTextCursor::KeepAnchor);
        // With the range selected, inserting replaces it and the caret ends after the new text:
        // "xy" put over offsets 3 to 4 leaves the caret at 5.
        cursor.insertText(text);
        memo->setTextCursor(cursor);
    }
}

// ---- windows ----

WindowAccessibility::WindowAccessibility(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

// The children Qt lists for a widget, less the decorations.
QList<QWidget*> WindowAccessibility::spokenChildren() const
{
    QList<QWidget*> children;
    // The list is rebuilt on each call in the widget's own child order, so child and indexOfChild
    // agree as long as the children stay the same between calls.
    for (QObject* o : widget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Skipped: other windows, Qt's focus frame and rubber band, menus, and widgets marked as
        // decorations.
        if (!w || w->isWindow() || qobject_cast<QFocusFrame*>(w) || qobject_cast<QMenu*>(w) ||
            w->objectName() == QLatin1String("qt_rubberband") || IsAccessibleDecoration(w))
            continue;
        children.append(w);
    }
    return children;
}

int WindowAccessibility::childCount() const
{
    return int(spokenChildren().size());
}

QAccessibleInterface* WindowAccessibility::child(int index) const
{
    const QList<QWidget*> children = spokenChildren();
    return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
}

int WindowAccessibility::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    // A child that is not a widget, or one that was skipped, gives -1.
    return int(spokenChildren().indexOf(qobject_cast<QWidget*>(child->object())));
}

QAccessibleInterface* WindowAccessibility::childAt(int x, int y) const
{
    const QList<QWidget*> children = spokenChildren();
    // The search runs from the last child back, because a later sibling is drawn over an earlier
    // one; the first visible child whose box holds the point is the answer.
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(children.at(i));
        if (iface && iface->rect().contains(x, y) && children.at(i)->isVisible())
            return iface;
    }
    return nullptr;
}

// ---- check list ----

class CheckListAccessibility::Line : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The name and state the line has when it is made count as already told, so
    // AnnounceLineChanges reports only later changes.
    Line(QListView* view, int row) : FView(view), FRow(row)
    {
        FLastName = text(QAccessible::Name);
        FLastChecked = checked();
    }

    QModelIndex index() const
    {
        QAbstractItemModel* model = FView ? FView->model() : nullptr;
        // A line stands for a row number, not an item: once the model has fewer rows the line
        // becomes invalid, and an item moved under it shows up as a new name.
        return model && FRow < model->rowCount() ? model->index(FRow, 0) : QModelIndex();
    }
    // A partly checked line counts as unchecked.
    bool checked() const { return index().data(Qt::CheckStateRole).toInt() == Qt::Checked; }

    bool isValid() const override { return index().isValid(); }
    // No QObject backs a line; the view's object is its parent.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FView ? FView->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return FView ? QAccessible::queryAccessibleInterface(FView.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        // A line has a name, its shown text, and no other text.
        return t == QAccessible::Name ? index().data(Qt::DisplayRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const QModelIndex i = index();
        if (!i.isValid())
            return QRect();
        // visualRect is in viewport coordinates; moving it by the viewport's position on screen
        // gives screen coordinates.
        return FView->visualRect(i).translated(FView->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const QModelIndex i = index();
        if (!i.isValid()) {
            s.invalid = true;
            return s;
        }
        s.checkable = true;
        s.checked = checked();
        s.focusable = true;
        s.selectable = true;
        s.selected = FView->selectionModel() && FView->selectionModel()->isSelected(i);
        // Focused means current in the view, whether or not the view itself holds the focus.
        s.focused = FView->currentIndex() == i;
        s.disabled = !FView->isEnabled();
        // Invisible while the view is hidden or while the row is scrolled out of the viewport.
        s.invisible = !FView->isVisible() || !FView->viewport()->rect().intersects(FView->visualRect(i));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // One action, toggle; doAction ignores it when it cannot apply.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& actionName) override
    {
        const QModelIndex i = index();
        if (actionName != toggleAction() || !i.isValid() || !FView->isEnabled() ||
            !i.flags().testFlag(Qt::ItemIsUserCheckable))
            return;
        // Toggled through the model, as a click on the box would do it; a partly checked line
        // becomes checked.
        FView->model()->setData(i, checked() ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QPointer<QListView> FView;
    const int FRow;
    QString FLastName;
    bool FLastChecked = false;
};

CheckListAccessibility::CheckListAccessibility(QListView* view) : QAccessibleWidget(view, QAccessible::List) {}

CheckListAccessibility::~CheckListAccessibility()
{
    // Only the lines made so far were registered, so only those are deleted.
    for (QAccessible::Id id : std::as_const(FLines))
        QAccessible::deleteAccessibleInterface(id);
}

QListView* CheckListAccessibility::view() const
{
    // This object is only made over a QListView, which the constructor takes.
    return static_cast<QListView*>(widget());
}

int CheckListAccessibility::childCount() const
{
    // Zero once the view is gone, so no line is made for it.
    const QAbstractItemModel* model = isValid() ? view()->model() : nullptr;
    return model ? model->rowCount() : 0;
}

QAccessibleInterface* CheckListAccessibility::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Lines are made on first request, together with every missing line before Index, so the line
    // of row r always sits at FLines[r]; registering each one gives it the number by which it is
    // found again.
    while (FLines.size() <= index)
        FLines.append(QAccessible::registerAccessibleInterface(new Line(view(), int(FLines.size()))));
    return QAccessible::accessibleInterface(FLines.at(index));
}

int CheckListAccessibility::indexOfChild(const QAccessibleInterface* child) const
{
    // FLines can hold more lines than the model now has rows; those beyond the row count are not
    // children.
    for (int i = 0; i < FLines.size() && i < childCount(); ++i)
        if (QAccessible::accessibleInterface(FLines.at(i)) == child)
            return i;
    return -1;
}

QAccessibleInterface* CheckListAccessibility::childAt(int x, int y) const
{
    if (!isValid())
        return nullptr;
    // The point comes in screen coordinates and is turned into the viewport's for indexAt.
    const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return at.isValid() ? child(at.row()) : nullptr;
}

QAccessibleInterface* CheckListAccessibility::focusChild() const
{
    // A line is the focus child only while the view itself holds the focus.
    if (!isValid() || !view()->hasFocus() || !view()->currentIndex().isValid())
        return nullptr;
    return child(view()->currentIndex().row());
}

// Only lines already made are checked, since a screen reader can only have heard of those; every
// event goes to the caller's Send.
void CheckListAccessibility::AnnounceLineChanges(const std::function<void(QAccessibleEvent&)>& send)
{
    for (int row = 0; row < FLines.size() && row < childCount(); ++row) {
        auto* line = static_cast<Line*>(QAccessible::accessibleInterface(FLines.at(row)));
        if (!line)
            continue;
        const QString name = line->text(QAccessible::Name);
        if (name != line->FLastName) {
            line->FLastName = name;
            // The event is sent for the list with the line's row as child, so it stands for that
            // line's own name change.
            QAccessibleEvent event(view(), QAccessible::NameChanged);
            event.setChild(row);
            send(event);
        }
        const bool checked = line->checked();
        if (checked != line->FLastChecked) {
            line->FLastChecked = checked;
            // Only the checked bit is set: the event tells which part of the state changed, and
            // the new value is read from the line.
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(view(), changed);
            event.setChild(row);
            send(event);
        }
    }
}

// ---- words and sentences ----

QString TextItemAtOffset(const QAccessibleTextInterface& text, int offset, QAccessible::TextBoundaryType boundaryType,
                         int* startOffset, int* endOffset)
{
    QTextBoundaryFinder::BoundaryType type;
    if (boundaryType == QAccessible::WordBoundary)
        type = QTextBoundaryFinder::Word;
    else if (boundaryType == QAccessible::SentenceBoundary)
        type = QTextBoundaryFinder::Sentence;
    else
        return text.QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);

    const QString all = text.text(0, text.characterCount());
    const int length = int(all.size());
    // -2 stands for the caret's position and -1 for the end of the text.
    if (offset == -2)
        offset = text.cursorPosition();
    if (offset == -1)
        offset = length;
    // An empty text or an offset outside it gives no item, and both ends are -1.
    if (all.isEmpty() || offset < 0 || offset > length) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    // An item begins or ends at each of its edges; the text's own ends are
    // edges too. Each step moves one character, so the search ends.
    QTextBoundaryFinder finder(type, all);
    const auto isEdge = [&](int position) {
        if (position <= 0 || position >= length)
            return true;
        finder.setPosition(position);
        return finder.isAtBoundary() &&
               (finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem));
    };
    // In "Hello world", offset 7 walks back to 6, where "world" starts, and the end walks on to
    // 11, giving "world"; offset 5, the space, is itself an edge because "Hello" ends there, so it
    // gives the space alone, 5 to 6.
    int start = offset;
    while (!isEdge(start))
        --start;
    int end = start;
    // At the text's end the start equals the length, and the empty item found there is returned
    // with both ends at the length.
    if (end < length)
        do
            ++end;
        while (!isEdge(end));
    *startOffset = start;
    *endOffset = end;
    return all.mid(start, end - start);
}

// ---- Qt's objects, guarded ----

// A cell the table does not have: the bridge asks its position, its extent
// and whether it is selected, and hands it out nowhere.
class GuardedQtAccessibility::CellOutside : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    // The table owns it; the same cell is reused for every question, so its row and column are
    // those of the latest cellAt.
    explicit CellOutside(GuardedQtAccessibility* table) : FTable(table) {}
    int Row = -1;
    int Column = -1;

    bool isValid() const override { return FTable->isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FTable->window(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return FTable; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text) const override { return QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return QRect(); }
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the table-cell interface, through which its row, column and extent are asked.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return Column; }
    int rowIndex() const override { return Row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return FTable; }

private:
    GuardedQtAccessibility* FTable;
};

// Keeps Qt's object, the number it was registered under and its QObject, and makes the one outside
// cell.
GuardedQtAccessibility::GuardedQtAccessibility(QAccessibleInterface* qt)
    : FQt(qt), FQtId(QAccessible::uniqueId(qt)), FObject(qt->object()), FOutside(new CellOutside(this))
{
}

GuardedQtAccessibility::~GuardedQtAccessibility()
{
    // The outside cell was made by this object alone and goes with it.
    delete FOutside;
    // Qt's object stays registered under its own number until now; the
    // control's number is this one's. While the application closes, the
    // register itself deletes every object, in any order.
    if (QCoreApplication::instance() && !QCoreApplication::closingDown() &&
        QAccessible::accessibleInterface(FQtId) == FQt)
        QAccessible::deleteAccessibleInterface(FQtId);
}

bool GuardedQtAccessibility::isValid() const { return FQt->isValid(); }
// Answered from what was kept at creation, without asking Qt's object.
QObject* GuardedQtAccessibility::object() const { return FObject; }
QWindow* GuardedQtAccessibility::window() const { return FQt->window(); }
QList<QPair<QAccessibleInterface*, QAccessible::Relation>> GuardedQtAccessibility::relations(
    QAccessible::Relation match) const
{
    return FQt->relations(match);
}
QAccessibleInterface* GuardedQtAccessibility::focusChild() const { return FQt->focusChild(); }
QAccessibleInterface* GuardedQtAccessibility::childAt(int x, int y) const { return FQt->childAt(x, y); }
QAccessibleInterface* GuardedQtAccessibility::parent() const { return FQt->parent(); }
QAccessibleInterface* GuardedQtAccessibility::child(int index) const { return FQt->child(index); }
int GuardedQtAccessibility::childCount() const { return FQt->childCount(); }
int GuardedQtAccessibility::indexOfChild(const QAccessibleInterface* child) const
{
    // Qt's table tells its children by their role alone.
    if (!child || child == FOutside)
        return -1;
    return FQt->indexOfChild(child);
}
QString GuardedQtAccessibility::text(QAccessible::Text t) const { return FQt->text(t); }
void GuardedQtAccessibility::setText(QAccessible::Text t, const QString& text) { FQt->setText(t, text); }
QRect GuardedQtAccessibility::rect() const { return FQt->rect(); }
QAccessible::Role GuardedQtAccessibility::role() const { return FQt->role(); }
QAccessible::State GuardedQtAccessibility::state() const { return FQt->state(); }
QColor GuardedQtAccessibility::foregroundColor() const { return FQt->foregroundColor(); }
QColor GuardedQtAccessibility::backgroundColor() const { return FQt->backgroundColor(); }

void* GuardedQtAccessibility::interface_cast(QAccessible::InterfaceType type)
{
    // The text and table interfaces are this object's own, and only when Qt's object has them, so
    // the word, sentence and outside-cell answers below take effect; every other interface is
    // Qt's, unchanged.
    void* qt = FQt->interface_cast(type);
    if (qt && type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (qt && type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return qt;
}

// Text: Qt's, but for the word or sentence at an offset.
void GuardedQtAccessibility::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    qtText()->selection(selectionIndex, startOffset, endOffset);
}
int GuardedQtAccessibility::selectionCount() const { return qtText()->selectionCount(); }
void GuardedQtAccessibility::addSelection(int startOffset, int endOffset) { qtText()->addSelection(startOffset, endOffset); }
void GuardedQtAccessibility::removeSelection(int selectionIndex) { qtText()->removeSelection(selectionIndex); }
void GuardedQtAccessibility::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    qtText()->setSelection(selectionIndex, startOffset, endOffset);
}
int GuardedQtAccessibility::cursorPosition() const { return qtText()->cursorPosition(); }
void GuardedQtAccessibility::setCursorPosition(int position) { qtText()->setCursorPosition(position); }
QString GuardedQtAccessibility::text(int startOffset, int endOffset) const { return qtText()->text(startOffset, endOffset); }
QString GuardedQtAccessibility::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                 int* startOffset, int* endOffset) const
{
    return qtText()->textBeforeOffset(offset, boundaryType, startOffset, endOffset);
}
QString GuardedQtAccessibility::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                int* startOffset, int* endOffset) const
{
    return qtText()->textAfterOffset(offset, boundaryType, startOffset, endOffset);
}
QString GuardedQtAccessibility::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                             int* endOffset) const
{
    // Words and sentences are searched by this object over Qt's text, through its own text and
    // cursorPosition, which pass on to Qt's.
    if (boundaryType == QAccessible::WordBoundary || boundaryType == QAccessible::SentenceBoundary)
        return TextItemAtOffset(*this, offset, boundaryType, startOffset, endOffset);
    return qtText()->textAtOffset(offset, boundaryType, startOffset, endOffset);
}
int GuardedQtAccessibility::characterCount() const { return qtText()->characterCount(); }
QRect GuardedQtAccessibility::characterRect(int offset) const { return qtText()->characterRect(offset); }
int GuardedQtAccessibility::offsetAtPoint(const QPoint& point) const { return qtText()->offsetAtPoint(point); }
void GuardedQtAccessibility::scrollToSubstring(int startIndex, int endIndex)
{
    qtText()->scrollToSubstring(startIndex, endIndex);
}
QString GuardedQtAccessibility::attributes(int offset, int* startOffset, int* endOffset) const
{
    return qtText()->attributes(offset, startOffset, endOffset);
}

// Table: Qt's, but for a cell it does not have.
QAccessibleInterface* GuardedQtAccessibility::caption() const { return qtTable()->caption(); }
QAccessibleInterface* GuardedQtAccessibility::summary() const { return qtTable()->summary(); }
QAccessibleInterface* GuardedQtAccessibility::cellAt(int row, int column) const
{
    // Qt's cell is used only for a row and column inside the table, and only when Qt gives one;
    // otherwise the outside cell comes back and never null, so in a table of 3 rows cellAt(5, 0)
    // gives the outside cell with Row 5 and Column 0.
    if (row >= 0 && column >= 0 && row < qtTable()->rowCount() && column < qtTable()->columnCount())
        if (QAccessibleInterface* cell = qtTable()->cellAt(row, column))
            return cell;
    FOutside->Row = row;
    FOutside->Column = column;
    return FOutside;
}
int GuardedQtAccessibility::selectedCellCount() const { return qtTable()->selectedCellCount(); }
QList<QAccessibleInterface*> GuardedQtAccessibility::selectedCells() const { return qtTable()->selectedCells(); }
QString GuardedQtAccessibility::columnDescription(int column) const { return qtTable()->columnDescription(column); }
QString GuardedQtAccessibility::rowDescription(int row) const { return qtTable()->rowDescription(row); }
int GuardedQtAccessibility::selectedColumnCount() const { return qtTable()->selectedColumnCount(); }
int GuardedQtAccessibility::selectedRowCount() const { return qtTable()->selectedRowCount(); }
int GuardedQtAccessibility::columnCount() const { return qtTable()->columnCount(); }
int GuardedQtAccessibility::rowCount() const { return qtTable()->rowCount(); }
QList<int> GuardedQtAccessibility::selectedColumns() const { return qtTable()->selectedColumns(); }
QList<int> GuardedQtAccessibility::selectedRows() const { return qtTable()->selectedRows(); }
bool GuardedQtAccessibility::isColumnSelected(int column) const { return qtTable()->isColumnSelected(column); }
bool GuardedQtAccessibility::isRowSelected(int row) const { return qtTable()->isRowSelected(row); }
bool GuardedQtAccessibility::selectRow(int row) { return qtTable()->selectRow(row); }
bool GuardedQtAccessibility::selectColumn(int column) { return qtTable()->selectColumn(column); }
bool GuardedQtAccessibility::unselectRow(int row) { return qtTable()->unselectRow(row); }
bool GuardedQtAccessibility::unselectColumn(int column) { return qtTable()->unselectColumn(column); }
void GuardedQtAccessibility::modelChange(QAccessibleTableModelChangeEvent* event) { qtTable()->modelChange(event); }
