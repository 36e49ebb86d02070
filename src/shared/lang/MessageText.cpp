/*
 * Builds librarian messages from language keys: MessageText formats TextOr's result with the
 * built-in default as fallback, and RequiredFieldCaption prefixes the required-field mark and a
 * blank.
 */
#include "shared/lang/MessageText.h"

#include "shared/base/DelphiFormat.h"
#include "shared/lang/LocalizedTexts.h"

QString MessageText(const LocalizedTexts& texts, const QString& key, const QString& builtInDefault,
                    const QVariantList& args)
{
    return FormatText(texts.TextOr(key, builtInDefault), builtInDefault, args);
}

QString RequiredFieldCaption(const LocalizedTexts& texts, const QString& caption)
{
    return texts.Text(QStringLiteral("EditFormFields.RequiredFieldLabel")) + u' ' + caption;
}
