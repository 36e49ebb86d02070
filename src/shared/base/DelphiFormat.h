#pragma once
// The formatter for message texts that come from the language file. Those
// texts are written by translators and librarians, so a format is checked
// against its arguments and never reaches printf.
//
// Rules of the format texts (as the language file has always used them):
//   "%" [index ":"] ["-"] [width] ["." precision] type
// index, width and precision are decimal numbers or "*" (taken from the next
// argument, which must be an integer); index counts from 0 and later
// specifiers without an index go on from it; "-" aligns left in the width;
// "%%" is a percent sign. Types (either case):
//   d  integer; precision = at least that many digits, zero-padded ("%.2d": 05)
//   u  integer shown unsigned
//   x  integer in upper-case hex; precision as for d
//   e  float, "-d.ddddE+ddd", precision = digits in all (default 15)
//   f  float, fixed, precision = decimals (default 2)
//   g  float, shortest of fixed and scientific, precision = digits (default 15)
//   n  as f, with thousands separators (no-break space U+00A0)
//   m  money: as n, followed by " р." (precision default 2)
//   p  pointer, upper-case hex
//   s  text (QString, QByteArray as UTF-8, QChar, char); precision = at most
//      that many characters
// The decimal separator is always ".". Integer types are int, uint, qint64,
// quint64, short, ushort, long, ulong and signed/unsigned char; float types
// are double and float; a bool fits no type.

#include "shared/base/Exceptions.h"

#include <QString>
#include <QVariantList>

// A format text that is malformed or does not fit its arguments.
class EConvertError : public ZelvorError
{
public:
    using ZelvorError::ZelvorError;
};

// Throws EConvertError "Format '%s' invalid or incompatible with argument" or
// "No argument for format '%s'" (the format text in place of %s). Arguments
// that no specifier uses are ignored.
QString DelphiFormat(const QString& format, const QVariantList& args);

// Formats with the language file's text `format`; when that text is malformed
// or does not fit the arguments, logs it once per call and formats with
// `fallbackFormat`, the built-in default text of the same key. An error in
// the fallback is a program error and throws EConvertError.
QString FormatText(const QString& format, const QString& fallbackFormat, const QVariantList& args);
