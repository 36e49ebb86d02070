// The chosen language reaches what the language file does not hold: the
// locale of dates and numbers and Qt's own texts (message box buttons, file
// dialogs), from the catalogue the set-up installs; and the watch through
// which the programs learn of a new choice.

#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "shared/base/Paths.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/ProgramLanguage.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QSignalSpy>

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
    TestContext t;             // gives the process its system language back at the end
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

// The other programs learn the language chosen in the main program from the
// language file, which the ini layer replaces whole (a new file renamed over
// the old one) at each write: each choice is told once, other writes in the
// settings folder tell nothing.
TEST(ProgramLanguage, TheWatchTellsEachChoiceOnceAndNothingElse)
{
    TestContext t;
    QDir().mkpath(GetSettingsFolder());
    WriteFile(GetLanguageFilePath(), "[Common]\nDefault=English\n[English]\nA=a\n[Deutsch]\nA=b\n");
    LanguageWatch watch;
    QSignalSpy changed(&watch, &LanguageWatch::Changed);
    EXPECT_EQ(watch.Language(), "English");

    WriteFile(GetSettingsFolder() + "state.ini", "[X]\nY=1\n");
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage("Deutsch");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.takeFirst().value(0).toString(), "Deutsch");
    // A write that keeps the choice tells nothing.
    TIniFileW(GetLanguageFilePath()).WriteString("Deutsch", "A", "c");
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage("English");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(changed.wait(300));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).value(0).toString(), "English");
    EXPECT_EQ(watch.Language(), "English");
}
