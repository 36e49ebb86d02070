#include "shared/db/SqlUtils.h"

#include "shared/base/IsoText.h"

QString QuoteSql(const QString& text)
{
    const qsizetype count = text.count(QLatin1Char('\''));
    if (count == 0)
        return text;
    QString result;
    result.reserve(text.size() + count);
    for (const QChar c : text) {
        result += c;
        if (c == QLatin1Char('\''))
            result += c;
    }
    return result;
}

QString FloatToSql(double value)
{
    // The general float format with 15 digits is the ISO number text with
    // the "." separator: positional for exponents -3..15, else scientific.
    return FloatToISOText(15, 1, value);
}
