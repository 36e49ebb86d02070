/*
 * Formats message texts in a single left-to-right pass. Formatter walks the format with a position
 * and a running argument index, reads each specifier's index, width and precision through Number,
 * converts the argument by its type letter, then pads the result to the width. Integers go through
 * IntegerOf and IntegerText; floats become decimal records from FloatToDecimal, written in
 * exponent, fixed or general form; texts and pointers are written directly. Every malformed piece
 * or wrong argument type ends in EConvertError, which FormatText catches for the translated text
 * before it retries with the built-in one.
 */
#include "shared/base/DelphiFormat.h"

#include "shared/base/IsoText.h"
#include "shared/base/LogUtils.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{

const QChar ThousandsSeparator(0x00A0);          // the main program's: a no-break space
const char* const CurrencySuffix = " \xD1\x80."; // " р."
// A wider field or a longer precision is a broken text, not a layout: a
// translated "%.4096000d" must not fill memory.
constexpr int MaxWidth = 4096;
// Caps both significant digits and decimals; a value with more integer digits than this is written
// in exponent form by FixedText.
constexpr int MaxFloatDigits = 18;

class Formatter
{
public:
    // Holds references, not copies: the format and the arguments must outlive the Formatter, which
    // DelphiFormat uses within one expression.
    Formatter(const QString& format, const QVariantList& args) : FFormat(format), FArgs(args) {}

    QString Run()
    {
        QString out;
        out.reserve(FFormat.size() + 16);
        while (FPos < FFormat.size()) {
            const QChar c = FFormat[FPos++];
            if (c != QLatin1Char('%')) {
                out += c;
                continue;
            }
            // A '%' as the last character is not doubled, so it reaches Specifier, which throws
            // because no type letter follows.
            if (Peek() == QLatin1Char('%')) {
                ++FPos;
                out += c;
                continue;
            }
            out += Specifier();
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const
    {
        throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(FFormat));
    }

    // A null QChar past the end fails every test made on it, so callers need no bounds check.
    QChar Peek() const { return FPos < FFormat.size() ? FFormat[FPos] : QChar(); }

    const QVariant& NextArg()
    {
        // An index given with ':' is checked only here, when its argument is taken, so "%9:d" with
        // two arguments throws "No argument".
        if (FArgIndex < 0 || FArgIndex >= FArgs.size())
            throw EConvertError(QStringLiteral("No argument for format '%1'").arg(FFormat));
        return FArgs[FArgIndex++];
    }

    // A decimal number or "*" (the next argument); nothing when neither is there.
    std::optional<qint64> Number()
    {
        if (Peek() == QLatin1Char('*')) {
            ++FPos;
            // "*" consumes an argument of its own, so "%*d" with (5, 42) takes 5 as the width and
            // writes "   42"; a negative or non-integer count throws.
            const auto value = IntegerOf(NextArg());
            if (!value || value->negative)
                Invalid();
            if (value->magnitude > quint64(MaxWidth) * 1000)
                Invalid();
            return qint64(value->magnitude);
        }
        // QChar::isDigit also accepts other scripts' digits, so the code must be at most '9' too.
        if (!Peek().isDigit() || Peek().unicode() > '9')
            return std::nullopt;
        qint64 n = 0;
        while (Peek().isDigit() && Peek().unicode() <= '9') {
            n = n * 10 + (FFormat[FPos++].unicode() - '0');
            // Checked on each digit, so a long run of digits throws before n can overflow;
            // Specifier later applies the tighter MaxWidth to width and precision.
            if (n > qint64(MaxWidth) * 1000)
                Invalid();
        }
        return n;
    }

    struct Integer {
        quint64 magnitude = 0;
        bool negative = false;
        int bits = 32; // of the argument's type, for %u and %x of negatives
    };

    static std::optional<Integer> IntegerOf(const QVariant& v)
    {
        Integer r;
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong: {
            const qint64 s = v.toLongLong();
            r.negative = s < 0;
            // Negated in unsigned arithmetic, so the lowest qint64 still has a magnitude
            // (9223372036854775808).
            r.magnitude = r.negative ? quint64(0) - quint64(s) : quint64(s);
            // The width follows the type's size, so long counts as 64 bits where it is 8 bytes.
            r.bits = v.metaType().sizeOf() > 4 ? 64 : 32;
            return r;
        }
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            r.magnitude = v.toULongLong();
            r.bits = v.metaType().sizeOf() > 4 ? 64 : 32;
            return r;
        // bool, floats and every other type are not integers here, and the caller throws.
        default:
            return std::nullopt;
        }
    }

    static std::optional<double> FloatOf(const QVariant& v)
    {
        const int id = v.metaType().id();
        if (id == QMetaType::Double || id == QMetaType::Float)
            return v.toDouble();
        return std::nullopt;
    }

    static std::optional<QString> TextOf(const QVariant& v)
    {
        switch (v.metaType().id()) {
        case QMetaType::QString:
            return v.toString();
        case QMetaType::QByteArray:
            return QString::fromUtf8(v.toByteArray());
        case QMetaType::QChar:
            return QString(v.toChar());
        case QMetaType::Char:
            return QString(QChar::fromLatin1(v.value<char>()));
        default:
            return std::nullopt;
        }
    }

    QString Specifier()
    {
        auto first = Number();
        // A leading number followed by ':' is the argument index. It sets FArgIndex, so later
        // specifiers without an index go on from it, and any width must follow it separately.
        if (first && Peek() == QLatin1Char(':')) {
            ++FPos;
            FArgIndex = int(*first);
            first.reset();
        }
        bool left = false;
        std::optional<qint64> width = first;
        if (!first) {
            if (Peek() == QLatin1Char('-')) {
                ++FPos;
                left = true;
            }
            width = Number();
        }
        std::optional<qint64> precision;
        if (Peek() == QLatin1Char('.')) {
            ++FPos;
            // A '.' without a number means precision 0: "%.s" writes nothing, and "%.f" writes no
            // decimals.
            precision = Number().value_or(0);
        }
        if ((width && *width > MaxWidth) || (precision && *precision > MaxWidth))
            Invalid();
        if (FPos >= FFormat.size())
            Invalid();
        // Upper-cased so that either case of a type letter works.
        const char type = char(FFormat[FPos++].toUpper().unicode());

        QString text = Convert(type, precision);
        // Padding only widens and never cuts longer text: "%-5d" of 42 gives "42   ".
        if (width && text.size() < *width) {
            const QString pad(*width - text.size(), QLatin1Char(' '));
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    QString Convert(char type, std::optional<qint64> precision)
    {
        switch (type) {
        case 'D':
        case 'U':
        case 'X':
            return IntegerText(type, NextArg(), precision);
        case 'E':
        case 'F':
        case 'G':
        case 'N':
        case 'M': {
            const auto value = FloatOf(NextArg());
            if (!value)
                Invalid();
            return FloatText(type, *value, precision);
        }
        case 'S': {
            const auto value = TextOf(NextArg());
            if (!value)
                Invalid();
            return precision && *precision < value->size() ? value->left(*precision) : *value;
        }
        case 'P': {
            const QVariant& arg = NextArg();
            if (arg.metaType().id() != QMetaType::VoidStar)
                Invalid();
            return QStringLiteral("%1")
                .arg(quintptr(arg.value<void*>()), int(sizeof(void*) * 2), 16, QLatin1Char('0'))
                .toUpper();
        }
        default:
            Invalid();
        }
    }

    QString IntegerText(char type, const QVariant& arg, std::optional<qint64> precision)
    {
        const auto value = IntegerOf(arg);
        if (!value)
            Invalid();
        quint64 magnitude = value->magnitude;
        bool negative = value->negative;
        if (negative && type != 'D') {
            // Shown as the two's complement of the argument's own width.
            magnitude = quint64(0) - magnitude;
            if (value->bits == 32)
                magnitude &= 0xFFFFFFFFu;
            negative = false;
        }
        QString digits = QString::number(magnitude, type == 'X' ? 16 : 10).toUpper();
        // The zeros go after the sign: "%.3d" of -5 gives "-005".
        if (precision && digits.size() < *precision)
            digits.prepend(QString(*precision - digits.size(), QLatin1Char('0')));
        return negative ? QLatin1Char('-') + digits : digits;
    }

    static QString Sign(const TDecimalRec& rec)
    {
        // A record without digits gets no minus sign, so a result with no significant digits never
        // reads as negative zero.
        return rec.Negative && !rec.Digits.isEmpty() ? QStringLiteral("-") : QString();
    }

    static QString Special(const TDecimalRec& rec)
    {
        return FloatRecToISOText(rec, 1); // NAN, INF, -INF
    }

    static bool IsSpecial(const TDecimalRec& rec)
    {
        return rec.Exponent == TDecimalRec::NanExponent || rec.Exponent == TDecimalRec::InfExponent;
    }

    // "-d.ddddE+ddd" with `precision` digits in all.
    static QString ExponentText(double value, int precision)
    {
        const TDecimalRec rec = FloatToDecimal(value, precision);
        if (IsSpecial(rec))
            return Special(rec);
        QString digits = QString::fromLatin1(rec.Digits);
        // Digits are padded to the full precision, and the exponent is the record's minus one:
        // digits "15" with Exponent 3 and precision 4 give "1.500E+002".
        digits += QString(precision - digits.size(), QLatin1Char('0'));
        if (precision > 1)
            digits.insert(1, QLatin1Char('.'));
        const int exponent = rec.Digits.isEmpty() ? 0 : rec.Exponent - 1;
        return Sign(rec) + digits + QLatin1Char('E') + (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
               QStringLiteral("%1").arg(std::abs(exponent), 3, 10, QLatin1Char('0'));
    }

    static QString FixedText(double value, int decimals, bool thousands)
    {
        TDecimalRec rec = FloatToDecimal(value, MaxFloatDigits, decimals);
        if (IsSpecial(rec))
            return Special(rec);
        // A record with more integer digits than MaxFloatDigits (1E20 in %f has 21) is written in
        // exponent form instead.
        if (rec.Exponent > MaxFloatDigits)
            return ExponentText(value, MaxFloatDigits); // too big to write out
        const QString digits = QString::fromLatin1(rec.Digits);
        const int e = digits.isEmpty() ? 0 : rec.Exponent;
        QString whole = e <= 0 ? QStringLiteral("0") : digits.left(e);
        // The record's digits stop where the value's trailing zeros begin: digits "15" with
        // Exponent 4 give "1500".
        whole += QString(qMax(0, e - int(whole.size())), QLatin1Char('0'));
        if (thousands)
            for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
                whole.insert(i, ThousandsSeparator);
        QString fraction;
        for (int k = 0; k < decimals; ++k) {
            const int pos = e + k;
            // Positions before the first digit or past the last give zeros: digits "5" with
            // Exponent -1 and 3 decimals give "0.050".
            fraction += pos >= 0 && pos < digits.size() ? digits[pos] : QLatin1Char('0');
        }
        return Sign(rec) + whole + (decimals > 0 ? QLatin1Char('.') + fraction : QString());
    }

    // Positional when the integer digits fit the precision and the value is at
    // least 0.00001, else "1.5E20" / "1E-5" (as the plain float-to-text does).
    static QString GeneralText(double value, int precision)
    {
        const TDecimalRec rec = FloatToDecimal(value, precision);
        if (IsSpecial(rec))
            return Special(rec);
        QString text = QString::fromLatin1(rec.Digits);
        const int e = rec.Digits.isEmpty() ? 0 : rec.Exponent;
        // An exponent beyond the precision, or below -3, switches to scientific form. 1.5E20 has
        // digits "15" and Exponent 21. 0.00001 has digits "1" and Exponent -4, giving "1E-5".
        if (e > precision || e < -3) {
            if (text.size() > 1)
                text.insert(1, QLatin1Char('.'));
            text += QLatin1Char('E') + QString::number(e - 1);
            return Sign(rec) + text;
        }
        return FloatRecToISOText(rec, 1);
    }

    static int Digits(std::optional<qint64> precision, int byDefault)
    {
        // Clamped to 1..18, so "%.0e" still writes one digit and a large precision cannot ask
        // FloatToDecimal for more.
        return int(std::clamp<qint64>(precision.value_or(byDefault), 1, MaxFloatDigits));
    }

    static int Decimals(std::optional<qint64> precision)
    {
        return int(std::clamp<qint64>(precision.value_or(2), 0, MaxFloatDigits));
    }

    static QString FloatText(char type, double value, std::optional<qint64> precision)
    {
        switch (type) {
        case 'E':
            return ExponentText(value, Digits(precision, 15));
        case 'G':
            return GeneralText(value, Digits(precision, 15));
        case 'F':
        case 'N':
            return FixedText(value, Decimals(precision), type == 'N');
        default: { // 'M'
            const QString text = FixedText(value, Decimals(precision), true);
            // NaN and infinities get no currency suffix.
            return std::isfinite(value) ? text + QString::fromUtf8(CurrencySuffix) : text;
        }
        }
    }

    const QString& FFormat;
    const QVariantList& FArgs;
    qsizetype FPos = 0;
    // Advanced by NextArg and reset only by an index given with ':'.
    int FArgIndex = 0;
};

} // namespace

QString DelphiFormat(const QString& format, const QVariantList& args)
{
    return Formatter(format, args).Run();
}

QString FormatText(const QString& format, const QString& fallbackFormat, const QVariantList& args)
{
    try {
        return DelphiFormat(format, args);
    } catch (const EConvertError& e) {
        WriteLog(QStringLiteral("Language file text not used: ") + e.Message());
    }
    return DelphiFormat(fallbackFormat, args);
}
