#include "shared/ui/AccessibleControls.h"

#include "shared/base/TextUtils.h"
#include "shared/ui/AccessibleObjects.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QAbstractSpinBox>
#include <QDialog>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSizeGrip>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

// An object on the accessibility bus as its events name it: the bus name
// of the program that shows it and its path there.
struct AccessibleBusObject {
    QString Service;
    QDBusObjectPath Path;
};
Q_DECLARE_METATYPE(AccessibleBusObject)

QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleBusObject& object)
{
    argument.beginStructure();
    argument << object.Service << object.Path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleBusObject& object)
{
    argument.beginStructure();
    argument >> object.Service >> object.Path;
    argument.endStructure();
    return argument;
}

namespace
{

const char* const NotificationProperty = "zlvNotification";
const char* const CheckTellerProperty = "zlvCheckTold";

// Our own windows made straight on a plain dialog or widget. Windows on any
// other Qt class (message boxes, wizards, main windows with their bars and
// docks) keep the object Qt makes for that class.
bool isOurWindow(const QString& className, QObject* object)
{
    if (!object->isWidgetType() || !static_cast<QWidget*>(object)->isWindow() ||
        className != QLatin1String(object->metaObject()->className()) || className.startsWith(u'Q'))
        return false;
    const QMetaObject* base = object->metaObject();
    while (base && !QLatin1String(base->className()).startsWith(u'Q'))
        base = base->superClass();
    return base == &QDialog::staticMetaObject || base == &QWidget::staticMetaObject;
}

// A menu command that can be ticked (a tray menu's "start at log-in"), or one
// whose text carries its shortcut after a tab ("Cu&t\tCtrl+X", as Qt's own
// context menus of text fields write it). Qt gives every menu command the
// plain menu-item role and its whole text as its name, and its screen-reader
// bridge passes on no "checkable" state: a screen reader says neither
// "checked" nor "not checked" of the first, and reads a tab and the shortcut
// as part of the second's name. Here the first is a check box in its menu
// (its caption, then its state), and each is named by its caption alone; the
// shortcut is its accelerator and the key binding of its action. The menu (or
// menu bar) that shows it owns it.
class MenuCommand : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    MenuCommand(QWidget* owner, QAction* action) : FOwner(owner), FAction(action) {}

    // The commands this object is made for; the others keep Qt's.
    static bool Serves(const QAction* action)
    {
        return !action->isSeparator() && !action->menu() &&
               (action->isCheckable() || action->text().contains(u'\t'));
    }

    bool isValid() const override { return FOwner && FAction; }
    QObject* object() const override { return FAction; }
    QWindow* window() const override { return FOwner && FOwner->window() ? FOwner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FOwner); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!FAction)
            return {};
        switch (t) {
        case QAccessible::Name:
            return RemoveAmpersand(FAction->text().section(u'\t', 0, 0));
        case QAccessible::Accelerator:
            return shortcut();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        QRect geometry;
        if (const auto* menu = qobject_cast<const QMenu*>(FOwner.data()))
            geometry = menu->actionGeometry(FAction);
        else if (const auto* bar = qobject_cast<const QMenuBar*>(FOwner.data()))
            geometry = bar->actionGeometry(FAction);
        return geometry.isValid() ? QRect(FOwner->mapToGlobal(geometry.topLeft()), geometry.size()) : QRect();
    }
    QAccessible::Role role() const override
    {
        return FAction && FAction->isCheckable() ? QAccessible::CheckBox : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.invisible = !FOwner->isVisible() || !FAction->isVisible();
        const auto* menu = qobject_cast<const QMenu*>(FOwner.data());
        const auto* bar = qobject_cast<const QMenuBar*>(FOwner.data());
        s.focused = (menu && menu->activeAction() == FAction) || (bar && bar->activeAction() == FAction);
        s.disabled = !FAction->isEnabled();
        s.checkable = FAction->isCheckable();
        s.checked = FAction->isChecked();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {ownAction()}; }
    void doAction(const QString& actionName) override
    {
        // As the keyboard chooses it: the menu closes and the command runs.
        if (actionName != ownAction() || !isValid() || !FAction->isEnabled())
            return;
        if (auto* menu = qobject_cast<QMenu*>(FOwner.data()))
            menu->hide();
        FAction->trigger();
    }
    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        const QString key = shortcut();
        return actionName == ownAction() && !key.isEmpty() ? QStringList{key} : QStringList{};
    }

private:
    QString ownAction() const { return FAction && FAction->isCheckable() ? toggleAction() : pressAction(); }
    // The shortcut the command is chosen with from outside its menu.
    QString shortcut() const
    {
        if (!FAction)
            return {};
        const QString written = FAction->text().section(u'\t', 1);
        return written.isEmpty() ? FAction->shortcut().toString(QKeySequence::NativeText) : written;
    }

    QPointer<QWidget> FOwner;
    QPointer<QAction> FAction;
};

// The menu that shows Action now, else the first that holds it.
QWidget* menuOf(QAction* action)
{
    QWidget* first = nullptr;
    for (QObject* o : action->associatedObjects()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!qobject_cast<QMenu*>(w) && !qobject_cast<QMenuBar*>(w))
            continue;
        if (w->isVisible())
            return w;
        if (!first)
            first = w;
    }
    return first;
}

// A screen reader keeps the state of a menu command it has met (only list
// rows are exempt) and learns of a change only by its event. Qt sends none
// when a command is ticked or unticked, so the next opening of the menu would
// tell the state it had before. Each checkable command a screen reader has
// met tells of every change of its check mark, whoever makes it (the command
// itself, or the program bringing it in line with what the change did).
void tellCheckChanges(QAction* action)
{
    if (action->property(CheckTellerProperty).toBool())
        return;
    action->setProperty(CheckTellerProperty, true);
    QObject::connect(action, &QAction::toggled, action, [action] {
        if (!QAccessible::isActive())
            return;
        QAccessibleInterface* command = QAccessible::queryAccessibleInterface(action);
        if (!command || command->role() != QAccessible::CheckBox)
            return;
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(command, changed);
        QAccessible::updateAccessibility(&event);
    });
}

// The control whose object Qt's factory is making at the moment.
QObject* qtObjectWanted = nullptr;

// Qt controls whose objects Qt's screen-reader bridge can be made to hang
// or crash with (a word of their text, a cell of their table): asked once,
// for the control's own class, so that no factory of Qt's answers first.
bool needsGuard(const QString& className, QObject* object)
{
    return className == QLatin1String(object->metaObject()->className()) &&
           (qobject_cast<QLineEdit*>(object) || qobject_cast<QAbstractSpinBox*>(object) ||
            qobject_cast<QAbstractItemView*>(object));
}

QAccessibleInterface* accessibleControlsFactory(const QString& className, QObject* object)
{
    if (object == qtObjectWanted)
        return nullptr;
    if (auto* action = qobject_cast<QAction*>(object); action && MenuCommand::Serves(action)) {
        QWidget* menu = menuOf(action);
        if (!menu)
            return nullptr;
        if (action->isCheckable())
            tellCheckChanges(action);
        return new MenuCommand(menu, action);
    }
    if (qobject_cast<AccStatusLabel*>(object))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
    if (isOurWindow(className, object)) {
        auto* window = static_cast<QWidget*>(object);
        const QAccessible::Role role = window->property(NotificationProperty).toBool() ? QAccessible::Notification
                                       : qobject_cast<QDialog*>(window)                ? QAccessible::Dialog
                                                                                       : QAccessible::Window;
        return new WindowAccessibility(window, role);
    }
    if (auto* checkList = qobject_cast<TAccTntCheckListBox*>(object))
        return new CheckListAccessibility(checkList);
    auto* control = dynamic_cast<IAccessibleControl*>(object);
    if (control && control->GetControl() == object)
        return new TControlAccessibility(control->GetControl(), control);
    if (control || !needsGuard(className, object))
        return nullptr;
    QAccessibleInterface* qt = nullptr;
    {
        const QScopedValueRollback making(qtObjectWanted, object);
        qt = QAccessible::queryAccessibleInterface(object);
    }
    return qt ? new GuardedQtAccessibility(qt) : nullptr;
}

// A control's constructor runs while its dynamic type is still the Qt base
// class; should anything have asked for its accessible object then, Qt made
// and cached its own. Drop that one, so the next request reaches our factory.
void claimAccessibleObject(QWidget* widget)
{
    InstallAccessibleControlsFactory();
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !dynamic_cast<TControlAccessibility*>(iface) && !dynamic_cast<CheckListAccessibility*>(iface) &&
        !dynamic_cast<GuardedQtAccessibility*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// The observer of one widget tree, a child of its root.
class AccessibleEventWatch : public QObject
{
public:
    AccessibleEventWatch(QWidget* root, AccessibleEventObserver observer)
        : QObject(root), FObserver(std::move(observer))
    {
        setObjectName(QStringLiteral("AccessibleEventWatch"));
    }
    const AccessibleEventObserver FObserver;
};

void observe(const QAccessibleEvent& event)
{
    for (QObject* o = event.object(); o; o = o->parent()) {
        for (QObject* child : o->children()) {
            if (auto* watch = dynamic_cast<AccessibleEventWatch*>(child))
                watch->FObserver(event);
        }
    }
}

void sendEvent(QAccessibleEvent& event)
{
    observe(event);
    QAccessible::updateAccessibility(&event);
}

QAccessible::State maskOut(const QAccessible::State& state, const QAccessible::State& mask)
{
    return UnpackAccessibleState(PackAccessibleState(state) & ~PackAccessibleState(mask));
}

} // namespace

void WatchAccessibleEvents(QWidget* root, AccessibleEventObserver observer)
{
    new AccessibleEventWatch(root, std::move(observer));
}

void NotifyAccessibleExpanded(QAccessibleInterface* object, bool expanded)
{
    if (!object || !QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.expanded = true;
    QAccessibleStateChangeEvent event(object, changed);
    QAccessible::updateAccessibility(&event);

    // The bridge's connection, its path for the object and its signal, as
    // the bridge itself sends a state change.
    QDBusConnection bus(QStringLiteral("a11y"));
    if (!bus.isConnected())
        return;
    static const bool registered = [] {
        qDBusRegisterMetaType<AccessibleBusObject>();
        return true;
    }();
    Q_UNUSED(registered)
    const QString prefix = QStringLiteral("/org/a11y/atspi/accessible/");
    const QString path = prefix + QString::number(QAccessible::uniqueId(object));
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    signal << QStringLiteral("expanded") << int(expanded ? 1 : 0) << 0
           << QVariant::fromValue(
                  QDBusVariant(QVariant::fromValue(AccessibleBusObject{bus.baseService(), QDBusObjectPath(path)})))
           << QVariant::fromValue(AccessibleBusObject{bus.baseService(), QDBusObjectPath(prefix + QStringLiteral("root"))});
    bus.send(signal);
}

void EnableAccessibilityBridge()
{
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

namespace
{
// Qt makes one accessible object per menu command, bound to the menu that
// first showed it, and hands that object to every other menu showing the
// command: a context menu made anew at each opening, or one that shares its
// command with the tray menu, gets an object bound to a menu that is gone or
// closed, whose focus the bridge drops, so the command is not announced from
// its second opening on. Before an event of a menu passes, the objects of its
// commands bound elsewhere are dropped; Qt makes them anew for this menu.
void claimMenuCommands(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(action);
        if (!item)
            continue;
        QAccessibleInterface* owner = item->parent();
        if (!owner || owner->object() != menu)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(item));
    }
}

// While a menu is open the librarian is in the menu: a control of the
// window beneath that takes its focus back for a moment, as one menu closes
// before the next opens, is not heard between the two menus.
bool focusBeneathAnOpenMenu(const QAccessibleEvent* event)
{
    const auto* widget = qobject_cast<const QWidget*>(event->object());
    const QWidget* popup = QApplication::activePopupWidget();
    return widget && popup && qobject_cast<const QMenu*>(popup) && widget->window() != popup;
}

void deliverAccessibleEvent(QAccessibleEvent* event);

// The control whose focus is being taken away by TakeFocusUntold.
QPointer<QWidget> focusTakenUntold;

// Qt tells the screen reader of a window's activation twice: once as the
// window really becomes active or inactive (from the window's activation
// events), and once more whenever the window system's focus passes between
// the window and a menu above it, or another program's window, with the
// state the window has at that moment. The second tells the window beneath a
// context menu or a menu bar's menu as just activated, as the menu opens and
// again as it closes (the screen reader speaks the window's name over the
// menu's first command), a window the librarian leaves for another program's
// (Alt+Tab into the recorder's result window) as activated after the focus
// there, and a window that is being activated as deactivated. Only the first
// is passed on.
bool activationOfTheMoment(const QAccessibleEvent* event)
{
    if (event->type() != QAccessible::StateChanged || !event->object() || !event->object()->isWidgetType() ||
        !static_cast<QWidget*>(event->object())->isWindow())
        return false;
    QAccessible::State onlyActive;
    onlyActive.active = true;
    const auto* change = static_cast<const QAccessibleStateChangeEvent*>(event);
    return PackAccessibleState(change->changedStates()) == PackAccessibleState(onlyActive);
}

// The focus a window gets back when it becomes active again or a menu above
// it closes: as a dialog closes onto the main window before the command opens
// the next one, as a menu command opens a dialog, as a progress window or a
// result box follows. Announced at once, the librarian would hear the window
// beneath between the two windows of one key. Such a focus is announced a
// moment later, and only when the control still has it then, in a window no
// modal window blocks.
class RestoredFocus : public QObject
{
public:
    static RestoredFocus* Instance()
    {
        static QPointer<RestoredFocus> instance;
        if (!instance && qApp) {
            instance = new RestoredFocus(qApp);
            qApp->installEventFilter(instance);
        }
        return instance;
    }

    // True when the focus event waits (or was one of a control that lost it).
    bool Defer(const QAccessibleEvent* event)
    {
        auto* widget = qobject_cast<QWidget*>(event->object());
        if (!widget || FFlushing || (widget != FRestored && !pendingFor(widget)))
            return false;
        FPending.append({widget, event->child()});
        if (!FFlushQueued) {
            FFlushQueued = true;
            QTimer::singleShot(SettleMs, this, &RestoredFocus::flush);
        }
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            // The focus of a menu, or of the menu bar between two of its
            // menus, is the librarian's move along the menus.
            auto* widget = static_cast<QWidget*>(watched);
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool menus = widget->window()->windowType() == Qt::Popup || qobject_cast<QMenuBar*>(widget);
            // A menu opened with Alt and its letter, or a menu bar left with
            // Esc, gives the focus back from the menu bar itself, as a menu
            // opened with F10 does as it closes.
            const bool givenBack = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
                                   reason == Qt::MenuBarFocusReason;
            FRestored = givenBack && !menus ? widget : nullptr;
        } else if (event->type() == QEvent::FocusOut && watched == FRestored) {
            FRestored = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;

    // How long a focus given back waits: the events of the moment may still
    // include the closing dialog's own, before the code that closed it opens
    // the next window; well below what a listener notices.
    static constexpr int SettleMs = 100;

    struct Pending {
        QPointer<QWidget> Widget;
        int Child;
    };

    bool pendingFor(const QWidget* widget) const
    {
        return std::any_of(FPending.cbegin(), FPending.cend(),
                           [widget](const Pending& p) { return p.Widget == widget; });
    }

    // The window system may have given the keyboard to another program's
    // window meanwhile (the import program's dialog, asked for by a menu
    // command), which this program learns of only later.
    static bool keyboardInAnotherProgram()
    {
        if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return false;
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        if (!reply)
            return false;
        const xcb_window_t focus = reply->focus;
        std::free(reply);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || (screen && focus == screen->root))
            return false;
        const QWindowList windows = QGuiApplication::allWindows();
        return std::none_of(windows.cbegin(), windows.cend(),
                            [focus](const QWindow* w) { return w->handle() && w->winId() == focus; });
    }

    static bool stillFocused(const QWidget* widget)
    {
        if (!widget || !widget->isVisible() || !widget->hasFocus() || keyboardInAnotherProgram())
            return false;
        const QWidget* popup = QApplication::activePopupWidget();
        if (popup && widget->window() != popup)
            return false;
        const QWidget* modal = QApplication::activeModalWidget();
        return !modal || modal == widget->window();
    }

    // Each control that waited is announced once: itself, then a list's
    // current row as it stands now (the rows may have changed meanwhile).
    void flush()
    {
        FFlushQueued = false;
        FRestored = nullptr;
        const QList<Pending> pending = std::exchange(FPending, {});
        const QScopedValueRollback flushing(FFlushing, true);
        QList<QWidget*> done;
        for (const Pending& p : pending) {
            QWidget* widget = p.Widget.data();
            if (done.contains(widget) || !stillFocused(widget))
                continue;
            done.append(widget);
            const auto ofWidget = [widget](const Pending& q) { return q.Widget == widget; };
            const auto self = [&](const Pending& q) { return ofWidget(q) && q.Child < 0; };
            if (std::any_of(pending.cbegin(), pending.cend(), self)) {
                QAccessibleEvent event(widget, QAccessible::Focus);
                deliverAccessibleEvent(&event);
            }
            auto* speech = widget->findChild<AccListSpeech*>(QString(), Qt::FindDirectChildrenOnly);
            const auto row = std::find_if(pending.crbegin(), pending.crend(),
                                          [&](const Pending& q) { return ofWidget(q) && q.Child >= 0; });
            if (speech && (row != pending.crend() || qobject_cast<QAbstractItemView*>(widget))) {
                speech->AnnounceCurrentRow();
            } else if (row != pending.crend()) {
                QAccessibleEvent event(widget, QAccessible::Focus);
                event.setChild(row->Child);
                deliverAccessibleEvent(&event);
            }
        }
    }

    QPointer<QWidget> FRestored;
    QList<Pending> FPending;
    bool FFlushQueued = false;
    bool FFlushing = false;
};

// Qt's item views announce the focus on their new current row even while
// another control has the focus (a list filled or changed in the background),
// so the screen reader's focus jumps there and back; and a view that picks a
// current row as it takes the focus announces that row before the list
// itself, which AccListSpeech follows with the row again. Such events are
// dropped; a focused view's rows are announced as before.
void dropFocusOfUnfocusedViews(QAccessibleEvent* event)
{
    for (const AccessibleEventTap* tap : std::as_const(AccessibleEventTap::Active))
        tap->Observer(*event);
    if (auto* menu = qobject_cast<QMenu*>(event->object()))
        claimMenuCommands(menu);
    if ((event->type() == QAccessible::Focus && (focusBeneathAnOpenMenu(event) || focusTakenUntold)) ||
        activationOfTheMoment(event))
        return;
    // A window that is not on screen (put into the tray, minimized) tells of
    // no focus: the librarian works elsewhere.
    if (event->type() == QAccessible::Focus && event->object() && event->object()->isWidgetType()) {
        const QWidget* window = static_cast<QWidget*>(event->object())->window();
        if (!window->isVisible() || window->isMinimized())
            return;
    }
    if (event->type() == QAccessible::Focus && event->child() >= 0) {
        if (const auto* view = qobject_cast<const QAbstractItemView*>(event->object())) {
            const auto* speech = view->findChild<AccListSpeech*>(QString(), Qt::FindDirectChildrenOnly);
            if (!view->hasFocus() || (speech && speech->RowAnnouncementPending()))
                return;
        }
    }
    if (event->type() == QAccessible::Focus) {
        RestoredFocus* restored = RestoredFocus::Instance();
        if (restored && restored->Defer(event))
            return;
    }
    deliverAccessibleEvent(event);
}

void deliverAccessibleEvent(QAccessibleEvent* event)
{
    // A group that takes the focus for a part of itself without a widget (a
    // pane's caption) hands its focus to that part. Lists and tab
    // rows keep their own focus: their rows follow as Qt announces them.
    if (event->type() == QAccessible::Focus && event->child() < 0 && event->object()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(event->object());
        QAccessibleInterface* part = iface && iface->role() == QAccessible::Grouping ? iface->focusChild() : nullptr;
        if (part && part != iface && !part->object()) {
            QAccessibleEvent focus(part, QAccessible::Focus);
            QAccessible::installUpdateHandler(nullptr);
            QAccessible::updateAccessibility(&focus);
            QAccessible::installUpdateHandler(dropFocusOfUnfocusedViews);
            return;
        }
    }
    // Qt tells of a checkable group box's new state on the group itself. A
    // group that is no check box (a pane whose caption is its
    // widgetless part, which tells of the state itself) would say "not
    // checked" at each fold and unfold: that bit is its part's news.
    if (event->type() == QAccessible::StateChanged && event->child() < 0 && event->object()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(event->object());
        const QAccessible::State changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        if (iface && iface->role() == QAccessible::Grouping && !iface->state().checkable &&
            (changed.checked || changed.checkStateMixed)) {
            QAccessible::State rest = changed;
            rest.checked = false;
            rest.checkStateMixed = false;
            if (PackAccessibleState(rest) == 0)
                return;
            QAccessibleStateChangeEvent restEvent(event->object(), rest);
            QAccessible::installUpdateHandler(nullptr);
            QAccessible::updateAccessibility(&restEvent);
            QAccessible::installUpdateHandler(dropFocusOfUnfocusedViews);
            return;
        }
    }
    // Through Qt's own path: the handler steps aside for the one event.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    // A tab row is named by its current tab, and Qt does not tell when
    // another tab becomes current: a screen reader keeps the name it read
    // first and says the first page's tab whenever the focus comes back to
    // the row. Its new name follows the new current tab.
    if (event->type() == QAccessible::Selection && qobject_cast<QTabBar*>(event->object())) {
        QAccessibleEvent renamed(event->object(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    QAccessible::installUpdateHandler(dropFocusOfUnfocusedViews);
}
} // namespace

namespace
{
const char* const HighlightFirstProperty = "zlvHighlightFirstCommand";

// A menu that opens by itself, not from a menu bar or from a command of
// another menu (a context menu, opened with the context-menu key or
// Shift+F10, a tray menu), or one marked by HighlightFirstCommandOnOpen.
// A menu bar's menu and a submenu opened from the keyboard highlight their
// first command themselves; opened with the mouse, they are left as they are.
bool opensOnItsOwn(const QMenu* menu)
{
    if (menu->property(HighlightFirstProperty).toBool())
        return true;
    QAction* opener = menu->menuAction();
    for (QObject* o : opener->associatedObjects()) {
        const auto* parentMenu = qobject_cast<const QMenu*>(o);
        const auto* bar = qobject_cast<const QMenuBar*>(o);
        if ((parentMenu && parentMenu->isVisible()) || (bar && bar->isVisible()))
            return false;
    }
    return true;
}

// The keys of menus that open on their own, for every window of the
// program: Shift+F10 opens the context menu of the control with the focus,
// as the context-menu key does (Qt knows only that key); and each menu that
// opens on its own has its first command highlighted once it is on screen,
// as desktops do: the screen reader hears that command as the menu opens
// (else only the window beneath, until an arrow key).
class MenuKeys : public QObject
{
public:
    static void Install()
    {
        static QPointer<MenuKeys> instance;
        if (!instance && qApp && QThread::currentThread() == qApp->thread()) {
            instance = new MenuKeys(qApp);
            qApp->installEventFilter(instance);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(watched); menu && opensOnItsOwn(menu))
                QMetaObject::invokeMethod(
                    this, [menu = QPointer<QMenu>(menu)] { highlight(menu); }, Qt::QueuedConnection);
        if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget() &&
            !QApplication::activePopupWidget()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
                openContextMenu(static_cast<QWidget*>(watched), key->modifiers());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;

    // Where the context-menu key opens it: at the control's caret, its
    // current row, or its middle.
    static void openContextMenu(QWidget* control, Qt::KeyboardModifiers modifiers)
    {
        if (!control->isEnabled())
            return;
        const QPoint at = control->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, control->mapToGlobal(at), modifiers);
        QCoreApplication::sendEvent(control, &menu);
    }

    static void highlight(QMenu* menu)
    {
        if (!menu || !menu->isVisible())
            return;
        // A Down key, because only a command chosen from the keyboard is
        // announced as the focus (one under the mouse pointer is not).
        menu->setActiveAction(nullptr);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &down);
    }
};
} // namespace

void TakeFocusUntold(QWidget* control)
{
    InstallAccessibleControlsFactory();
    const QScopedValueRollback taking(focusTakenUntold, QPointer<QWidget>(control));
    control->clearFocus();
}

void DeleteWhenAnotherCloses(QWidget* window)
{
    window->hide();
    static QPointer<QWidget> kept;
    if (kept && kept != window) {
        // A window opened over it meanwhile (a box) stays.
        for (QWidget* child : kept->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isWindow() && child != window)
                child->setParent(kept->parentWidget(), child->windowFlags());
        if (!kept->isAncestorOf(window))
            kept->deleteLater();
    }
    kept = window;
}

void MarkAsNotification(QWidget* window)
{
    InstallAccessibleControlsFactory();
    window->setProperty(NotificationProperty, true);
    if (QAccessible::isActive())
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

QList<const AccessibleEventTap*> AccessibleEventTap::Active;

AccessibleEventTap::AccessibleEventTap(AccessibleEventObserver observer) : Observer(std::move(observer))
{
    InstallAccessibleControlsFactory();
    Active.append(this);
}

AccessibleEventTap::~AccessibleEventTap()
{
    Active.removeOne(this);
}

void InstallAccessibleControlsFactory()
{
    static QMutex mutex;
    static bool installed = false;
    static bool afterQt = false;
    QMutexLocker lock(&mutex);
    // Once there is an application (the factory may come first).
    MenuKeys::Install();
    // Asked before the factory Qt installs with the application, also for
    // Qt's own classes.
    if (installed && !afterQt && qApp) {
        QAccessible::removeFactory(accessibleControlsFactory);
        QAccessible::installFactory(accessibleControlsFactory);
        afterQt = true;
    }
    if (installed)
        return;
    QAccessible::installFactory(accessibleControlsFactory);
    QAccessible::installUpdateHandler(dropFocusOfUnfocusedViews);
    installed = true;
    afterQt = qApp != nullptr;
}

// ---- IAccessibleControl ----

void IAccessibleControl::AddState(QAccessible::State& state) const
{
    Q_UNUSED(state)
}

void IAccessibleControl::SetAccessibleName(const QString& name)
{
    if (FAccessibleName == name)
        return;
    FAccessibleName = name;
    NotifyAccessibleChange();
}

QString IAccessibleControl::GetSpokenName()
{
    QString text;
    if (OnGetListTextToSpeak)
        OnGetListTextToSpeak(GetControl(), text);
    if (text.isEmpty())
        text = FAccessibleName;
    if (text.isEmpty())
        text = GetFallbackName();
    return text;
}

void IAccessibleControl::NotifyAccessibleChange()
{
    // Nobody has asked for this control yet: no screen reader knows it, and
    // there is nothing to update.
    if (!FSnapshotTaken)
        return;
    QWidget* widget = GetControl();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface)
        return;

    const QRect rect = iface->rect();
    const QString name = iface->text(QAccessible::Name);
    const QString value = iface->text(QAccessible::Value);
    const QAccessible::State state = iface->state();
    const quint64 stateBits = PackAccessibleState(state);

    if (rect != FLastRect) {
        QAccessibleEvent event(widget, QAccessible::LocationChanged);
        sendEvent(event);
    }
    if (name != FLastName) {
        QAccessibleEvent event(widget, QAccessible::NameChanged);
        sendEvent(event);
    }
    // A combo box announces its new current text itself.
    if (value != FLastValue && GetRole() != QAccessible::ComboBox) {
        QAccessibleValueChangeEvent event(widget, value);
        sendEvent(event);
    }
    if (stateBits != FLastState) {
        const QAccessible::State changed = maskOut(UnpackAccessibleState(stateBits ^ FLastState), StateAnnouncedByQt());
        if (PackAccessibleState(changed) != 0) {
            QAccessibleStateChangeEvent event(widget, changed);
            sendEvent(event);
        }
    }
    // No focus event: Qt sends one when the focus really moves, and a screen
    // reader that hears one at every key press reads the control anew.
    FLastRect = rect;
    FLastName = name;
    FLastValue = value;
    FLastState = stateBits;
}

void HighlightFirstCommandOnOpen(QMenu* menu)
{
    menu->setProperty(HighlightFirstProperty, true);
    // The menu's commands are announced through the filter that gives them
    // back to this menu (claimMenuCommands).
    InstallAccessibleControlsFactory();
}

void MarkAccessibleDecoration(QWidget* widget)
{
    widget->setProperty("zlvDecoration", true);
}

bool IsAccessibleDecoration(const QWidget* widget)
{
    if (widget->property("zlvDecoration").toBool() || qobject_cast<const QSizeGrip*>(widget))
        return true;
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && label->text().isEmpty() && !label->pixmap().isNull() && label->accessibleName().isEmpty();
}

// ---- single-value controls ----

namespace
{
void addEditorState(QAccessible::State& state, bool readOnly, bool multiLine)
{
    state.editable = !readOnly;
    state.readOnly = readOnly;
    state.selectableText = true;
    state.multiLine = multiLine;
}
} // namespace

TAccTntEdit::TAccTntEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { NotifyAccessibleChange(); });
    claimAccessibleObject(this);
}

void TAccTntEdit::AddState(QAccessible::State& state) const
{
    addEditorState(state, isReadOnly(), false);
    state.passwordEdit = echoMode() != QLineEdit::Normal;
}

QString TAccTntEdit::GetValue() const
{
    return echoMode() == QLineEdit::Normal ? text() : displayText();
}

TAccTntMemo::TAccTntMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    // Someone who cannot see the window moves through it with Tab; a memo
    // that swallowed Tab would leave Shift+Tab as the only way out.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { NotifyAccessibleChange(); });
    claimAccessibleObject(this);
}

void TAccTntMemo::AddState(QAccessible::State& state) const
{
    addEditorState(state, isReadOnly(), true);
}

TAccTntCheckBox::TAccTntCheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::toggled, this, [this] { NotifyAccessibleChange(); });
    claimAccessibleObject(this);
}

void TAccTntCheckBox::AddState(QAccessible::State& state) const
{
    state.checkable = true;
    state.checked = checkState() == Qt::Checked;
    state.checkStateMixed = checkState() == Qt::PartiallyChecked;
}

QString TAccTntCheckBox::GetFallbackName() const
{
    return QString(text()).remove(QLatin1Char('&'));
}

QAccessible::State TAccTntCheckBox::StateAnnouncedByQt() const
{
    // QAbstractButton announces its checked state itself.
    QAccessible::State s;
    s.checked = true;
    s.checkStateMixed = true;
    return s;
}

TAccTntBitBtn::TAccTntBitBtn(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] { NotifyAccessibleChange(); });
    claimAccessibleObject(this);
}

void TAccTntBitBtn::AddState(QAccessible::State& state) const
{
    state.pressed = isDown();
    state.defaultButton = isDefault();
}

QString TAccTntBitBtn::GetValue() const
{
    return text();
}

QString TAccTntBitBtn::GetFallbackName() const
{
    return QString(text()).remove(QLatin1Char('&'));
}

namespace
{
constexpr int itemEditTextRole = Qt::UserRole + 0x7a1;

// An editable combo box fills its edit from the items' EditRole: here the
// item's own edit text where it has one.
class ComboEditTextModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::EditRole) {
            const QVariant text = QIdentityProxyModel::data(index, itemEditTextRole);
            if (text.isValid())
                return text;
        }
        return QIdentityProxyModel::data(index, role);
    }
    // The combo box adds an item as an empty row and then all its roles at
    // once; the item model makes the row's item only for single values.
    bool setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles) override
    {
        bool stored = true;
        for (auto it = roles.begin(); it != roles.end(); ++it)
            stored = setData(index, it.value(), it.key()) && stored;
        return stored;
    }
};
} // namespace

TAccTntComboBox::TAccTntComboBox(QWidget* parent) : QComboBox(parent)
{
    // Its own item model: the combo box deletes the model it made itself
    // when it gets another one.
    auto* items = new ComboEditTextModel(this);
    items->setSourceModel(new QStandardItemModel(0, 1, items));
    setModel(items);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        ChooseCurrentInList(index);
        NotifyAccessibleChange();
    });
    connect(this, &QComboBox::editTextChanged, this, [this] { NotifyAccessibleChange(); });
    claimAccessibleObject(this);
}

void TAccTntComboBox::ChooseCurrentInList(int index)
{
    // Qt marks the current entry in the list only when the list opens; the
    // screen reader reads the closed combo box's value from that mark. Only
    // the mark: moving the closed list's current row would be heard as a
    // focus move into it.
    QItemSelectionModel* selection = view()->selectionModel();
    if (!selection)
        return;
    const QModelIndex current = model()->index(index, modelColumn(), rootModelIndex());
    if (current.isValid())
        selection->select(current, QItemSelectionModel::ClearAndSelect);
    else
        selection->clearSelection();
}

void TAccTntComboBox::SetItemEditText(int index, const QString& text)
{
    setItemData(index, text, itemEditTextRole);
}

void TAccTntComboBox::showPopup()
{
    // The open list gets the focus: it speaks the combo box's name, not
    // nothing.
    view()->setAccessibleName(GetSpokenName());
    QComboBox::showPopup();
    // After Qt's own filters of the list, so that this one runs first.
    view()->removeEventFilter(this);
    view()->installEventFilter(this);
}

bool TAccTntComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // Return in the open list picks the entry once. Qt's list picks it on
    // the shortcut check and again on the key press, and the second pick puts
    // the entry's text into the edit anew, which a screen reader hears as a
    // second change.
    const bool keyEvent = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (watched == view() && keyEvent) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex picked = view()->currentIndex();
            if (event->type() == QEvent::KeyPress && picked.isValid() && picked.flags().testFlag(Qt::ItemIsEnabled)) {
                hidePopup();
                setCurrentIndex(picked.row());
                Q_EMIT activated(picked.row());
                Q_EMIT textActivated(itemText(picked.row()));
            }
            event->accept();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void TAccTntComboBox::AddState(QAccessible::State& state) const
{
    state.hasPopup = true;
    state.expandable = true;
    state.editable = isEditable();
}

TAccDateTimePicker::TAccDateTimePicker(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    connect(this, &QDateEdit::dateChanged, this, [this] { NotifyAccessibleChange(); });
    claimAccessibleObject(this);
}

void TAccDateTimePicker::AddState(QAccessible::State& state) const
{
    addEditorState(state, isReadOnly(), false);
}

QString TAccDateTimePicker::GetValue() const
{
    return QLocale().toString(date(), QLocale::ShortFormat);
}

bool TAccDateTimePicker::focusNextPrevChild(bool next)
{
    return QAbstractSpinBox::focusNextPrevChild(next);
}

void TAccDateTimePicker::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        event->modifiers().testFlag(Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void TAccDateTimePicker::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        setDisplayFormat(locale().dateFormat(QLocale::ShortFormat));
    QDateEdit::changeEvent(event);
}

QWidget* TAccDateTimePicker::GetTextWidget() const
{
    return findChild<QLineEdit*>();
}

AccProgressBar::AccProgressBar(QWidget* parent) : QProgressBar(parent)
{
    connect(this, &QProgressBar::valueChanged, this, &AccProgressBar::queueNameCheck);
}

void AccProgressBar::queueNameCheck()
{
    if (FCheckQueued)
        return;
    FCheckQueued = true;
    // After the slot that set the position has also set the label.
    QMetaObject::invokeMethod(
        this,
        [this] {
            FCheckQueued = false;
            NotifyAccessibleChange();
        },
        Qt::QueuedConnection);
}

void AccProgressBar::showEvent(QShowEvent* event)
{
    // The label that names the bar repaints whenever its text changes while
    // it is shown (QLabel has no signal for it); each repaint checks the name.
    if (QWidget* parent = parentWidget()) {
        for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (label->buddy() != this)
                continue;
            label->removeEventFilter(this);
            label->installEventFilter(this);
        }
    }
    QProgressBar::showEvent(event);
}

bool AccProgressBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && qobject_cast<QLabel*>(watched))
        queueNameCheck();
    return QProgressBar::eventFilter(watched, event);
}

void AccProgressBar::NotifyAccessibleChange()
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(this);
    const QString name = iface ? iface->text(QAccessible::Name) : QString();
    if (name == FLastName)
        return;
    FLastName = name;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    sendEvent(event);
}

AccStatusLabel::AccStatusLabel(QWidget* parent) : QLabel(parent)
{
    InstallAccessibleControlsFactory();
}

void AccStatusLabel::SetSpokenText(const QString& text)
{
    // Qt announces every name it is given; a repeated report is not news.
    if (accessibleName() == text)
        return;
    setAccessibleName(text);
    observe(QAccessibleEvent(this, QAccessible::NameChanged));
}

// ---- lists ----

AccessibleTextProxyModel::AccessibleTextProxyModel(QObject* parent) : QIdentityProxyModel(parent) {}

QVariant AccessibleTextProxyModel::data(const QModelIndex& index, int role) const
{
    // The handler speaks for the whole row, so only the row's first cell
    // carries it; a screen reader that reads the row cell by cell would hear
    // it once per column otherwise.
    if (role == Qt::AccessibleTextRole && OnGetItemTextToSpeak && index.isValid() && index.column() == 0) {
        QString text;
        OnGetItemTextToSpeak(FSender ? FSender.data() : const_cast<AccessibleTextProxyModel*>(this), mapToSource(index),
                             text);
        if (!text.isEmpty())
            return text;
    }
    return QIdentityProxyModel::data(index, role);
}

KeptRowProxyModel::KeptRowProxyModel(QTreeView* view) : QAbstractProxyModel(view), FView(view) {}

void KeptRowProxyModel::Watch()
{
    if (!FView)
        return;
    FView->installEventFilter(this);
    if (QItemSelectionModel* selection = FView->selectionModel())
        connect(selection, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
            // Qt announces a new current row only while the list has the
            // focus (see dropFocusOfUnfocusedViews).
            if (FView && FView->hasFocus() && !isKept(current))
                FHolder = current.siblingAtColumn(0);
        });
}

bool KeptRowProxyModel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FView && event->type() == QEvent::FocusIn && !isKept(FView->currentIndex()))
        FHolder = FView->currentIndex().siblingAtColumn(0);
    return QAbstractProxyModel::eventFilter(watched, event);
}

void KeptRowProxyModel::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    for (const auto& c : std::as_const(FSourceConnections))
        disconnect(c);
    FSourceConnections.clear();
    FKept = false;
    FKeptData.clear();
    FSkip = -1;
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        const auto flat = [](const QModelIndex& parent) { return !parent.isValid(); };
        FSourceConnections
            << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                       [this, flat](const QModelIndex& parent, int first, int last) {
                           if (flat(parent))
                               beginInsertRows(QModelIndex(), first, last);
                       })
            << connect(source, &QAbstractItemModel::rowsInserted, this,
                       [this, flat](const QModelIndex& parent) {
                           if (flat(parent))
                               endInsertRows();
                       })
            << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                       &KeptRowProxyModel::sourceRowsAboutToBeRemoved)
            << connect(source, &QAbstractItemModel::rowsRemoved, this, &KeptRowProxyModel::sourceRowsRemoved)
            << connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this,
                       [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                           beginMoveRows(QModelIndex(), first, last, QModelIndex(), to);
                       })
            << connect(source, &QAbstractItemModel::rowsMoved, this, [this] { endMoveRows(); })
            << connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this,
                       [this](const QModelIndex&, int first, int last) {
                           beginInsertColumns(QModelIndex(), first, last);
                           if (FKept)
                               for (int c = first; c <= last && c <= FKeptData.size(); ++c)
                                   FKeptData.insert(c, {});
                       })
            << connect(source, &QAbstractItemModel::columnsInserted, this, [this] { endInsertColumns(); })
            << connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this,
                       [this](const QModelIndex&, int first, int last) {
                           beginRemoveColumns(QModelIndex(), first, last);
                           if (FKept && first < FKeptData.size())
                               FKeptData.remove(first, std::min(last + 1, int(FKeptData.size())) - first);
                       })
            << connect(source, &QAbstractItemModel::columnsRemoved, this, [this] { endRemoveColumns(); })
            << connect(source, &QAbstractItemModel::columnsAboutToBeMoved, this,
                       [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                           beginMoveColumns(QModelIndex(), first, last, QModelIndex(), to);
                       })
            << connect(source, &QAbstractItemModel::columnsMoved, this, [this] { endMoveColumns(); })
            << connect(source, &QAbstractItemModel::dataChanged, this,
                       [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                           const QModelIndex a = mapFromSource(from), b = mapFromSource(to);
                           if (a.isValid() && b.isValid())
                               Q_EMIT dataChanged(a, b, roles);
                       })
            << connect(source, &QAbstractItemModel::headerDataChanged, this, &KeptRowProxyModel::headerDataChanged)
            << connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this,
                       [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                           Q_EMIT layoutAboutToBeChanged({}, hint);
                           FLayoutProxy.clear();
                           FLayoutSource.clear();
                           for (const QModelIndex& at : persistentIndexList()) {
                               if (isKept(at))
                                   continue;
                               FLayoutProxy << at;
                               FLayoutSource << mapToSource(at);
                           }
                       })
            << connect(source, &QAbstractItemModel::layoutChanged, this,
                       [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                           for (qsizetype i = 0; i < FLayoutProxy.size(); ++i)
                               changePersistentIndex(FLayoutProxy.at(i), mapFromSource(FLayoutSource.at(i)));
                           FLayoutProxy.clear();
                           FLayoutSource.clear();
                           Q_EMIT layoutChanged({}, hint);
                       })
            << connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                       [this] {
                           beginResetModel();
                           FKept = false;
                           FKeptData.clear();
                           FSkip = -1;
                       })
            << connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    }
    endResetModel();
}

int KeptRowProxyModel::realRows() const
{
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    return FSkip >= 0 ? rows - 1 : rows;
}

QModelIndex KeptRowProxyModel::mapToSource(const QModelIndex& proxy) const
{
    if (!proxy.isValid() || proxy.model() != this || !sourceModel() || isKept(proxy))
        return {};
    const int row = FSkip >= 0 && proxy.row() >= FSkip ? proxy.row() + 1 : proxy.row();
    return sourceModel()->index(row, proxy.column());
}

QModelIndex KeptRowProxyModel::mapFromSource(const QModelIndex& source) const
{
    if (!source.isValid() || source.model() != sourceModel() || source.parent().isValid())
        return {};
    if (source.row() == FSkip)
        return index(realRows(), source.column());
    return index(FSkip >= 0 && source.row() > FSkip ? source.row() - 1 : source.row(), source.column());
}

QModelIndex KeptRowProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex KeptRowProxyModel::parent(const QModelIndex&) const
{
    return {};
}

QModelIndex KeptRowProxyModel::sibling(int row, int column, const QModelIndex&) const
{
    return index(row, column);
}

int KeptRowProxyModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : realRows() + (FKept ? 1 : 0);
}

int KeptRowProxyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool KeptRowProxyModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

QVariant KeptRowProxyModel::data(const QModelIndex& index, int role) const
{
    if (isKept(index))
        return index.column() < FKeptData.size() ? FKeptData.at(index.column()).value(role) : QVariant();
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? sourceModel()->data(source, role) : QVariant();
}

QMap<int, QVariant> KeptRowProxyModel::itemData(const QModelIndex& index) const
{
    if (isKept(index))
        return index.column() < FKeptData.size() ? FKeptData.at(index.column()) : QMap<int, QVariant>();
    return QAbstractProxyModel::itemData(index);
}

Qt::ItemFlags KeptRowProxyModel::flags(const QModelIndex& index) const
{
    if (isKept(index))
        return Qt::ItemIsEnabled;
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? sourceModel()->flags(source) : Qt::NoItemFlags;
}

QVariant KeptRowProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return sourceModel() ? sourceModel()->headerData(section, orientation, role) : QVariant();
}

void KeptRowProxyModel::dropKeptRow()
{
    if (!FKept)
        return;
    const int row = realRows();
    beginRemoveRows(QModelIndex(), row, row);
    FKept = false;
    FKeptData.clear();
    endRemoveRows();
}

void KeptRowProxyModel::keepRow(int row, int first, int last)
{
    QAbstractItemModel* source = sourceModel();
    FKeptData.clear();
    for (int c = 0; c < source->columnCount(); ++c) {
        const QModelIndex cell = source->index(row, c);
        QMap<int, QVariant> roles = source->itemData(cell);
        for (int role : {int(Qt::AccessibleTextRole), int(Qt::AccessibleDescriptionRole)})
            if (const QVariant value = source->data(cell, role); value.isValid())
                roles.insert(role, value);
        FKeptData << roles;
    }
    // The view would make the next row current (else the one before), as
    // it does for a current row that goes; the kept row is none of its own.
    if (FView && FView->currentIndex().isValid() && FView->currentIndex().row() == row) {
        QModelIndex next;
        for (int r = last + 1; r < realRows() && !next.isValid(); ++r)
            next = index(r, FView->currentIndex().column());
        for (int r = first - 1; r >= 0 && !next.isValid(); --r)
            next = index(r, FView->currentIndex().column());
        if (next.isValid())
            FView->setCurrentIndex(next);
        else
            FView->selectionModel()->clear();
    }
    if (FView && FView->selectionModel())
        FView->selectionModel()->select(index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    // Qt's accessible list forgets (without deleting) the row objects it
    // holds at a removal, and deletes those it holds at a move: the moved
    // row's object, which the screen reader still knows, must be forgotten
    // first.
    if (FView && QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent forget(FView, QAccessibleTableModelChangeEvent::RowsRemoved);
        forget.setFirstRow(row);
        forget.setLastRow(row);
        QAccessible::updateAccessibility(&forget);
    }
    const int end = realRows();
    const bool moves = row < end - 1;
    if (moves)
        beginMoveRows(QModelIndex(), row, row, QModelIndex(), end);
    FSkip = row;
    FKept = true;
    if (moves)
        endMoveRows();
    if (FView)
        FView->setRowHidden(realRows(), QModelIndex(), true);
}

void KeptRowProxyModel::sourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int held = FHolder.isValid() && !isKept(FHolder) ? FHolder.row() : -1;
    if (held >= first && held <= last) {
        dropKeptRow();
        keepRow(held, first, last);
        // The rest of the range stands together once the kept row is out.
        FRemoving = last > first;
        if (FRemoving)
            beginRemoveRows(QModelIndex(), first, last - 1);
        return;
    }
    FRemoving = true;
    beginRemoveRows(QModelIndex(), first, last);
}

void KeptRowProxyModel::sourceRowsRemoved()
{
    FSkip = -1;
    if (FRemoving) {
        FRemoving = false;
        endRemoveRows();
    }
}

AccListSpeech::AccListSpeech(QAbstractItemView* view) : QObject(view), FView(view)
{
    // Its row announcements rely on the filter of Qt's own ones, also in a
    // window without a control of ours.
    InstallAccessibleControlsFactory();
    setObjectName(QStringLiteral("zlvListSpeech"));
    view->installEventFilter(this);
    Attach();
}

void AccListSpeech::SetAccessibleName(const QString& name)
{
    FAccessibleName = name;
    Refresh();
}

void AccListSpeech::Refresh()
{
    QString text;
    if (OnGetListTextToSpeak)
        OnGetListTextToSpeak(FView, text);
    if (text.isEmpty())
        text = FAccessibleName;
    // Qt tells the screen reader of every name it is given, so set it only
    // when it really changed.
    if (FView->accessibleName() == text)
        return;
    FView->setAccessibleName(text);
    observe(QAccessibleEvent(FView, QAccessible::NameChanged));
}

void AccListSpeech::Attach()
{
    for (const auto& c : std::as_const(FConnections))
        disconnect(c);
    FConnections.clear();
    auto refresh = [this] { Refresh(); };
    if (QAbstractItemModel* model = FView->model()) {
        FConnections << connect(model, &QAbstractItemModel::modelReset, this, refresh)
                     << connect(model, &QAbstractItemModel::rowsInserted, this, refresh)
                     << connect(model, &QAbstractItemModel::rowsRemoved, this, refresh)
                     << connect(model, &QAbstractItemModel::dataChanged, this, refresh)
                     << connect(model, &QAbstractItemModel::layoutChanged, this, refresh);
    }
    if (QItemSelectionModel* selection = FView->selectionModel()) {
        FConnections << connect(selection, &QItemSelectionModel::selectionChanged, this, refresh)
                     << connect(selection, &QItemSelectionModel::currentChanged, this, refresh);
    }
    Refresh();
}

namespace
{
bool movesCurrentRow(const QKeyEvent* key)
{
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}
} // namespace

bool AccListSpeech::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FView && event->type() == QEvent::KeyPress && movesCurrentRow(static_cast<QKeyEvent*>(event))) {
        // An arrow key at the list's end (or at the first row that can take
        // the focus) leaves the current row where it is, and Qt says nothing:
        // the librarian would not know the key was heard. The row is
        // announced again, as an arrow key that moves announces the new one.
        const QPersistentModelIndex before = FView->currentIndex();
        QMetaObject::invokeMethod(
            this,
            [this, before] {
                if (before.isValid() && FView->currentIndex() == before)
                    AnnounceCurrentRow();
            },
            Qt::QueuedConnection);
    }
    if (watched == FView && event->type() == QEvent::FocusIn) {
        Refresh();
        // Qt announces the list itself once the focus has moved; the row
        // follows it, so it is heard without an arrow key first. A row the
        // view makes current as it takes the focus is not announced before
        // the list (see dropFocusOfUnfocusedViews): this one is the row's.
        FAnnouncePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FAnnouncePending = false;
                AnnounceCurrentRow();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

int AccListSpeech::visibleRow(const QModelIndex& index) const
{
    // A tree's accessible table counts the rows as they stand on the screen:
    // the rows of the parents above, and the parents themselves, among them.
    const auto* tree = qobject_cast<const QTreeView*>(FView);
    const QAbstractItemModel* model = FView->model();
    if (!tree || !model || (!index.parent().isValid() && !model->hasChildren(model->index(0, 0))))
        return index.row();
    int row = 0;
    for (QModelIndex at = model->index(0, 0); at.isValid() && at != index.siblingAtColumn(0); at = tree->indexBelow(at))
        ++row;
    return row;
}

void AccListSpeech::AnnounceCurrentRow()
{
    const QModelIndex current = FView->currentIndex();
    if (!FView->hasFocus() || !current.isValid())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(FView);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    // A list of our own (a check list) counts its lines as its children.
    QAccessibleInterface* cell = table ? table->cellAt(visibleRow(current), current.column())
                                       : (list ? list->child(visibleRow(current)) : nullptr);
    if (!cell)
        return;
    QAccessibleEvent event(FView, QAccessible::Focus);
    event.setChild(list->indexOfChild(cell));
    sendEvent(event);
}

void AccListSpeech::FocusList(QAbstractItemView* view)
{
    if (!view->hasFocus()) {
        view->setFocus();
        return;
    }
    if (auto* speech = view->findChild<AccListSpeech*>(QString(), Qt::FindDirectChildrenOnly))
        speech->AnnounceCurrentRow();
}

namespace
{
template <class View>
void setUpListView(View* view, QStandardItemModel*& items, AccessibleTextProxyModel*& proxy, AccListSpeech*& speech,
                   KeptRowProxyModel* keeper = nullptr)
{
    items = new QStandardItemModel(view);
    proxy = new AccessibleTextProxyModel(view);
    proxy->SetSender(view);
    proxy->setSourceModel(items);
    if (keeper) {
        keeper->setSourceModel(proxy);
        view->setModel(keeper);
        keeper->Watch();
    } else {
        view->setModel(proxy);
    }
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    speech = new AccListSpeech(view);
}
} // namespace

TAccTntListView::TAccTntListView(QWidget* parent) : QTreeView(parent)
{
    FKeeper = new KeptRowProxyModel(this);
    setUpListView(this, FItems, FProxy, FSpeech, FKeeper);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    claimAccessibleObject(this);
}

int TAccTntListView::SelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TAccTntListView::SetColumns(const QStringList& captions)
{
    FItems->setColumnCount(int(captions.size()));
    FItems->setHorizontalHeaderLabels(captions);
}

QString TAccTntListView::ColumnCaption(int column) const
{
    return FItems->headerData(column, Qt::Horizontal).toString();
}

void TAccTntListView::SetColumnCaption(int column, const QString& caption)
{
    if (column >= FItems->columnCount())
        FItems->setColumnCount(column + 1);
    FItems->setHeaderData(column, Qt::Horizontal, caption);
}

void TAccTntListView::SetOnGetListTextToSpeak(TAccGetTextToSpeakEvent handler)
{
    FSpeech->OnGetListTextToSpeak = std::move(handler);
    FSpeech->Refresh();
}

void TAccTntListView::SetOnGetListItemTextToSpeak(ItemTextToSpeakHandler handler)
{
    FProxy->OnGetItemTextToSpeak = std::move(handler);
}

TAccTntListBox::TAccTntListBox(QWidget* parent) : QListView(parent)
{
    setUpListView(this, FItems, FProxy, FSpeech);
    setUniformItemSizes(true);
    claimAccessibleObject(this);
}

QString TAccTntListBox::Item(int index) const
{
    const QStandardItem* item = FItems->item(index);
    return item ? item->text() : QString();
}

void TAccTntListBox::AddItem(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    FItems->appendRow(item);
}

void TAccTntListBox::Clear()
{
    FItems->removeRows(0, FItems->rowCount());
}

int TAccTntListBox::ItemIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TAccTntListBox::SetItemIndex(int index)
{
    if (index < 0 || index >= Count()) {
        selectionModel()->clearSelection();
        return;
    }
    setCurrentIndex(model()->index(index, 0));
}

void TAccTntListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Qt's list tells the screen reader of a new current line as a focus
    // move, also when the list has no focus (a list on a hidden page refilled
    // after a language switch): the reader would leave the control the
    // librarian is on. Without the focus the line only becomes current.
    if (hasFocus())
        QListView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

void TAccTntListBox::SetOnGetListTextToSpeak(TAccGetTextToSpeakEvent handler)
{
    FSpeech->OnGetListTextToSpeak = std::move(handler);
    FSpeech->Refresh();
}

void TAccTntListBox::SetOnGetListItemTextToSpeak(ItemTextToSpeakHandler handler)
{
    FProxy->OnGetItemTextToSpeak = std::move(handler);
}

TAccTntCheckListBox::TAccTntCheckListBox(QWidget* parent) : TAccTntListBox(parent)
{
    // A line ticked or unticked (Space, a click, the window), moved or
    // relabelled is heard as the new state or name of that line.
    const auto announce = [this] {
        if (auto* list = dynamic_cast<CheckListAccessibility*>(QAccessible::queryAccessibleInterface(this)))
            list->AnnounceLineChanges([](QAccessibleEvent& event) { sendEvent(event); });
    };
    connect(FItems, &QAbstractItemModel::dataChanged, this, announce);
    connect(FItems, &QAbstractItemModel::rowsInserted, this, announce);
    connect(FItems, &QAbstractItemModel::rowsRemoved, this, announce);
    connect(FItems, &QAbstractItemModel::rowsMoved, this, announce);
    connect(FItems, &QAbstractItemModel::layoutChanged, this, announce);
    connect(FItems, &QAbstractItemModel::modelReset, this, announce);
    claimAccessibleObject(this);
}

void TAccTntCheckListBox::AddItem(const QString& text, bool checked)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setCheckable(true);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    FItems->appendRow(item);
}

bool TAccTntCheckListBox::Checked(int index) const
{
    const QStandardItem* item = FItems->item(index);
    return item && item->checkState() == Qt::Checked;
}

void TAccTntCheckListBox::SetChecked(int index, bool checked)
{
    if (QStandardItem* item = FItems->item(index))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}
