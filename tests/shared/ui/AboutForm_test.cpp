// The about window: the figures filled when it is shown, and the links handed
// to the desktop.

#include "common/TestContext.h"
#include "shared/base/Maker.h"
#include "shared/base/Paths.h"
#include "shared/base/SystemInfo.h"
#include "shared/ui/AboutForm.h"
#include "shared/ui/AccessibleControls.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

TEST(TAboutForm, ShowingFillsTheFigures)
{
    TestContext t;
    // The designed texts: no language file (another test may have left one).
    QFile::remove(GetLanguageFilePath());
    TAboutForm about(t.context);
    about.show();
    // The program's own name, not its file's.
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Zelvor test"));
    EXPECT_EQ(about.lblVersion->text(), QStringLiteral("Version: ") + ProgramVersionText());
    EXPECT_EQ(about.lblWindowsVersion->text(), ReadOperatingSystemText());
    EXPECT_TRUE(about.lblMemory->text().endsWith(QStringLiteral(" KB"))) << about.lblMemory->text().toStdString();
    // The figures are read with the button, the window's first stop.
    EXPECT_TRUE(about.bnOK->accessibleDescription().contains(about.lblMemory->text()));
    about.bnOK->click();
    EXPECT_FALSE(about.isVisible());
}

TEST(TAboutForm, MemoryIsShownInKB)
{
    EXPECT_EQ(AboutMemoryText(2097152), QStringLiteral("2097152 KB"));
    EXPECT_EQ(AboutMemoryText(std::nullopt), QString());
}

// An about window whose links are collected instead of opened.
struct LinkRecordingAbout {
    LinkRecordingAbout()
    {
        about.OpenUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
    }
    TestContext t;
    TAboutForm about{t.context};
    QList<QUrl> opened;
    const QList<QUrl> both{QUrl(MakerWebsite), QUrl(QStringLiteral("mailto:") + MakerEmail)};
};

TEST(TAboutForm, LinksOpenTheSiteAndANewMail)
{
    LinkRecordingAbout w;
    w.about.JvLinkLabel1->linkActivated(QStringLiteral("link"));
    w.about.JvLinkLabel2->linkActivated(QStringLiteral("link"));
    EXPECT_EQ(w.opened, w.both);
}

// A link is one stop each way: Shift+Tab leaves it as Tab does (Qt's own
// label keeps Shift+Tab on its one link), and Enter or Space follows it.
TEST(TAboutForm, LinksAreOneStopEachWayAndFollowedFromTheKeyboard)
{
    LinkRecordingAbout w;
    TAboutForm& about = w.about;
    about.show();
    about.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    about.JvLinkLabel1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(about.JvLinkLabel1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), about.JvLinkLabel2);
    QTest::keyClick(about.JvLinkLabel2, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), about.JvLinkLabel1);
    QTest::keyClick(about.JvLinkLabel1, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), about.bnOK);

    QTest::keyClick(about.JvLinkLabel1, Qt::Key_Return);
    QTest::keyClick(about.JvLinkLabel2, Qt::Key_Space);
    EXPECT_EQ(w.opened, w.both);
    EXPECT_TRUE(about.isVisible());
}

// The window opens on its button: Return closes it as Esc does, at every
// showing; a link opens only when the librarian moves to it and chooses it.
TEST(TAboutForm, ReturnAndEscCloseTheWindowAndALinkOpensOnlyWhenChosen)
{
    LinkRecordingAbout w;
    TAboutForm& about = w.about;
    const auto show = [&] {
        about.show();
        about.activateWindow();
        return QTest::qWaitForWindowActive(&about);
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        ASSERT_TRUE(show());
        EXPECT_EQ(QApplication::focusWidget(), about.bnOK) << key;
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_FALSE(about.isVisible()) << key;
    }
    EXPECT_EQ(w.opened, QList<QUrl>());

    // Tab reaches the site's link and Return follows it; Esc there closes.
    ASSERT_TRUE(show());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), about.JvLinkLabel1);
    QTest::keyClick(about.JvLinkLabel1, Qt::Key_Return);
    EXPECT_EQ(w.opened, QList<QUrl>({QUrl(MakerWebsite)}));
    EXPECT_TRUE(about.isVisible());
    QTest::keyClick(about.JvLinkLabel1, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
    // The next showing starts on the button again.
    ASSERT_TRUE(show());
    EXPECT_EQ(QApplication::focusWidget(), about.bnOK);
    about.close();
}
