#pragma once
// ISO 8601 date, time and number texts. They are the same in every locale:
// nothing here reads the C locale or QLocale (a librarian's desktop runs in
// Russian, and these texts go into files that other workstations read).

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"

#include <QByteArray>
#include <QFlags>
#include <QString>

class EYclException : public ZelvorError
{
public:
    using ZelvorError::ZelvorError;
};

// A text that is no valid ISO date, time, date-time or number.
class ETextDataError : public EYclException
{
public:
    using EYclException::EYclException;
};

enum class ISODateTimeOption {
    Date = 1,
    Time = 2,
    Milliseconds = 4,
    Basic = 8, // digits without "-" and ":"
};
Q_DECLARE_FLAGS(TISODateTimeOptions, ISODateTimeOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TISODateTimeOptions)

// Separators that callers choose by index. An index out of range counts as 0.
inline constexpr const char* ISODateTimeSeparators[2] = {"T", " "};
inline constexpr const char* ISODecimalSeparators[2] = {",", "."};

// No option means date and time; Basic alone means basic date and time;
// Milliseconds implies Time.
QString FormatISODateTime(TISODateTimeOptions options, int dateTimeSeparatorIndex, int decimalSeparatorIndex,
                          TDateTime dateTime);
QString DateToISOText(TDateTime dateTime);     // 2016-04-25
QString TimeToISOText(TDateTime dateTime);     // 14:05:09
QString DateTimeToISOText(TDateTime dateTime); // 2016-04-25T14:05:09

// Same length, "9" in the mask wants an ASCII digit, any other mask character
// must be equal.
bool MatchesDigitMask(const QString& text, const QString& mask);

// Value is changed only on success. The date form keeps the time of day that
// Value had, the time form keeps its day.
bool TryISOTextToDate(const QString& text, TDateTime& value);
bool TryISOTextToTime(const QString& text, TDateTime& value);
bool TryISOTextToDateTime(const QString& text, TDateTime& value);
// Throw ETextDataError. The date alone has time 0, the time alone day 0.
TDateTime ISOTextToDate(const QString& text);
TDateTime ISOTextToTime(const QString& text);
TDateTime ISOTextToDateTime(const QString& text);

// A value split into decimal digits: 0.d1d2d3... times ten to the power
// Exponent. Digits holds no trailing zero and is empty for zero.
struct TDecimalRec {
    static constexpr int NanExponent = -32768;
    static constexpr int InfExponent = 32767;
    static constexpr int MaxDigits = 21;

    int Exponent = 0;
    bool Negative = false;
    QByteArray Digits;
};

// Rounds half away from zero to at most `precision` significant digits
// (1..18) and at most `decimals` digits after the point.
TDecimalRec FloatToDecimal(double value, int precision, int decimals = 9999);

// Positional for exponents -3..15 (0,0001 .. 999999999999999), scientific
// beyond (1E-5, 1,5E20); "NAN", "INF", "-INF".
QString FloatToISOText(int precision, int decimalSeparatorIndex, double value);
QString FloatRecToISOText(const TDecimalRec& rec, int decimalSeparatorIndex);

// Accepts "," or "." as decimal separator, ignores blanks, and takes NAN,
// INF, -INF in any case.
bool TryISOTextToFloat(const QString& text, double& value);
double ISOTextToFloat(const QString& text);
