#include "shared/MessageText.h"

#include "shared/DelphiFormat.h"
#include "shared/LocalizedTexts.h"

QString MessageText(const QString& key, const QString& builtInDefault, const QVariantList& args)
{
    const QString text = LocalizedText(key);
    return FormatText(text.trimmed().isEmpty() ? builtInDefault : text, builtInDefault, args);
}
