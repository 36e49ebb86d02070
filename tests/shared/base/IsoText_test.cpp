// ISO date, time and number texts; every case runs in the C locale and in the
// Russian one (decimal comma, blank thousands separator), with the same texts.

#include "common/LocaleGuard.h"

#include "shared/base/IsoText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Each test runs once per locale name; the guard is a member, so the locale is set when the
// fixture is built and put back when it is destroyed.
class IsoText : public ::testing::TestWithParam<const char*>
{
protected:
    // A locale that is not installed fails the test at once instead of letting it pass in the
    // wrong locale.
    void SetUp() override { ASSERT_TRUE(FLocale.Ok()) << "locale " << GetParam() << " missing (scripts/install-deps)"; }

private:
    LocaleGuard FLocale{GetParam()};
};

// 2016-04-25 14:05:09.250
TDateTime Sample()
{
    // The date is the whole part and the time of day the fraction, so the two add.
    return EncodeDate(2016, 4, 25) + EncodeTime(14, 5, 9, 250);
}

} // namespace

TEST_P(IsoText, FormatsDatesAndTimes)
{
    using O = ISODateTimeOption;
    // dtSep 0 puts 'T' between date and time and 1 a space; decSep 0 writes ',' before the
    // milliseconds and 1 '.'. Milliseconds implies the time part, and Basic drops '-' and ':'.
    struct Case { TISODateTimeOptions options; int dtSep; int decSep; const char* text; } cases[] = {
        {{}, 0, 0, "2016-04-25T14:05:09"},
        {O::Basic, 0, 0, "20160425T140509"},
        {O::Date, 0, 0, "2016-04-25"},
        {O::Date | O::Basic, 0, 0, "20160425"},
        {O::Time, 0, 0, "14:05:09"},
        {O::Milliseconds, 0, 0, "14:05:09,250"},
        {O::Milliseconds | O::Basic, 0, 1, "140509.250"},
        {O::Date | O::Milliseconds, 1, 1, "2016-04-25 14:05:09.250"},
        {O::Date | O::Time | O::Basic, 1, 0, "20160425 140509"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatISODateTime(c.options, c.dtSep, c.decSep, Sample()), QString(c.text)) << c.text;

    EXPECT_EQ(DateToISOText(Sample()), QString("2016-04-25"));
    EXPECT_EQ(TimeToISOText(Sample()), QString("14:05:09"));
    EXPECT_EQ(DateTimeToISOText(Sample()), QString("2016-04-25T14:05:09"));
    // Year 1 is padded to four digits.
    EXPECT_EQ(DateTimeToISOText(EncodeDate(1, 1, 1)), QString("0001-01-01T00:00:00"));
}

TEST_P(IsoText, DigitMask)
{
    // Each '9' in the mask needs an ASCII digit and any other character must match exactly, with
    // equal lengths.
    EXPECT_TRUE(MatchesDigitMask("2016-04-25", "9999-99-99"));
    EXPECT_FALSE(MatchesDigitMask("2016-04-2", "9999-99-99"));
    EXPECT_FALSE(MatchesDigitMask("2016/04/25", "9999-99-99"));
    EXPECT_FALSE(MatchesDigitMask(QString::fromUtf8("2016-04-2٥"), "9999-99-99")); // Arabic-Indic five
    EXPECT_TRUE(MatchesDigitMask("", ""));
}

TEST_P(IsoText, ReadsDatesAndKeepsTheTimeOfDay)
{
    const TDateTime time = EncodeTime(14, 5, 9, 250);
    // Leap days are checked both ways: 2000-02-29 passes and 1900-02-29 fails. Year 0,
    // single-digit months and a leading space are refused.
    struct Case { const char* text; bool ok; int y, m, d; } cases[] = {
        {"2016-04-25", true, 2016, 4, 25}, {"20160425", true, 2016, 4, 25}, {"2000-02-29", true, 2000, 2, 29},
        {"2016-4-25", false, 0, 0, 0},     {"2016/04/25", false, 0, 0, 0},  {"2016-02-30", false, 0, 0, 0},
        {"1900-02-29", false, 0, 0, 0},    {"0000-01-01", false, 0, 0, 0},  {"", false, 0, 0, 0},
        {" 2016-04-25", false, 0, 0, 0},   {"2016-13-01", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The day part 7 is replaced on success, the time of day is kept, and on failure the value
        // stays exactly as set.
        TDateTime value = 7 + time;
        EXPECT_EQ(TryISOTextToDate(c.text, value), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(value, EncodeDate(c.y, c.m, c.d) + time) << c.text;
        else
            EXPECT_DOUBLE_EQ(value, 7 + time) << c.text; // untouched
    }
    // A date read without time gives a whole day count.
    EXPECT_DOUBLE_EQ(ISOTextToDate("2016-04-25"), 42485.0);
}

TEST_P(IsoText, ReadsTimesAndKeepsTheDay)
{
    // Minutes are needed and seconds optional; a fraction must follow seconds and have exactly
    // three digits. The hour needs two digits, and 24:00:00 is refused.
    struct Case { const char* text; bool ok; int h, m, s, ms; } cases[] = {
        {"14:05", true, 14, 5, 0, 0},          {"1405", true, 14, 5, 0, 0},
        {"14:05:09", true, 14, 5, 9, 0},       {"140509", true, 14, 5, 9, 0},
        {"14:05:09,250", true, 14, 5, 9, 250}, {"14:05:09.250", true, 14, 5, 9, 250},
        {"140509,007", true, 14, 5, 9, 7},     {"23:59:59.999", true, 23, 59, 59, 999},
        {"14:05,250", false, 0, 0, 0, 0},      {"14:05:09,25", false, 0, 0, 0, 0},
        {"14:05:09,2500", false, 0, 0, 0, 0},  {"14:05:09,+25", false, 0, 0, 0, 0},
        {"14:05:09,", false, 0, 0, 0, 0},      {"25:00", false, 0, 0, 0, 0},
        {"24:00:00", false, 0, 0, 0, 0},       {"14:60", false, 0, 0, 0, 0},
        {"14:05:60", false, 0, 0, 0, 0},       {"4:05", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    const TDateTime day = EncodeDate(2016, 4, 25);
    for (const auto& c : cases) {
        // 0.75 of a day is 18:00; on success only the time is replaced and the day is kept.
        TDateTime value = day + 0.75;
        EXPECT_EQ(TryISOTextToTime(c.text, value), c.ok) << c.text;
        if (c.ok)
            EXPECT_NEAR(value, day + EncodeTime(c.h, c.m, c.s, c.ms), 1e-9) << c.text;
        else
            EXPECT_DOUBLE_EQ(value, day + 0.75) << c.text;
    }
    // Noon is half a day.
    EXPECT_NEAR(ISOTextToTime("12:00"), 0.5, 1e-12);
}

TEST_P(IsoText, ReadsDateTimes)
{
    // Both 'T' and a space may join date and time; a date alone or a missing time is refused.
    struct Case { const char* text; bool ok; } cases[] = {
        {"2016-04-25T14:05:09", true}, {"2016-04-25 14:05:09", true}, {"20160425T140509.250", true},
        {"2016-04-25T14:05:09,250", true}, {"2016-04-25", false}, {"2016-04-25T", false},
        {"2016-04-25T25:00", false}, {"2016-02-30T14:05", false}, {"T14:05", false},
    };
    for (const auto& c : cases) {
        TDateTime value = 3.5;
        EXPECT_EQ(TryISOTextToDateTime(c.text, value), c.ok) << c.text;
    }
    EXPECT_NEAR(ISOTextToDateTime("2016-04-25T14:05:09,250"), Sample(), 1e-9);
    // A space read in is written back as 'T', the default separator.
    EXPECT_EQ(DateTimeToISOText(ISOTextToDateTime("2016-04-25 14:05:09")), QString("2016-04-25T14:05:09"));
}

TEST_P(IsoText, ConversionsWithoutTryThrowTheirTexts)
{
    // Gives the message of an ETextDataError, or "no exception" when the call returns.
    auto message = [](auto&& call) -> QString {
        try {
            call();
        } catch (const ETextDataError& e) {
            return e.Message();
        }
        return "no exception";
    };
    EXPECT_EQ(message([] { ISOTextToDate("2016-02-30"); }), QString("'2016-02-30' is not a valid ISO date."));
    EXPECT_EQ(message([] { ISOTextToTime("25:00"); }), QString("'25:00' is not a valid ISO time."));
    EXPECT_EQ(message([] { ISOTextToDateTime("2016-04-25"); }),
              QString("'2016-04-25' is not a valid ISO date and time."));
    EXPECT_EQ(message([] { ISOTextToFloat("abc"); }), QString("'abc' is not a valid ISO float value."));
    // The family can be caught by its base too.
    EXPECT_THROW(ISOTextToFloat("x"), EYclException);
    EXPECT_THROW(ISOTextToFloat("x"), ZelvorError);
}

TEST_P(IsoText, FloatTextsArePositionalFromExponentMinus3To15)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // FloatToISOText(15, 0, v) writes 15 significant digits with a comma. The exponent counts
    // digits before the point: 0.0001 has -3, 1e14 has 15, and only that range stays positional.
    // 1/3 gives fifteen 3s, and 42485.586863425925 keeps 5 + 10 digits. Negative zero loses its
    // sign.
    struct Case { double value; const char* text; } cases[] = {
        {1e20, "1E20"},
        {1.5e20, "1,5E20"},
        {0.0001, "0,0001"},                // exponent -3: last positional
        {0.000123, "0,000123"},
        {0.00001, "1E-5"},                 // exponent -4: scientific
        {0.0000123, "1,23E-5"},
        {-2.5, "-2,5"},
        {1.5, "1,5"},
        {100, "100"},
        {0.05, "0,05"},
        {0, "0"},
        {-0.0, "0"},
        {1e14, "100000000000000"},         // exponent 15: last positional
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},                    // exponent 16: scientific
        {1234567890123456, "1,23456789012346E15"},
        {-1e-300, "-1E-300"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {0.1 + 0.2, "0,3"},
        {42485.586863425925, "42485,5868634259"},
        {nan, "NAN"},
        {inf, "INF"},
        {-inf, "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToISOText(15, 0, c.value), QString(c.text)) << c.text;

    // Separator 1 writes '.' in place of ','.
    EXPECT_EQ(FloatToISOText(15, 1, 1.5e20), QString("1.5E20"));
    EXPECT_EQ(FloatToISOText(15, 1, -0.0001), QString("-0.0001"));
    // Rounding goes half away from zero on the decimal digits, with carries.
    EXPECT_EQ(FloatToISOText(2, 1, 0.125), QString("0.13"));
    EXPECT_EQ(FloatToISOText(2, 1, -0.125), QString("-0.13"));
    // At two digits 9.96 rounds to 10.0 and prints as 10; at three, 9.999e15 rounds to 1.00e16,
    // whose exponent 17 is past 16 and so goes scientific.
    EXPECT_EQ(FloatToISOText(2, 1, 9.96), QString("10"));
    EXPECT_EQ(FloatToISOText(3, 1, 999999), QString("1000000"));
    EXPECT_EQ(FloatToISOText(3, 1, 9.999e15), QString("1E16"));
}

TEST_P(IsoText, DecimalRecords)
{
    // Digits hold no trailing zeros and Exponent places the point before them: 12345 with exponent
    // 4 is 0.12345 × 10^4 = 1234.5.
    const TDecimalRec r = FloatToDecimal(-1234.5, 15);
    EXPECT_EQ(r.Digits, QByteArray("12345"));
    EXPECT_EQ(r.Exponent, 4);
    EXPECT_TRUE(r.Negative);
    // Limited decimals: 0.005 to two places rounds up, 0.004 becomes zero.
    EXPECT_EQ(FloatToDecimal(0.005, 18, 2).Digits, QByteArray("1"));
    EXPECT_EQ(FloatToDecimal(0.005, 18, 2).Exponent, -1);
    EXPECT_TRUE(FloatToDecimal(0.004, 18, 2).Digits.isEmpty());
    EXPECT_EQ(FloatToDecimal(std::nan(""), 15).Exponent, TDecimalRec::NanExponent);

    // A record filled by hand: digits 123 with exponent 1 read as 1.23.
    TDecimalRec hand;
    hand.Digits = "123";
    hand.Exponent = 1;
    EXPECT_EQ(FloatRecToISOText(hand, 1), QString("1.23"));
    // Exponent 17 is outside the positional range, so the text is scientific with power 17 - 1 =
    // 16.
    hand.Exponent = 17;
    EXPECT_EQ(FloatRecToISOText(hand, 0), QString("1,23E16"));
}

TEST_P(IsoText, ReadsFloats)
{
    // Either separator is read in any locale, a space may group thousands and outer blanks are
    // trimmed. Overflow like 1e999, hex and "infinity" are refused, while inf and nan are read
    // below in any case and with a sign.
    struct Case { const char* text; bool ok; double value; } cases[] = {
        {"1,5", true, 1.5},      {"1.5", true, 1.5},        {"1 000,5", true, 1000.5},
        {"-2.5E-3", true, -0.0025}, {"+7", true, 7},          {"1e3", true, 1000},
        {".5", true, 0.5},       {"5.", true, 5},           {" 42 ", true, 42},
        {"abc", false, 0},       {"", false, 0},            {"   ", false, 0},
        {"1.5.5", false, 0},     {"1e", false, 0},          {"--1", false, 0},
        {"+", false, 0},         {".", false, 0},           {"1e999", false, 0},
        {"0x10", false, 0},      {"1,5x", false, 0},        {"infinity", false, 0},
    };
    for (const auto& c : cases) {
        // The value is compared only when the read succeeds.
        double value = -99;
        EXPECT_EQ(TryISOTextToFloat(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
    double value = 0;
    for (const char* text : {"+inf", "INF", "Inf"}) {
        ASSERT_TRUE(TryISOTextToFloat(text, value)) << text;
        EXPECT_TRUE(std::isinf(value) && value > 0) << text;
    }
    ASSERT_TRUE(TryISOTextToFloat("-inf", value));
    EXPECT_TRUE(std::isinf(value) && value < 0);
    for (const char* text : {"nan", "NaN", "+NAN"}) {
        ASSERT_TRUE(TryISOTextToFloat(text, value)) << text;
        EXPECT_TRUE(std::isnan(value)) << text;
    }

    // What FloatToISOText writes reads back, with either separator.
    for (double v : {1.0 / 3, -1234.5678, 1.5e20, 1e-7, 42485.5868634259}) {
        EXPECT_DOUBLE_EQ(ISOTextToFloat(FloatToISOText(15, 0, v)), ISOTextToFloat(FloatToISOText(15, 1, v)));
        EXPECT_NEAR(ISOTextToFloat(FloatToISOText(15, 1, v)), v, std::fabs(v) * 1e-14);
    }
}

// Test names may not hold '.' or '-', so the locale names are shown as "C" and "Russian".
INSTANTIATE_TEST_SUITE_P(Locales, IsoText, ::testing::Values("C", "ru_RU.UTF-8"),
                         [](const auto& info) { return std::string(info.param[0] == 'C' ? "C" : "Russian"); });
