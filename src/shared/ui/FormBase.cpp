#include "shared/ui/FormBase.h"

#include "shared/base/Paths.h"
#include "shared/ui/FormLanguage.h"

TZlvDialog::TZlvDialog(const ProgramContext& context, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), FormStorage1(new TFormStorage(this, context))
{
}

void TZlvDialog::Localize(const QString& language, const QString& prefix)
{
    ApplyLanguage(language, prefix, GetLanguageFilePath(), this);
}

TZlvMainWindow::TZlvMainWindow(const ProgramContext& context, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), FormStorage1(new TFormStorage(this, context))
{
}

void TZlvMainWindow::Localize(const QString& language, const QString& prefix)
{
    ApplyLanguage(language, prefix, GetLanguageFilePath(), this);
}
