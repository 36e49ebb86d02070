// A list row as a screen reader hears it, and numbers without a comma inside.

#include "shared/lang/AccessibilityTexts.h"

#include <gtest/gtest.h>

TEST(SpokenRow, EachPartOnceAndSingleCommasBetween)
{
    struct Case {
        QStringList words;
        QList<SpokenColumn> columns;
        const char* expected;
    } cases[] = {
        {{"Читатель"}, {{"Фамилия ", "Иванова"}, {"код", "17"}}, "Читатель,Фамилия,Иванова,код,17,"},
        // An empty word, a value without a caption, a caption without a value.
        {{"", " 2 из 2 "}, {{"", "Иванова"}, {"Отчество", " "}, {"Год", "1948"}}, "2 из 2,Иванова,Год,1948,"},
        {{}, {{"Size", "55\u00a0108"}}, "Size,55\u00a0108,"},
        {{}, {{"Size", ""}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpokenRowText(c.words, c.columns), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(SpokenRow, NumbersAreGroupedByTheNoBreakSpace)
{
    const QString gap(QChar(0x00A0));
    EXPECT_EQ(GroupedDigits(0), "0");
    EXPECT_EQ(GroupedDigits(999), "999");
    EXPECT_EQ(GroupedDigits(55108), "55" + gap + "108");
    EXPECT_EQ(GroupedDigits(1234567), "1" + gap + "234" + gap + "567");
    EXPECT_EQ(GroupedDigits(-123), "-123");
    EXPECT_EQ(GroupedDigits(-1234), "-1" + gap + "234");
}
