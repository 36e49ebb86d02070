// The checked formatter for language-file texts.

#include "common/LocaleGuard.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/LogUtils.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace
{

// The non-breaking space that %n and %m put between groups of three digits; the expected texts use
// it in both locales.
const QString nbsp(QChar(0x00A0));

// One format text, its arguments and the text it should give; the refusal tables leave expected
// empty because only the throw is checked.
struct Case {
    const char* format;
    QVariantList args;
    QString expected;
};

} // namespace

TEST(DelphiFormat, FormatsEveryTypeInEveryLocale)
{
    // Each expected text must come out the same in the C and the Russian locale, so the output
    // never follows the process locale. %u of -1 gives 4294967295, the 32-bit int read as
    // unsigned, while %x of qint64(-1) gives sixteen F, so the hex width follows the argument's
    // integer size.
    const Case cases[] = {
        {"plain text", {}, "plain text"},
        {"", {}, ""},
        {"100%%", {}, "100%"},
        {"%s", {QString::fromUtf8("Книга")}, QString::fromUtf8("Книга")},
        {"[%s]", {QByteArray("utf-8 \xD0\xAF")}, QString::fromUtf8("[utf-8 Я]")},
        {"%s%s", {QChar(0x0416), QVariant::fromValue('x')}, QString::fromUtf8("Жx")},
        {"%d", {42}, "42"},
        {"%d", {-42}, "-42"},
        {"%D", {qint64(1) << 40}, "1099511627776"},
        {"%.2d", {5}, "05"},
        {"%.3d", {-5}, "-005"},
        {"%.3d", {12345}, "12345"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%05d", {42}, "   42"}, // a leading zero is part of the width, not padding
        {"%u", {7u}, "7"},
        {"%u", {-1}, "4294967295"},
        {"%x", {255}, "FF"},
        {"%.4x", {255}, "00FF"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%x", {qint64(-1)}, "FFFFFFFFFFFFFFFF"},
        {"%f", {1.5}, "1.50"},
        {"%.1f", {2.25}, "2.3"}, // half away from zero on the decimal digits
        {"%.0f", {2.5}, "3"},
        {"%.2f", {0.125}, "0.13"},
        {"%.2f", {-0.001}, "0.00"},
        {"%f", {1234567.891}, "1234567.89"},
        {"%.3f", {0.5}, "0.500"},
        {"%n", {1234567.891}, "1" + nbsp + "234" + nbsp + "567.89"},
        {"%.0n", {999.5}, "1" + nbsp + "000"},
        {"%n", {-1234.5}, "-1" + nbsp + "234.50"},
        {"%n", {12.0}, "12.00"},
        {"%m", {1234.5}, "1" + nbsp + QString::fromUtf8("234.50 р.")},
        {"%e", {1.5}, "1.50000000000000E+000"},
        {"%.3e", {-12345.0}, "-1.23E+004"},
        {"%.1e", {0.0001}, "1E-004"},
        {"%e", {0.0}, "0.00000000000000E+000"},
        {"%g", {1.5}, "1.5"},
        {"%g", {100.0}, "100"},
        {"%g", {1e20}, "1E20"},
        {"%g", {0.00001}, "1E-5"},
        {"%.3g", {12345.0}, "1.23E4"},
        {"%f", {std::numeric_limits<double>::quiet_NaN()}, "NAN"},
        {"%f", {-std::numeric_limits<double>::infinity()}, "-INF"},
        {"%f", {1.5f}, "1.50"},
        {"%.3s", {"abcdef"}, "abc"},
        {"%8.3s|", {"abcdef"}, "     abc|"},
        {"%-6s|", {"ab"}, "ab    |"},
        {"%1:s %0:s", {"a", "b"}, "b a"},
        {"%1:s %s %0:s", {"a", "b", "c"}, "b c a"}, // an index moves the counter on
        {"%*d", {4, 7}, "   7"},
        {"%-*d|", {4, 7}, "7   |"},
        {"%.*f", {3, 1.0}, "1.000"},
        {"%*.*f", {6, 1, 2.25}, "   2.3"},
        {"%s", {"a", "unused"}, "a"},
        {"%s (Build %u: %s)", {"1.2", 345u, "beta"}, "1.2 (Build 345: beta)"},
        {"%u.%u.%u.%u", {1, 2, 3, 4}, "1.2.3.4"},
        {"%u KB", {qulonglong(5) << 32}, "21474836480 KB"},
        // The longest width and precision still taken.
        {"%.4096d", {1}, QString(4095, '0') + "1"},
        {"%4096s|", {"a"}, QString(4095, ' ') + "a|"},
    };
    // The whole table runs once per locale; ASSERT_TRUE ends the test when a locale cannot be set,
    // since the cases would prove nothing without it.
    for (const char* locale : {"C", "ru_RU.UTF-8"}) {
        LocaleGuard guard(locale);
        ASSERT_TRUE(guard.Ok()) << locale;
        for (const auto& c : cases) {
            // Catching per case turns a throw into one failure and lets the remaining cases and
            // the other locale still run; the message formats again to show the actual text.
            try {
                EXPECT_EQ(DelphiFormat(QString::fromUtf8(c.format), c.args), c.expected)
                    << locale << " " << c.format << " gave "
                    << DelphiFormat(QString::fromUtf8(c.format), c.args).toStdString();
            } catch (const EConvertError& e) {
                ADD_FAILURE() << locale << " " << c.format << ": " << e.what();
            }
        }
    }
    int object = 0;
    // The pointer text is checked only by length: two hex digits per byte, so 16 characters where
    // void* has 8 bytes.
    EXPECT_EQ(DelphiFormat("%p", {QVariant::fromValue(static_cast<void*>(&object))}).size(), int(sizeof(void*) * 2));
}

TEST(DelphiFormat, RefusesMalformedFormatsAndArgumentsThatDoNotFit)
{
    // Every row must throw EConvertError. Arguments are never converted between types: "12" and
    // true are refused for %d, 1 for %f. Width and precision stop at 4096, so 4097 is refused, and
    // a number too long for any integer is refused instead of wrapping.
    const Case cases[] = {
        {"%", {}, ""},
        {"abc%", {1}, ""},
        {"%5", {1}, ""},
        {"%q", {1}, ""},
        {"%-1:d", {1}, ""},
        {"%d", {1.5}, ""},
        {"%d", {"12"}, ""},
        {"%d", {true}, ""},
        {"%f", {1}, ""},
        {"%s", {12}, ""},
        {"%s", {QVariant()}, ""},
        {"%x", {2.0}, ""},
        {"%p", {1}, ""},
        {"%*d", {"4", 7}, ""},
        {"%*d", {-4, 7}, ""},
        {"%99999d", {1}, ""},
        {"%99999999999999999999d", {1}, ""},
        // Precision has the same limit as width, whatever the type.
        {"%.4097d", {1}, ""},
        {"%.4096000d", {1}, ""},
        {"%.4096000x", {1}, ""},
        {"%.5000f", {1.5}, ""},
        {"%.5000s", {"a"}, ""},
        {"%.*d", {4097, 1}, ""},
        {"%4097s", {"a"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_THROW(DelphiFormat(c.format, c.args), EConvertError) << c.format;

    // The two messages differ: a missing argument and a type that does not fit are told apart,
    // each quoting the whole format.
    try {
        DelphiFormat("Book %s of %s", {"one"});
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QString("No argument for format 'Book %s of %s'"));
    }
    try {
        DelphiFormat("%d books", {"x"});
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QString("Format '%d books' invalid or incompatible with argument"));
    }
    // An index past the last argument is refused like a plain missing one; a star needs an
    // argument of its own even before the value.
    EXPECT_THROW(DelphiFormat("%2:s", {"a", "b"}), EConvertError);
    EXPECT_THROW(DelphiFormat("%*s", {}), EConvertError);
}

// FormatText takes the translated text first and the built-in text second, and both get the same
// arguments.
TEST(DelphiFormat, FormatTextFallsBackToTheBuiltInText)
{
    // A text of the language file is outside input: what was wrong with it
    // goes into the program's log.
    QFile::remove(GetLogFilePath());

    const QVariantList args{QString::fromUtf8("Иванов"), 3};
    // A good translation is used as it stands, also with the arguments swapped.
    EXPECT_EQ(FormatText("%1:d books for %0:s", "%s: %d books", args), QString::fromUtf8("3 books for Иванов"));
    // A good translation leaves no log file, since the file was removed just before.
    EXPECT_FALSE(QFile::exists(GetLogFilePath()));

    // Malformed, or not fitting the arguments: the default text is used.
    for (const char* broken :
         {"%s has %s books", "%s: %d books %", "%s: %d %s", "%s: %.1f books", "%s: %.4096000d books"})
        EXPECT_EQ(FormatText(broken, "%s: %d books", args), QString::fromUtf8("Иванов: 3 books")) << broken;
    QFile log(GetLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One log line per rejected translation: five broken texts, five newlines.
    EXPECT_EQ(log.readAll().count('\n'), 5);

    // A broken default is the program's own error.
    EXPECT_THROW(FormatText("%q", "%d", args), EConvertError);
}
