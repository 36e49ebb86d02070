// The chosen language reaches what the language file does not hold: the
// locale of dates and numbers and Qt's own texts (message box buttons, file
// dialogs), from the catalogue the set-up installs.

#include "common/TestContext.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/ProgramLanguage.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

TEST(ProgramLanguage, TheLanguageFilesNamesFindTheirLocales)
{
    EXPECT_EQ(LanguageLocale(QString::fromUtf8("Русский")).language(), QLocale::Russian);
    EXPECT_EQ(LanguageLocale(QStringLiteral("English")).language(), QLocale::English);
    EXPECT_EQ(LanguageLocale(QStringLiteral("Deutsch")).language(), QLocale::German);
    EXPECT_EQ(LanguageLocale(QStringLiteral("Klingon-ish")).language(), QLocale::C);
    EXPECT_EQ(LanguageLocale(QString()).language(), QLocale::C);
}

TEST(ProgramLanguage, QtsOwnTextsAndTheDateAndNumberFormFollowTheLanguage)
{
    TestContext t; // gives the process its system language back at the end
    TAccDateTimePicker picker; // made before the language is chosen
    picker.setDate(QDate(2024, 3, 15));

    ApplyProgramLanguage(QString::fromUtf8("Русский"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    EXPECT_EQ(picker.GetValue(), QStringLiteral("15.03.2024"));
    EXPECT_EQ(picker.text(), QStringLiteral("15.03.2024"));

    ApplyProgramLanguage(QStringLiteral("English"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral("."));
    EXPECT_FALSE(picker.text().contains(QString::fromUtf8("мар")));
}
