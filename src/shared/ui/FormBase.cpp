#include "shared/ui/FormBase.h"

#include "shared/base/Paths.h"
#include "shared/ui/FormLanguage.h"

#include <algorithm>

#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>

ZlvDialog::ZlvDialog(const ProgramContext& context, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), FormStorage1(new TFormStorage(this, context))
{
}

void ZlvDialog::Localize(const QString& language, const QString& prefix)
{
    ApplyLanguage(language, prefix, GetLanguageFilePath(), this);
}

int NextShownPage(const QTabWidget& pages, int step)
{
    const int count = pages.count();
    for (int pass = 1; pass < count; ++pass) {
        const int index = (pages.currentIndex() + pass * step + count) % count;
        if (pages.isTabVisible(index) && pages.isTabEnabled(index))
            return index;
    }
    return -1;
}

namespace
{

bool turnPagesFromOutside(QWidget* window, const QKeyEvent* event)
{
    const bool backtab = event->key() == Qt::Key_Backtab;
    if ((event->key() != Qt::Key_Tab && !backtab) || !event->modifiers().testFlag(Qt::ControlModifier))
        return false;
    const auto controls = window->findChildren<QTabWidget*>();
    const auto shown =
        std::find_if(controls.begin(), controls.end(), [](const QTabWidget* control) { return control->isVisible(); });
    if (shown == controls.end())
        return false;
    QTabWidget* pages = *shown;
    const int index = NextShownPage(*pages, backtab || event->modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1);
    if (index >= 0)
        pages->setCurrentIndex(index);
    // Also with one page only: the row then says which page it is.
    pages->tabBar()->setFocus(Qt::TabFocusReason);
    return true;
}

} // namespace

void ZlvDialog::keyPressEvent(QKeyEvent* event)
{
    if (turnPagesFromOutside(this, event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

ZlvMainWindow::ZlvMainWindow(const ProgramContext& context, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), FormStorage1(new TFormStorage(this, context))
{
}

void ZlvMainWindow::Localize(const QString& language, const QString& prefix)
{
    ApplyLanguage(language, prefix, GetLanguageFilePath(), this);
}

void ShowMinimizedWindow(QWidget& window)
{
    window.show();
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
}
