#pragma once
// SQL literals for the few places that still build a statement text (the
// schema upgrades' "alter table" lines, statements shown in the log). Values
// that come from users or files are bound, never pasted through these.

#include <QString>

// Every apostrophe doubled, for use between single quotes; adds no quotes.
QString QuoteSql(const QString& text);

// A number as SQL reads it: 15 significant digits, "." as decimal separator
// in every locale, scientific beyond 15 integer digits or below 0.0001
// (42485.5868634259, 1E20, 1E-5). Day numbers go into SQL this way.
QString FloatToSql(double value);
