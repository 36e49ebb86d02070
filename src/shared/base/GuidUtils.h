#pragma once
// GUID texts as the databases and the programs exchange them: braced,
// upper-case, 38 characters. The parser is strict: QUuid::fromString answers
// an invalid text with the null GUID, which is the default reader's identity.

#include <QString>
#include <QUuid>
#include <optional>

inline const QString NullGuidString = QStringLiteral("{00000000-0000-0000-0000-000000000000}");

// The GUID of a text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in any
// case); nothing for any other text.
std::optional<QUuid> TryParseGuid(const QString& text);
bool IsValidGuid(const QString& text);

// Braced upper-case text of a GUID.
QString GuidToString(const QUuid& guid);
QString NewGuidString();

// The braced upper-case form of a valid GUID text; throws ZelvorError
// "Invalid GUID: " + text otherwise.
QString NormalizeGuid(const QString& text);
