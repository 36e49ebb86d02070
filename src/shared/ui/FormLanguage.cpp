#include "shared/ui/FormLanguage.h"

#include "shared/base/TextUtils.h"
#include "shared/ini/IniFilesW.h"
#include "shared/ui/AccessibleControls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>
#include <QWizard>

#include <climits>
#include <memory>
#include <optional>

namespace
{

const char* const frameProperty = "zlvFrame";

// The state of one translation (ApplyLanguage runs in the GUI thread, one at
// a time).
struct Translation {
    TIniFileW* File = nullptr;
    QString Section;
    QString Prefix;
    const QObject* Root = nullptr;
};
Translation* current = nullptr;

// The value of Key in the current section, or nothing when the key is absent.
// A value that names a section of the file with keys becomes that section's
// values, one per line.
std::optional<QString> readKey(const QString& key)
{
    if (!current->File->ValueExists(current->Section, key))
        return std::nullopt;
    const QString value = current->File->ReadString(current->Section, key, QString());
    if (value.isEmpty())
        return value;
    try {
        const QStringList keys = current->File->ReadSection(value);
        if (keys.isEmpty())
            return value;
        QString lines;
        for (const QString& k : keys)
            lines += current->File->ReadString(value, k, QString()) + QLatin1Char('\n');
        return lines;
    } catch (const std::exception&) {
        return QString();
    }
}

QString keyPath(const QObject* object)
{
    return GetComponentKeyPath(object, current->Prefix);
}

bool isRoot(const QObject* object)
{
    return current && object == current->Root;
}

// A tab page's caption is its tab's text.
QTabWidget* tabOf(const QWidget* page, int& index)
{
    QWidget* stack = page->parentWidget();
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    index = tabs ? tabs->indexOf(const_cast<QWidget*>(page)) : -1;
    return index >= 0 ? tabs : nullptr;
}

// ---- the three properties on Qt objects ----

bool hasCaption(const QObject* o)
{
    if (isRoot(o))
        return true;
    if (qobject_cast<const QAbstractButton*>(o) || qobject_cast<const QLabel*>(o) ||
        qobject_cast<const QGroupBox*>(o) || qobject_cast<const QAction*>(o) || qobject_cast<const QMenu*>(o))
        return true;
    if (auto* w = qobject_cast<const QWidget*>(o)) {
        int index;
        return tabOf(w, index) != nullptr;
    }
    return false;
}

QString caption(const QObject* o)
{
    if (isRoot(o))
        return static_cast<const QWidget*>(o)->windowTitle();
    if (auto* b = qobject_cast<const QAbstractButton*>(o))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(o))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(o))
        return g->title();
    if (auto* a = qobject_cast<const QAction*>(o))
        return a->text();
    if (auto* m = qobject_cast<const QMenu*>(o))
        return m->title();
    int index;
    if (QTabWidget* tabs = tabOf(static_cast<const QWidget*>(o), index))
        return tabs->tabText(index);
    return QString();
}

void setCaption(QObject* o, const QString& text)
{
    if (isRoot(o))
        static_cast<QWidget*>(o)->setWindowTitle(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(text);
    else if (auto* a = qobject_cast<QAction*>(o))
        a->setText(text);
    else if (auto* m = qobject_cast<QMenu*>(o))
        m->setTitle(text);
    else {
        int index;
        if (QTabWidget* tabs = tabOf(static_cast<QWidget*>(o), index)) {
            tabs->setTabText(index, text);
            // The page is named as its tab, so a screen reader says which
            // page the focus came to when a key turns the pages from a field.
            static_cast<QWidget*>(o)->setAccessibleName(RemoveAmpersand(text));
        }
    }
}

bool hasHint(const QObject* o)
{
    return o->isWidgetType() || qobject_cast<const QAction*>(o);
}

void setHint(QObject* o, const QString& text)
{
    if (auto* a = qobject_cast<QAction*>(o)) {
        a->setToolTip(text);
    } else if (auto* w = qobject_cast<QWidget*>(o)) {
        if (w->toolTip() == text)
            return;
        w->setToolTip(text);
        // The hint is what a screen reader speaks as the control's
        // description; Qt tells it of a new tool tip only when asked, so a
        // reader that cached the old language's hint keeps speaking it.
        if (QAccessible::isActive() && w->accessibleDescription().isEmpty()) {
            QAccessibleEvent event(w, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// Qt shows a tool tip wherever one is set, and screen readers speak it after
// the name; the caption's copy goes only where a hint is expected: actions
// (their tool bar buttons) and buttons. The choices of a radio group are no
// controls with a hint of their own, and Qt would speak their caption twice.
bool copiesCaptionToHint(const QObject* o)
{
    return qobject_cast<const QAction*>(o) ||
           (qobject_cast<const QAbstractButton*>(o) && !qobject_cast<const QRadioButton*>(o));
}

bool hasAccessibleName(const QObject* o)
{
    return o->isWidgetType() || o->metaObject()->indexOfProperty("AccessibleName") >= 0;
}

void setAccessibleName(QObject* o, const QString& text)
{
    if (o->metaObject()->indexOfProperty("AccessibleName") >= 0)
        o->setProperty("AccessibleName", text);
    else if (auto* w = qobject_cast<QWidget*>(o))
        w->setAccessibleName(text);
}

void translateProperty(QObject* o, const QString& name)
{
    const QString path = keyPath(o);
    if (name == QLatin1String("Caption")) {
        if (!hasCaption(o))
            return;
        if (auto value = readKey(path + QStringLiteral(".Caption")))
            setCaption(o, *value);
        if (copiesCaptionToHint(o))
            setHint(o, RemoveAmpersand(caption(o)));
    } else if (name == QLatin1String("Hint")) {
        if (!hasHint(o))
            return;
        if (auto value = readKey(path + QStringLiteral(".Hint")))
            setHint(o, *value);
    } else if (name == QLatin1String("AccessibleName")) {
        if (!hasAccessibleName(o))
            return;
        if (auto value = readKey(path + QStringLiteral(".AccessibleName")))
            setAccessibleName(o, *value);
    }
}

// ---- class items ----

void translateHeader(QAbstractItemView* view, const QString& path)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    for (int i = 0; i < model->columnCount(); ++i) {
        if (auto value = readKey(path + QStringLiteral(".Header[%1].").arg(i))) {
            if (auto* tree = qobject_cast<QTreeWidget*>(view))
                tree->headerItem()->setText(i, *value);
            else
                model->setHeaderData(i, Qt::Horizontal, *value);
        }
    }
}

void translateClassItems(QObject* o)
{
    const QString path = keyPath(o);
    if (auto* list = qobject_cast<TAccTntListView*>(o)) {
        for (int i = 0; i < list->Items()->columnCount(); ++i)
            if (auto value = readKey(path + QStringLiteral(".Columns[%1].Caption").arg(i)))
                list->SetColumnCaption(i, *value);
    } else if (qobject_cast<QTreeView*>(o) || qobject_cast<QTableView*>(o)) {
        translateHeader(static_cast<QAbstractItemView*>(o), path);
    } else if (auto* wizard = qobject_cast<QWizard*>(o)) {
        const struct {
            const char* name;
            QWizard::WizardButton button;
        } buttons[] = {{"ButtonBack", QWizard::BackButton},
                       {"ButtonNext", QWizard::NextButton},
                       {"ButtonFinish", QWizard::FinishButton},
                       {"ButtonCancel", QWizard::CancelButton},
                       {"ButtonHelp", QWizard::HelpButton}};
        for (const auto& b : buttons)
            if (auto value = readKey(path + QLatin1Char('.') + QLatin1String(b.name) + QStringLiteral(".Caption")))
                wizard->setButtonText(b.button, *value);
    } else if (auto* page = qobject_cast<QWizardPage*>(o)) {
        if (auto value = readKey(path + QStringLiteral(".Header.Title.Text")))
            page->setTitle(*value);
    }
}

// ---- the walk ----

bool isSeparateWindow(const QObject* o)
{
    auto* w = qobject_cast<const QWidget*>(o);
    return w && w->isWindow() && !qobject_cast<const QMenu*>(w);
}

void translateObject(QObject* o)
{
    translateClassItems(o);
    for (const char* name : {"Caption", "Hint", "AccessibleName"})
        translateProperty(o, QLatin1String(name));
}

void translateComponents(QObject* owner)
{
    // A copy: translating may create or remove children (a tab's label).
    const QObjectList children = owner->children();
    for (QObject* child : children) {
        if (isSeparateWindow(child))
            continue;
        // An unnamed object has no keys of its own (Qt's own parts of widgets
        // and plain layout containers are unnamed); what it holds may.
        if (!child->objectName().isEmpty())
            translateObject(child);
        translateComponents(child);
    }
}

} // namespace

void MarkAsFrame(QWidget* widget)
{
    widget->setProperty(frameProperty, true);
}

bool IsFrame(const QObject* object)
{
    return object->property(frameProperty).toBool();
}

TTntFrame::TTntFrame(QWidget* parent) : QFrame(parent)
{
    MarkAsFrame(this);
}

QString GetComponentKeyPath(const QObject* component, const QString& Prefix)
{
    const QObject* root = current ? current->Root : nullptr;
    if (!root) {
        root = component;
        while (root->parent() && !isSeparateWindow(root))
            root = root->parent();
    }
    QStringList parts;
    for (const QObject* o = component; o; o = o->parent()) {
        const bool own = o == component || o == root || IsFrame(o);
        if (own && !o->objectName().isEmpty())
            parts.prepend(o->objectName());
        if (o == root)
            break;
    }
    if (!Prefix.isEmpty())
        parts.prepend(Prefix);
    return parts.join(QLatin1Char('.'));
}

namespace
{

struct SpokenTexts {
    QString Name;
    QString Description;
    QString Value;
};
using SpokenSnapshot = QHash<QAccessible::Id, SpokenTexts>;

void noteSpoken(QAccessibleInterface* iface, SpokenSnapshot& out)
{
    out.insert(QAccessible::uniqueId(iface), {iface->text(QAccessible::Name), iface->text(QAccessible::Description),
                                              iface->text(QAccessible::Value)});
}

// The window's controls, without the rows, cells and headers of its lists.
void collectControls(QAccessibleInterface* iface, SpokenSnapshot& out)
{
    if (!iface || !iface->isValid() || out.contains(QAccessible::uniqueId(iface)))
        return;
    noteSpoken(iface, out);
    if (iface->tableInterface())
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        collectControls(iface->child(i), out);
}

// The rows, cells and headers of the window's lists that a screen reader
// can hold: those it has asked for, which stay registered. Qt makes a new
// object for a tree's cell at each request, so walking the list would not
// find the ones a screen reader holds. Qt numbers its objects upwards from
// INT_MAX + 1; an object made now has the highest number.
void collectItems(QWidget* window, SpokenSnapshot& out)
{
    QWidget probe;
    const QAccessible::Id last = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&probe));
    for (QAccessible::Id id = QAccessible::Id(INT_MAX) + 1; id < last; ++id) {
        QAccessibleInterface* iface = QAccessible::accessibleInterface(id);
        if (!iface || iface->object() || !iface->isValid())
            continue;
        QAccessibleInterface* view = iface->parent();
        auto* widget = view ? qobject_cast<QWidget*>(view->object()) : nullptr;
        if (widget && (widget == window || window->isAncestorOf(widget)))
            noteSpoken(iface, out);
    }
}

void collectSpoken(QWidget* window, SpokenSnapshot& out)
{
    collectControls(QAccessible::queryAccessibleInterface(window), out);
    collectItems(window, out);
}

// The windows being relabelled now.
QList<const QWidget*> relabelling;

} // namespace

struct AccessibleRelabel::State {
    const QWidget* Key = nullptr;
    QPointer<QWidget> Window;
    SpokenSnapshot Before;
    // The changes an event told of while relabelling (object, event type).
    QSet<std::pair<QAccessible::Id, int>> Told;
    std::unique_ptr<AccessibleEventTap> Tap;
};

AccessibleRelabel::AccessibleRelabel(QWidget* Window)
{
    if (!Window || !QAccessible::isActive() || !Window->windowHandle() || relabelling.contains(Window))
        return;
    FState = std::make_unique<State>();
    FState->Key = Window;
    FState->Window = Window;
    relabelling.append(Window);
    collectSpoken(Window, FState->Before);
    State* state = FState.get();
    FState->Tap = std::make_unique<AccessibleEventTap>([state](const QAccessibleEvent& event) {
        const QAccessible::Event type = event.type();
        if (type != QAccessible::NameChanged && type != QAccessible::DescriptionChanged &&
            type != QAccessible::ValueChanged)
            return;
        if (QAccessibleInterface* iface = event.accessibleInterface())
            state->Told.insert({QAccessible::uniqueId(iface), int(type)});
    });
}

AccessibleRelabel::~AccessibleRelabel()
{
    if (!FState)
        return;
    relabelling.removeOne(FState->Key);
    FState->Tap.reset();
    if (!FState->Window)
        return;
    // Speech only: nothing that goes wrong here may end the relabelling.
    try {
        SpokenSnapshot after;
        collectSpoken(FState->Window, after);
        const auto tell = [this](QAccessible::Id id, QAccessible::Event type) {
            return !FState->Told.contains({id, int(type)});
        };
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const auto before = FState->Before.constFind(it.key());
            QAccessibleInterface* iface = QAccessible::accessibleInterface(it.key());
            if (before == FState->Before.cend() || !iface || !iface->isValid())
                continue;
            if (before->Name != it->Name && tell(it.key(), QAccessible::NameChanged)) {
                QAccessibleEvent event(iface, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
            if (before->Description != it->Description && tell(it.key(), QAccessible::DescriptionChanged)) {
                QAccessibleEvent event(iface, QAccessible::DescriptionChanged);
                QAccessible::updateAccessibility(&event);
            }
            // The bridge passes a value change only for a value or a combo box
            // (a button's value is its caption, told as its name).
            const bool hasValue = iface->valueInterface() || iface->role() == QAccessible::ComboBox;
            if (hasValue && before->Value != it->Value && tell(it.key(), QAccessible::ValueChanged)) {
                QAccessibleValueChangeEvent event(iface, it->Value);
                QAccessible::updateAccessibility(&event);
            }
        }
    } catch (...) {
    }
}

void ApplyLanguage(const QString& Language, const QString& Prefix, const QString& LanguageFileName, QWidget* Form)
{
    AccessibleRelabel relabel(Form);
    TIniFileW file(LanguageFileName);
    Translation translation;
    translation.File = &file;
    translation.Prefix = Prefix;
    translation.Root = Form;
    // A language may send a window to another section for all its keys.
    translation.Section = file.ReadString(Language, Form->objectName(), Language);
    Translation* outer = current;
    current = &translation;
    struct Restore {
        Translation* outer;
        ~Restore() { current = outer; }
    } restore{outer};

    translateClassItems(Form);
    translateProperty(Form, QStringLiteral("Caption"));
    translateProperty(Form, QStringLiteral("AccessibleName"));
    translateComponents(Form);
}

namespace
{
QHeaderView* headerOf(const QAbstractItemView* view)
{
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    return nullptr;
}

QString columnKey(const QAbstractItemView* view, int column)
{
    return view->objectName() + QStringLiteral(".Column[%1]").arg(column);
}
} // namespace

void SaveTreeColumnWidths(TExRegIniFile& Store, const QString& Section, const QAbstractItemView* Tree)
{
    QHeaderView* header = headerOf(Tree);
    if (!header)
        return;
    for (int i = 0; i < header->count(); ++i)
        if (!header->isSectionHidden(i))
            Store.WriteInteger(Section, columnKey(Tree, i), header->sectionSize(i));
}

void RestoreTreeColumnWidths(const TExRegIniFile& Store, const QString& Section, QAbstractItemView* Tree)
{
    QHeaderView* header = headerOf(Tree);
    if (!header)
        return;
    for (int i = 0; i < header->count(); ++i) {
        const QString key = columnKey(Tree, i);
        if (!Store.ValueExists(Section, key))
            continue;
        const int width = Store.ReadInteger(Section, key, header->sectionSize(i));
        if (width > 0)
            header->resizeSection(i, width);
    }
}
