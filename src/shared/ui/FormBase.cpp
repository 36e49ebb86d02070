#include "shared/ui/FormBase.h"

#include "shared/base/Paths.h"
#include "shared/ui/FormLanguage.h"

ZlvDialog::ZlvDialog(const ProgramContext& context, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), FormStorage1(new TFormStorage(this, context))
{
}

void ZlvDialog::Localize(const QString& language, const QString& prefix)
{
    ApplyLanguage(language, prefix, GetLanguageFilePath(), this);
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
