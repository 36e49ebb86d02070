/*
 * Gives the dialog and main window bases their TFormStorage, built from the window itself and the
 * program context, and passes Localize on to ApplyLanguage with the language file path. The
 * page-turning and minimized-show helpers sit here too.
 */
#include "shared/ui/FormBase.h"

#include "shared/base/Paths.h"
#include "shared/ui/FormLanguage.h"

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
        // Adding count keeps the sum non-negative for step -1: with 4 pages and page 0 current,
        // pass 1 gives (0 - 1 + 4) % 4 = 3; pass stops below count, so the current page is never
        // returned.
        const int index = (pages.currentIndex() + pass * step + count) % count;
        if (pages.isTabVisible(index) && pages.isTabEnabled(index))
            return index;
    }
    return -1;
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
