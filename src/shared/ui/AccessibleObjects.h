#pragma once
// The accessible object of a single-value accessible control, made by the
// factory of AccessibleControls.h. Editors get Qt's text interfaces over their
// text widget, so a screen reader still echoes typing and reads by character,
// word and line.

#include "shared/ui/AccessibleControls.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <functional>

class QListView;

class TControlAccessibility : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface
{
public:
    TControlAccessibility(QWidget* widget, IAccessibleControl* control);

    QString text(QAccessible::Text t) const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // A combo box has its list as its one child, with the current entry
    // chosen in it: a screen reader speaks that entry as the combo box's
    // value when the focus comes to it.
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    IAccessibleControl* control() const;
    QLineEdit* lineEdit() const;
    QPlainTextEdit* plainTextEdit() const;
    QString fullText() const;
    QComboBox* comboBox() const;

    IAccessibleControl* FControl;
};

// Packs the state bits a screen reader hears of into one number, so that two
// states can be compared.
quint64 PackAccessibleState(const QAccessible::State& state);
QAccessible::State UnpackAccessibleState(quint64 bits);

// The accessible object of one of our windows (a dialog or a top-level
// widget of ours): Qt's, except that decorations (IsAccessibleDecoration) are
// no children of it, so a screen reader meets no unnamed objects there.
class WindowAccessibility : public QAccessibleWidget
{
public:
    WindowAccessibility(QWidget* widget, QAccessible::Role role);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    QList<QWidget*> spokenChildren() const;
};

// The accessible object of a check list box: a list whose lines are check
// boxes, each named by the text it shows and telling whether it is ticked
// (Qt's own list gives its lines the role of plain list items, and a line
// that is not ticked no checkable state, so a screen reader never says "not
// checked"). Line I is child I, as the list view counts its lines in its
// focus and selection events.
class CheckListAccessibility : public QAccessibleWidget
{
public:
    explicit CheckListAccessibility(QListView* view);
    ~CheckListAccessibility() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Tells the screen reader of each line it knows whose name or check
    // state changed since it was last told (a line ticked, lines moved or
    // relabelled).
    void AnnounceLineChanges(const std::function<void(QAccessibleEvent& event)>& send);

private:
    QListView* view() const;
    class Line;
    // The lines' objects, made when first asked for.
    mutable QList<QAccessible::Id> FLines;
};

// The word or sentence of Text at Offset, from the item's first character to
// the first after it, as a screen reader asks for them (an offset of -1 is the
// end of the text, -2 the caret); other boundaries are Text's own. Qt's own
// search for these two never ends where no word or sentence starts at or
// before the offset (a text that begins with a blank or a sign, the offset at
// the very end): its finder steps off the text and is asked for its next
// boundary for ever.
QString TextItemAtOffset(const QAccessibleTextInterface& text, int offset, QAccessible::TextBoundaryType boundaryType,
                         int* startOffset, int* endOffset);

// Qt's accessible object of a Qt control (a line edit, a spin box, an item
// view), answering every question a screen reader may ask through Qt's
// screen-reader bridge:
// - a word or a sentence of its text is found by TextItemAtOffset;
// - a table answers every cell the bridge may ask for: the bridge works out
//   a cell's row from its index without counting the header row, so that it
//   asks for a row past the last one, and uses what it gets unchecked. A
//   cell outside the table is an object that tells the position asked for
//   and is no child of the table.
// Everything else is Qt's object's own answer, so the screen reader hears
// what it heard before.
class GuardedQtAccessibility : public QAccessibleInterface,
                               public QAccessibleTextInterface,
                               public QAccessibleTableInterface
{
public:
    // Takes Qt's object, which must be registered (it is deleted with this).
    explicit GuardedQtAccessibility(QAccessibleInterface* qt);
    ~GuardedQtAccessibility() override;
    GuardedQtAccessibility(const GuardedQtAccessibility&) = delete;
    GuardedQtAccessibility& operator=(const GuardedQtAccessibility&) = delete;

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match = QAccessible::AllRelations) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override;
    QAccessibleInterface* summary() const override;
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    QAccessibleTextInterface* qtText() const { return FQt->textInterface(); }
    QAccessibleTableInterface* qtTable() const { return FQt->tableInterface(); }

    QAccessibleInterface* FQt;
    QAccessible::Id FQtId;
    // Asked for by the register as it deletes this, Qt's object maybe gone.
    QPointer<QObject> FObject;
    class CellOutside;
    CellOutside* FOutside;
};
