/*
 * Looks up key through LocalizedTextOr with builtInDefault and formats the result with args.
 */
#include "shared/MessageText.h"

#include "shared/DelphiFormat.h"
#include "shared/LocalizedTexts.h"

QString MessageText(const QString& key, const QString& builtInDefault, const QVariantList& args)
{
    return FormatText(LocalizedTextOr(key, builtInDefault), builtInDefault, args);
}
