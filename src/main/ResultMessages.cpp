/*
 * Shows the saved-to-file message from the language texts, filling its %s with the file name
 * written with the platform's native separators.
 */
#include "main/ResultMessages.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/Prompts.h"
#include "shared/lang/MessageText.h"

#include <QDir>

void ShowSavedToFile(const ProgramContext& context, const QString& fileName)
{
    ShowMessage(context.Prompts(),
                MessageText(context.Texts(), QStringLiteral("ResultMessages.Messages.SavedToFile"),
                            QStringLiteral("Saved to the file %s"), {QDir::toNativeSeparators(fileName)}));
}
