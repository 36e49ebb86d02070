#include "shared/ui/DialogKeys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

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
