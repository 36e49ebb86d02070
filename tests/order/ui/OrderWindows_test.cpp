// The order tool's about box and wait window.

#include "order/ui/OrderWindows.h"

#include "shared/ui/AccessibleControls.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

// The version comes from the build: the project's version in CMake, with
// the fourth number 0 when it names three.
TEST(TAboutForm, ShowsTheVersionOfTheBuild)
{
    QFile cmake(QStringLiteral(ZLV_SOURCE_DIR "/CMakeLists.txt"));
    ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(project\(\w+ VERSION (\d+)\.(\d+)\.(\d+)(?:\.(\d+))?)"))
            .match(QString::fromUtf8(cmake.readAll()));
    ASSERT_TRUE(m.hasMatch());
    const QString expected = QStringList({m.captured(1), m.captured(2), m.captured(3),
                                          m.captured(4).isEmpty() ? QStringLiteral("0") : m.captured(4)})
                                 .join(u'.');

    order::TAboutForm about;
    EXPECT_TRUE(about.lblVersion->text().isEmpty()); // filled when shown
    about.show();
    EXPECT_EQ(about.lblVersion->text(), expected);
    about.bnOK->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(TWaitDialogForm, StaysUpUntilThePassHidesIt)
{
    TWaitDialogForm wait;
    wait.ShowAndPaint();
    ASSERT_TRUE(wait.isVisible());
    QTest::keyClick(&wait, Qt::Key_Escape);
    EXPECT_TRUE(wait.isVisible());
    wait.close(); // the window manager's close
    EXPECT_TRUE(wait.isVisible());
    wait.hide();
    EXPECT_FALSE(wait.isVisible());
}
