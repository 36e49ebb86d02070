/*
 * Implements a collapsible pane on a checkable QGroupBox: the check mark expands or collapses it,
 * hiding its single content widget and capping its height at the caption's. For accessibility, a
 * factory gives the pane a group object whose first child is a separately registered button object
 * for the caption; the widget's own children follow it. The pane owns the button's registration
 * id, creates the button on first use and deletes it in its destructor. fold keeps the content,
 * the height cap and the accessible expanded state in step, then emits CollapsedChanged.
 */
#include "main/RollOutPanel.h"

#include "shared/ui/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

namespace
{
// The pane's caption: no widget of its own, so it is an accessible object of
// the pane's group. A screen reader meets it as a button that expands and
// collapses the pane, named by the caption, and hears it expanded or
// collapsed (the group box's check mark is only how it is drawn).
class RollOutToggle : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    explicit RollOutToggle(RollOutPanel* panel) : FPanel(panel) {}
    // The QPointer becomes null when the pane is destroyed, so the button reports itself invalid
    // instead of touching a deleted widget.
    bool isValid() const override { return !FPanel.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FPanel ? FPanel->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FPanel.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        // Mnemonic markers are dropped, so "&Search" is read as "Search".
        return FPanel && t == QAccessible::Name ? QString(FPanel->title()).remove(u'&') : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!FPanel)
            return {};
        QStyleOptionGroupBox option;
        option.initFrom(FPanel);
        option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
        option.text = FPanel->title();
        // The style is asked for the check box and label rectangles separately; the button covers
        // their union.
        const QRect box = FPanel->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, FPanel);
        const QRect label = FPanel->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, FPanel);
        const QRect both = box.united(label);
        // The union is mapped to screen coordinates, as accessible rectangles are read that way.
        return QRect(FPanel->mapToGlobal(both.topLeft()), both.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!FPanel)
            return s;
        // The pane itself takes the keyboard focus, and its group object reports none, so the
        // focus is attributed to this button.
        s.focusable = true;
        s.focused = FPanel->hasFocus();
        // Expanded, or collapsed by its absence: a screen reader keeps the
        // state it met and changes it by the "expanded" events alone.
        s.expandable = true;
        s.expanded = FPanel->isChecked();
        s.invisible = !FPanel->isVisible();
        s.disabled = !FPanel->isEnabled();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Only the action interface is offered; every other interface type gives null.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (FPanel && name == pressAction())
            FPanel->setChecked(!FPanel->isChecked());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<RollOutPanel> FPanel;
};

// The pane: a group holding its caption, then its content.
class RollOutAccessibility : public QAccessibleWidget
{
public:
    explicit RollOutAccessibility(RollOutPanel* panel) : QAccessibleWidget(panel, QAccessible::Grouping) {}
    RollOutPanel* panel() const { return static_cast<RollOutPanel*>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QString(panel()->title()).remove(u'&') : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = false;
        s.focused = false;
        return s;
    }
    // The caption button is an extra child at index 0, and the widget's children move up by one:
    // the widget's child 0 is index 1.
    int childCount() const override { return 1 + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? panel()->AccessibleToggle() : QAccessibleWidget::child(index - 1);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == panel()->AccessibleToggle())
            return 0;
        const int index = QAccessibleWidget::indexOfChild(child);
        // An unknown child stays -1 instead of being shifted to 0.
        return index < 0 ? -1 : index + 1;
    }
    QAccessibleInterface* focusChild() const override
    {
        // While the pane has focus, the caption button is the focused child.
        return panel()->hasFocus() ? panel()->AccessibleToggle() : QAccessibleWidget::focusChild();
    }
};

QAccessibleInterface* rollOutFactory(const QString&, QObject* object)
{
    if (auto* panel = qobject_cast<RollOutPanel*>(object))
        return new RollOutAccessibility(panel);
    // Null lets other factories or the default interfaces handle every other object.
    return nullptr;
}
} // namespace

RollOutPanel::RollOutPanel(QWidget* parent) : QGroupBox(parent)
{
    // The static initialiser installs the factory once per process, at the first pane's
    // construction.
    static const bool factory = [] {
        QAccessible::installFactory(rollOutFactory);
        return true;
    }();
    Q_UNUSED(factory)
    setCheckable(true);
    // Both calls happen before toggled is connected, so no fold runs for the initial expanded
    // state.
    setChecked(true);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    // Without margins or spacing, the content fills the pane right below the caption.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(this, &QGroupBox::toggled, this, &RollOutPanel::fold);
}

RollOutPanel::~RollOutPanel()
{
    // An id of 0 means the button was never registered, so there is nothing to delete.
    if (FToggleId)
        QAccessible::deleteAccessibleInterface(FToggleId);
}

QAccessibleInterface* RollOutPanel::AccessibleToggle()
{
    // The button is registered lazily; the registry keeps it, and later calls return the same
    // object through the stored id.
    if (!FToggleId)
        FToggleId = QAccessible::registerAccessibleInterface(new RollOutToggle(this));
    return QAccessible::accessibleInterface(FToggleId);
}

void RollOutPanel::SetContent(QWidget* content)
{
    FContent = content;
    layout()->addWidget(content);
    // New content follows the pane's current state and stays hidden when it is added to a
    // collapsed pane.
    content->setVisible(isChecked());
}

int RollOutPanel::ExpandedHeight() const
{
    // While collapsed, height() is only the caption's, so the height from before collapsing is
    // returned: a pane 200 high when collapsed still reports 200.
    return Collapsed() ? FExpandedHeight : height();
}

int RollOutPanel::CollapsedHeight() const
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect title = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    const QRect check = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, this);
    // bottom() is the last pixel row, so 1 is added to get a height. A label ending at 17, a check
    // box at 15 and a bottom margin of 2 give 20.
    return qMax(title.bottom(), check.bottom()) + 1 + contentsMargins().bottom();
}

void RollOutPanel::fold(bool expanded)
{
    if (expanded) {
        // Expanding only lifts the cap; the layout decides the restored height.
        setMaximumHeight(QWIDGETSIZE_MAX);
        if (FContent)
            FContent->show();
    } else {
        // The height is taken before the content is hidden and the cap applied, since both shrink
        // the pane.
        FExpandedHeight = height();
        if (FContent)
            FContent->hide();
        setMaximumHeight(CollapsedHeight());
    }
    // The check is made first, so the caption button is not created while no accessibility client
    // is active.
    if (QAccessible::isActive())
        NotifyAccessibleExpanded(AccessibleToggle(), expanded);
    Q_EMIT CollapsedChanged(!expanded);
}
