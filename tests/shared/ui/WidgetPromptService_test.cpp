// The message boxes of the programs with windows, shown while the splash is up:
// in front of it, owned by it, and holding the focus.

#include "common/WaitUntil.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

TEST(WidgetPromptService, ABoxDuringTheStartUpStandsInFrontOfTheSplashWithTheFocus)
{
    CreateSplashScreen();
    ASSERT_NE(SplashScreen(), nullptr);
    WidgetPromptService prompts(QStringLiteral("Varnholt Zelvor"));

    QPointer<QMessageBox> box;
    QWidget* parent = nullptr;
    bool active = false, focused = false, onTop = false;
    QTimer::singleShot(0, [&] {
        WaitUntil([&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        parent = box->parentWidget();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        active = WaitUntil([&] { return QApplication::activeWindow() == box; }, 5000);
        focused = QApplication::focusWidget() && QApplication::focusWidget()->window() == box;
        box->button(QMessageBox::Ok)->click();
    });
    const TModalResult result =
        prompts.MessageDlg(QStringLiteral("Storage D is unreachable"), TMsgDlgType::mtWarning, mbOK, mbOK);

    EXPECT_EQ(result, TModalResult::mrOk);
    EXPECT_EQ(parent, SplashScreen());
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(active);
    EXPECT_TRUE(focused);
    ReleaseSplashScreen();
}

TEST(WidgetPromptService, ABoxSurvivesTheSplashGoingWhileItIsOpen)
{
    CreateSplashScreen();
    WidgetPromptService prompts(QStringLiteral("Varnholt Zelvor"));
    QPointer<QWidget> box;
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        box = QApplication::activeModalWidget();
        ReleaseSplashScreen();
        // Should the box outlive its parent, it is closed here, and the test
        // sees it below.
        if (QWidget* open = box)
            QTimer::singleShot(5000, open, [open] { open->close(); });
    });
    // The released splash takes its box along; the question counts as not
    // answered.
    EXPECT_EQ(prompts.MessageDlg(QStringLiteral("Continue?"), TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK),
              TModalResult::mrCancel);
    EXPECT_TRUE(box.isNull());
}
