#pragma once
// The order tool's one setting: [Order] "AutorunOrderApp" of the main
// settings file, whether the tool starts with the session (true when
// missing). The tool reads and writes it directly; it keeps no settings object.

#include <QString>

inline const QString OrderSection = QStringLiteral("Order");
inline const QString AutorunOrderAppKey = QStringLiteral("AutorunOrderApp");

bool ReadAutorunOrderApp(const QString& settingsFile);
// Creates a missing settings file (and its folder) first, as the other
// programs do: holding only the UTF-16 byte-order mark, so that it stays
// UTF-16. Raises EIniFileException when the file cannot be written.
void WriteAutorunOrderApp(const QString& settingsFile, bool value);
