#include "shared/ui/DialogKeys.h"

#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormBase.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace
{

// Set on a push button whose auto default this filter switched off: Return
// still presses it while it has the focus.
const char* const pressedByReturn = "zlvPressedByReturn";

bool inDialog(const QWidget* widget)
{
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<const QDialog*>(w))
            return true;
        if (w->isWindow())
            return false;
    }
    return false;
}

// An auto default button (Qt's own choice for a button in a dialog, or its
// window's) answers Return only while it has the focus, from now on.
void keepDefaultInPlace(QPushButton* button)
{
    if (!button->autoDefault() || !inDialog(button))
        return;
    button->setAutoDefault(false);
    button->setProperty(pressedByReturn, true);
}

bool isReturn(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}

// Ctrl+Tab forwards, Ctrl+Shift+Tab back; 0 for any other key.
int pageStep(const QKeyEvent* key)
{
    if (!key->modifiers().testFlag(Qt::ControlModifier))
        return 0;
    if (key->key() == Qt::Key_Backtab)
        return -1;
    if (key->key() != Qt::Key_Tab)
        return 0;
    return key->modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1;
}

// The pages Ctrl+Tab turns in a dialog: those the focus is on, else the
// first in sight.
QTabWidget* pagesOf(const QWidget* focus)
{
    QWidget* window = focus->window();
    if (!qobject_cast<QDialog*>(window))
        return nullptr;
    for (QWidget* w = focus->parentWidget(); w && w != window; w = w->parentWidget())
        if (auto* pages = qobject_cast<QTabWidget*>(w); pages && pages->isVisible())
            return pages;
    const auto all = window->findChildren<QTabWidget*>();
    const auto shown = std::find_if(all.begin(), all.end(), [](const QTabWidget* pages) { return pages->isVisible(); });
    return shown == all.end() ? nullptr : *shown;
}

// Ctrl+Tab (Ctrl+Shift+Tab back) in a dialog with pages, wherever the focus
// is (a field of a page, the page row, the dialog's buttons, a field outside
// the pages): the next page in sight, with the focus on the page row, which
// is named by that page. Qt's own turn would leave the focus on the new
// page's first field, and the page's name would be told only as a new name
// of the row, which no screen reader speaks while the focus is elsewhere.
// The focus leaves the old page before it hides, so no control is passed on
// the way (Qt would give it to the next control in the window meanwhile).
bool turnPage(QWidget* focus, const QKeyEvent* key)
{
    const int step = pageStep(key);
    QTabWidget* pages = step ? pagesOf(focus) : nullptr;
    if (!pages)
        return false;
    QTabBar* row = pages->tabBar();
    const int index = NextShownPage(*pages, step);
    if (index >= 0 && index != pages->currentIndex()) {
        if (focus != row)
            TakeFocusUntold(focus);
        pages->setCurrentIndex(index);
    }
    // Also with one page only: the row then says which page it is.
    row->setFocus(Qt::TabFocusReason);
    return true;
}

class DialogReturnKey : public QObject
{
public:
    explicit DialogReturnKey(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("zlvDialogReturnKey")); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::FocusIn:
            // Before Qt's own handling: a button that takes the focus makes
            // itself the default.
            if (auto* button = qobject_cast<QPushButton*>(watched))
                keepDefaultInPlace(button);
            break;
        case QEvent::Show:
            // Before the dialog picks its first auto default button as its
            // default when it has none; the buttons on hidden pages (a
            // wizard's) are not polished yet.
            if (auto* dialog = qobject_cast<QDialog*>(watched))
                for (QPushButton* button : dialog->findChildren<QPushButton*>())
                    keepDefaultInPlace(button);
            break;
        case QEvent::KeyPress: {
            // Once, as the key reaches the control with the focus (Qt passes
            // a key it ignores on to the parents).
            if (watched == QApplication::focusWidget() && turnPage(static_cast<QWidget*>(watched),
                                                                   static_cast<QKeyEvent*>(event)))
                return true;
            auto* button = qobject_cast<QPushButton*>(watched);
            if (button && button->property(pressedByReturn).toBool() && button->hasFocus() && button->isEnabled() &&
                isReturn(static_cast<QKeyEvent*>(event))) {
                button->click();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void InstallDialogReturnKey(QApplication& app)
{
    if (app.findChild<DialogReturnKey*>(QStringLiteral("zlvDialogReturnKey"), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new DialogReturnKey(&app));
}
