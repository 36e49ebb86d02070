// Message texts by key with the built-in default as the fallback.

#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"

#include <gtest/gtest.h>

TEST(MessageText, LanguageTextUnlessBlankOrUnfit)
{
    LocalizedTexts texts;
    texts.Set({{"Test.Fits", "Slot %d is busy"},
               {"Test.Blank", " "},
               {"Test.Unfit", "Slot %s is busy"}, // text where a number is given
               {"Test.TooMany", "Slot %d of %d"}});
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Test.Fits", "Slot 3 is busy"}, {"Test.Blank", "Слот 3 занят"},   {"Test.Missing", "Слот 3 занят"},
        {"Test.Unfit", "Слот 3 занят"},  {"Test.TooMany", "Слот 3 занят"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageText(texts, c.key, QString::fromUtf8("Слот %d занят"), {3}), QString::fromUtf8(c.expected))
            << c.key;
}
