#include "shared/ui/LibraryEditForm.h"

TLibraryEditForm::TLibraryEditForm(ProgramContext& context, BookEditRecord& record, QWidget* parent)
    : ZlvDialog(context, parent), FContext(context), FRecord(record)
{
    setObjectName(QStringLiteral("LibraryEditForm"));
}
