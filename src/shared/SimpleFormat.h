#pragma once
// Fills the placeholders of a message text from the language file. A stop-gap
// for the checked Delphi-style formatter: %s, %d and %u take the next
// argument as text, "%%" is a percent sign, and a placeholder without an
// argument stays as it is, so a malformed text can never crash or read past
// its arguments.

#include <QString>
#include <QStringList>

QString FormatPlaceholders(const QString& format, const QStringList& args);
