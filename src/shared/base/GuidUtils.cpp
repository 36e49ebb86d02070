/*
 * Checks GUID texts strictly by hand and only then lets QUuid parse them, so that every stored
 * GUID text has one braced upper-case form.
 */
#include "shared/base/GuidUtils.h"

#include "shared/base/Exceptions.h"

namespace {
bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}
} // namespace

std::optional<QUuid> TryParseGuid(const QString& text)
{
    // Exactly 38 characters: two braces around 32 hex digits and 4 dashes.
    if (text.size() != 38 || text.front() != QLatin1Char('{') || text.back() != QLatin1Char('}'))
        return std::nullopt;
    for (int i = 1; i < 37; ++i) {
        // Dashes sit at indexes 9, 14, 19 and 24 of the braced text; every other inner character
        // must be a hex digit.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != QLatin1Char('-') : !isHex(text[i]))
            return std::nullopt;
    }
    // The shape is already checked here, so fromString cannot fall back to the null GUID.
    return QUuid::fromString(text);
}

bool IsValidGuid(const QString& text) { return TryParseGuid(text).has_value(); }

QString GuidToString(const QUuid& guid) { return guid.toString(QUuid::WithBraces).toUpper(); }

QString NewGuidString() { return GuidToString(QUuid::createUuid()); }

QString NormalizeGuid(const QString& text)
{
    auto guid = TryParseGuid(text);
    if (!guid)
        throw ZelvorError(QStringLiteral("Invalid GUID: ") + text);
    return GuidToString(*guid);
}
