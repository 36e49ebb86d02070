/*
 * Turns dates, times and floating-point numbers into ISO-style texts and reads them back. Dates
 * and times are TDateTime values: the readers parse fixed digit masks, build the parts with
 * TryEncodeDate and TryEncodeTime, and merge them into the caller's value so that the part not
 * read is kept. Floats go through a TDecimalRec of decimal digits, exponent and sign, which
 * FloatToDecimal rounds on decimal digits and FloatRecToISOText lays out. The Try functions return
 * false and leave the value unchanged; the others raise ETextDataError.
 */
#include "shared/base/IsoText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace
{

const char* pick(const char* const (&table)[2], int index)
{
    // Any index other than 1 (negative or too large included) falls back to the first entry, so a
    // bad index never reads past the two-entry table.
    return table[index == 1 ? 1 : 0];
}

QString padded(int value, int width)
{
    // Zero-padded on the left: a value of 5 with width 4 gives "0005".
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Keeps the time of day of `previous` (or its day) under the day-number sign
// rule: before the epoch the fraction still counts forward from midnight.
TDateTime combine(double days, double fraction)
{
    // With days -2 and fraction 0.25 the result is -2.25, not -1.75.
    return days >= 0 ? days + fraction : days - fraction;
}

int number(const QString& text, int from, int length)
{
    // The callers pass only ranges that a digit mask has already checked.
    return QStringView(text).mid(from, length).toInt();
}

} // namespace

QString FormatISODateTime(TISODateTimeOptions options, int dateTimeSeparatorIndex, int decimalSeparatorIndex,
                          TDateTime dateTime)
{
    using O = ISODateTimeOption;
    // No part asked for means date and time; milliseconds without the time would print nothing, so
    // they bring the time in.
    if (!(options & (O::Date | O::Time | O::Milliseconds)))
        options |= O::Date | O::Time;
    if (options & O::Milliseconds)
        options |= O::Time;
    const bool basic = options.testFlag(O::Basic);

    const QDateTime dt = DateTimeToQDateTime(dateTime);
    QString result;
    if (options & O::Date) {
        const QDate d = dt.date();
        const QString sep = basic ? QString() : QStringLiteral("-");
        result = padded(d.year(), 4) + sep + padded(d.month(), 2) + sep + padded(d.day(), 2);
        // The date-time separator is written only when a time follows the date.
        if (options & O::Time)
            result += QLatin1String(pick(ISODateTimeSeparators, dateTimeSeparatorIndex));
    }
    if (options & O::Time) {
        const QTime t = dt.time();
        const QString sep = basic ? QString() : QStringLiteral(":");
        result += padded(t.hour(), 2) + sep + padded(t.minute(), 2) + sep + padded(t.second(), 2);
        if (options & O::Milliseconds)
            result += QLatin1String(pick(ISODecimalSeparators, decimalSeparatorIndex)) + padded(t.msec(), 3);
    }
    return result;
}

QString DateToISOText(TDateTime dateTime)
{
    return FormatISODateTime(ISODateTimeOption::Date, 0, 0, dateTime);
}

QString TimeToISOText(TDateTime dateTime)
{
    return FormatISODateTime(ISODateTimeOption::Time, 0, 0, dateTime);
}

QString DateTimeToISOText(TDateTime dateTime)
{
    return FormatISODateTime(ISODateTimeOption::Date | ISODateTimeOption::Time, 0, 0, dateTime);
}

bool MatchesDigitMask(const QString& text, const QString& mask)
{
    // A '9' in the mask stands for any ASCII digit and every other mask character must appear as
    // it is; a text of another length never matches.
    if (text.size() != mask.size())
        return false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = text[i];
        if (mask[i] == QLatin1Char('9')) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        } else if (mask[i] != c) {
            return false;
        }
    }
    return true;
}

bool TryISOTextToDate(const QString& text, TDateTime& value)
{
    int monthAt = 0, dayAt = 0;
    // Only the extended form with dashes or the basic form of eight digits is read; month and day
    // offsets differ between the two.
    if (MatchesDigitMask(text, QStringLiteral("9999-99-99"))) {
        monthAt = 5;
        dayAt = 8;
    } else if (MatchesDigitMask(text, QStringLiteral("99999999"))) {
        monthAt = 4;
        dayAt = 6;
    } else {
        return false;
    }
    TDateTime date = 0;
    // Whether the numbers make a real date is up to TryEncodeDate; on failure Value is left as it
    // was.
    if (!TryEncodeDate(number(text, 0, 4), number(text, monthAt, 2), number(text, dayAt, 2), date))
        return false;
    value = combine(date, TimePart(value));
    return true;
}

bool TryISOTextToTime(const QString& text, TDateTime& value)
{
    // A comma is looked for before a dot as the decimal separator, and only the first separator
    // found splits the text.
    qsizetype split = text.indexOf(QLatin1Char(','));
    if (split < 0)
        split = text.indexOf(QLatin1Char('.'));
    const QString timeText = split < 0 ? text : text.left(split);
    const QString fraction = split < 0 ? QString() : text.mid(split + 1);

    struct Form {
        const char* mask;
        int minuteAt;
        int secondAt;
    };
    // The four masks differ in length, so at most one of them matches; -1 marks a form without
    // seconds.
    static const Form forms[] = {{"99:99:99", 3, 6}, {"999999", 2, 4}, {"99:99", 3, -1}, {"9999", 2, -1}};
    const Form* form = nullptr;
    for (const Form& f : forms)
        if (MatchesDigitMask(timeText, QLatin1String(f.mask))) {
            form = &f;
            break;
        }
    if (!form)
        return false;
    if (form->secondAt < 0 && split >= 0)
        return false; // a fraction of a second needs the seconds
    int msec = 0;
    if (split >= 0) {
        // Exactly three digits: "14:05:09,25" is refused, not read as 25 ms.
        if (!MatchesDigitMask(fraction, QStringLiteral("999")))
            return false;
        msec = fraction.toInt();
    }
    TDateTime time = 0;
    if (!TryEncodeTime(number(timeText, 0, 2), number(timeText, form->minuteAt, 2),
                       form->secondAt < 0 ? 0 : number(timeText, form->secondAt, 2), msec, time))
        return false;
    // The date part is taken from the caller's value, so a time read into a value that already
    // holds a date keeps that date.
    value = combine(DateTimePart(value), time);
    return true;
}

bool TryISOTextToDateTime(const QString& text, TDateTime& value)
{
    // A 'T' wins over a space when both occur.
    qsizetype split = text.indexOf(QLatin1Char('T'));
    if (split < 0)
        split = text.indexOf(QLatin1Char(' '));
    if (split < 0)
        return false;
    TDateTime result = 0;
    // The date must be read first: the time reader keeps the date part of Result, which is still 0
    // before the date is set.
    if (!TryISOTextToDate(text.left(split), result) || !TryISOTextToTime(text.mid(split + 1), result))
        return false;
    value = result;
    return true;
}

TDateTime ISOTextToDate(const QString& text)
{
    TDateTime value = 0;
    if (!TryISOTextToDate(text, value))
        throw ETextDataError(QStringLiteral("'%1' is not a valid ISO date.").arg(text));
    return value;
}

TDateTime ISOTextToTime(const QString& text)
{
    TDateTime value = 0;
    if (!TryISOTextToTime(text, value))
        throw ETextDataError(QStringLiteral("'%1' is not a valid ISO time.").arg(text));
    return value;
}

TDateTime ISOTextToDateTime(const QString& text)
{
    TDateTime value = 0;
    if (!TryISOTextToDateTime(text, value))
        throw ETextDataError(QStringLiteral("'%1' is not a valid ISO date and time.").arg(text));
    return value;
}

TDecimalRec FloatToDecimal(double value, int precision, int decimals)
{
    TDecimalRec rec;
    if (std::isnan(value)) {
        rec.Exponent = TDecimalRec::NanExponent;
        return rec;
    }
    if (std::isinf(value)) {
        rec.Exponent = TDecimalRec::InfExponent;
        rec.Negative = value < 0;
        return rec;
    }
    if (value == 0)
        return rec;
    // Precision outside 1..18 is clamped, so asking for 0 digits still gives one.
    precision = std::clamp(precision, 1, 18);

    // 18 significant digits, as many as the extended type that these texts
    // were first made from carries; rounding to fewer digits then goes half
    // away from zero on the decimal digits (0.125 -> 0.13), not on the binary
    // value. to_chars is the one conversion that ignores the C locale.
    char buf[64];
    const auto conv = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
    const std::string text(buf, conv.ptr);
    const auto ePos = text.find('e');
    // The scientific text looks like "d.ddd…e±x"; dropping the point at index 1 leaves 18 digits,
    // and the exponent is raised by one so that the value is 0.digits times ten to the exponent.
    std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
    int exponent = std::stoi(text.substr(ePos + 1)) + 1;

    // The digits kept end at the precision or at Decimals places after the point, whichever comes
    // first; a negative count means the value rounds to nothing at that many places and a zero
    // record is returned.
    const long keep = std::min<long>(precision, long(exponent) + std::max(decimals, 0));
    if (keep < 0)
        return rec;
    // With digits "1995" and keep 3, the fourth digit is 5, so "199" becomes "200" and the
    // trailing zeros then leave "2".
    const bool roundUp = size_t(keep) < digits.size() && digits[size_t(keep)] >= '5';
    digits.resize(size_t(keep));
    if (roundUp) {
        long i = keep - 1;
        while (i >= 0 && digits[size_t(i)] == '9')
            digits[size_t(i--)] = '0';
        // All nines carried over: "99" becomes "100" and the exponent grows by one, so 9.99 at two
        // digits becomes 10. With keep 0, 0.5 gives the empty string, which becomes "1" here.
        if (i < 0) {
            digits.insert(digits.begin(), '1');
            ++exponent;
        } else {
            ++digits[size_t(i)];
        }
    }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        return rec;
    rec.Digits = QByteArray::fromStdString(digits);
    rec.Exponent = exponent;
    rec.Negative = value < 0;
    return rec;
}

QString FloatRecToISOText(const TDecimalRec& rec, int decimalSeparatorIndex)
{
    if (rec.Exponent == TDecimalRec::NanExponent)
        return QStringLiteral("NAN");
    if (rec.Exponent == TDecimalRec::InfExponent)
        return rec.Negative ? QStringLiteral("-INF") : QStringLiteral("INF");

    const QString sep = QLatin1String(pick(ISODecimalSeparators, decimalSeparatorIndex));
    QString text = QString::fromLatin1(rec.Digits);
    // An empty digit string is laid out with exponent 0, which prints as "0", the separator and
    // "0", and without a minus sign.
    const int e = rec.Digits.isEmpty() ? 0 : rec.Exponent;
    // Exponents from -3 to 15 give a plain number: digits "125" with exponent 1 give "1.25",
    // digits "5" with exponent -1 are padded to "005" and give "0.05".
    if (e >= -3 && e <= 15) {
        int p = e + 1; // 1-based position of the separator
        if (p < 2) {
            text.prepend(QString(2 - p, QLatin1Char('0')));
            p = 2;
        }
        // Whole numbers are padded with zeros up to the separator's place and then printed without
        // a separator: digits "123" with exponent 15 give fifteen digits.
        if (text.size() < p - 1)
            text += QString(p - 1 - text.size(), QLatin1Char('0'));
        if (text.size() >= p)
            text.insert(p - 1, sep);
    } else {
        // Outside that range one digit goes before the separator and the power is the exponent
        // minus one: digit "1" with exponent 21 gives "1E20".
        if (text.size() > 1)
            text.insert(1, sep);
        if (e != 1)
            text += QLatin1Char('E') + QString::number(e - 1);
    }
    if (rec.Negative && !rec.Digits.isEmpty())
        text.prepend(QLatin1Char('-'));
    return text;
}

QString FloatToISOText(int precision, int decimalSeparatorIndex, double value)
{
    return FloatRecToISOText(FloatToDecimal(value, precision), decimalSeparatorIndex);
}

namespace
{

// The plain decimal form: optional sign, digits with an optional "." (at
// least one digit), optional exponent with its own digits.
bool IsPlainDecimal(const std::string& s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t mantissaDigits = 0;
    // Digits before and after the point are counted together, so ".5" and "5." pass but a lone "."
    // does not.
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++mantissaDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == s.size();
}

} // namespace

bool TryISOTextToFloat(const QString& text, double& value)
{
    QString t = text;
    // A comma is read as the decimal point and spaces are dropped, so "1 000,5" reads as 1000.5.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    t.remove(QLatin1Char(' '));
    // Anything outside ASCII is no number; checking first keeps the 8-bit
    // conversion below from turning it into something that looks like one.
    for (const QChar c : t)
        if (c.unicode() > 0x7F)
            return false;
    const std::string s = t.toStdString();

    // Only the strict plain form reaches from_chars, so words such as "inf" or "nan" that it would
    // take are handled by the exact checks below instead.
    if (IsPlainDecimal(s)) {
        const char* first = s.data();
        if (*first == '+')
            ++first; // from_chars takes no plus sign
        double v = 0;
        const auto r = std::from_chars(first, s.data() + s.size(), v, std::chars_format::general);
        // A value out of the double's range makes from_chars report an error, and the text is
        // refused.
        if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
            value = v;
            return true;
        }
        return false;
    }
    if (t.isEmpty())
        return false;
    if (t.startsWith(QLatin1Char('+')))
        t.remove(0, 1);
    // After the leading plus is gone, case is ignored: "+nan" and "-Inf" are read, while a minus
    // before NAN is not.
    t = t.toUpper();
    if (t == QLatin1String("NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (t == QLatin1String("INF")) {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (t == QLatin1String("-INF")) {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

double ISOTextToFloat(const QString& text)
{
    double value = 0;
    if (!TryISOTextToFloat(text, value))
        throw ETextDataError(QStringLiteral("'%1' is not a valid ISO float value.").arg(text));
    return value;
}
