// The progress window refuses to close while work runs; the annotation
// editor's OK means an edit.

#include "common/TestContext.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/MemoEdit.h"
#include "shared/ui/ProgressForm.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QSizeGrip>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(ProgressWindow, RefusesEscAndCloseWhileShownAndAllowsThemAfterHideProgress)
{
    // Before its first showing the window may be closed. The values set next must be cleared by
    // show.
    TFormProgress form;
    EXPECT_TRUE(form.CanClose);
    form.BooksProgress->setValue(40);
    form.BooksLabel->setText("old");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Shown: reset for the new work.
    EXPECT_EQ(form.BooksProgress->value(), 0);
    EXPECT_TRUE(form.BooksLabel->text().isEmpty());
    EXPECT_FALSE(form.CanClose);
    EXPECT_FALSE(form.Cancelled);

    // Esc, close() and reject() all leave the window shown while work runs.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    form.reject();
    EXPECT_TRUE(form.isVisible());
    // The title bar offers no close button either.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);

    // Cancel works once; the work sees the flag.
    QTest::mouseClick(form.bnCancel, Qt::LeftButton);
    // Cancel only sets the flag and disables itself. The window stays up until the work calls
    // HideProgress.
    EXPECT_TRUE(form.Cancelled);
    EXPECT_FALSE(form.bnCancel->isEnabled());
    EXPECT_TRUE(form.isVisible());

    // HideProgress is what hides the window and allows closing again.
    form.HideProgress();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.CanClose);

    // Reused: the next showing starts afresh with a working cancel button.
    form.show();
    EXPECT_FALSE(form.Cancelled);
    EXPECT_TRUE(form.bnCancel->isEnabled());
    // After this new showing CanClose is false again, so it is set by hand to let close() succeed.
    form.HideProgress();
    form.show();
    form.CanClose = true;
    EXPECT_TRUE(form.close());
}

TEST(MemoEditor, OkOnlyAfterAChangeEscCancelsButtonsStayCentred)
{
    TestContext ctx;
    TfrmMemoEdit editor(ctx.context);
    editor.dbmText->setPlainText("Аннотация");
    // The zero-delay timer fires only once exec's event loop runs, so the key clicks reach the
    // dialog while it is modal.
    QTimer::singleShot(0, &editor, [&] {
        EXPECT_FALSE(editor.bnOK->isEnabled()) << "OK without typing is impossible";
        QTest::keyClick(editor.dbmText, Qt::Key_Escape);
    });
    EXPECT_EQ(editor.exec(), QDialog::Rejected);

    // One typed character enables OK, and clicking it accepts the dialog.
    QTimer::singleShot(0, &editor, [&] {
        QTest::keyClicks(editor.dbmText, "x");
        EXPECT_TRUE(editor.bnOK->isEnabled());
        QTest::mouseClick(editor.bnOK, Qt::LeftButton);
    });
    EXPECT_EQ(editor.exec(), QDialog::Accepted);
    EXPECT_TRUE(editor.dbmText->toPlainText().contains("x"));

    editor.show();
    for (int width : {500, 1300}) {
        editor.resize(width, 400);
        // geometry().right() is the last pixel column, so 1 is added. At width 500 the check
        // expects okRight 245 and cancelLeft 255: a gap of 10 centred on 250.
        const int okRight = editor.bnOK->geometry().right() + 1;
        const int cancelLeft = editor.bnCancel->geometry().left();
        EXPECT_EQ(cancelLeft - okRight, 10);
        EXPECT_EQ(okRight + 5, width / 2);
    }
}

namespace
{
// Minimises the window and restores it, as the task bar does.
void minimizeAndRestore(QWidget& window)
{
    // Minimising and restoring is checked through isMinimized and isVisible after each step.
    window.showMinimized();
    EXPECT_TRUE(window.isMinimized());
    window.showNormal();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}
} // namespace

TEST(ProgressWindow, RestoringFromMinimizedKeepsTheCancelAndTheBars)
{
    TFormProgress form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.BooksProgress->setValue(3);
    form.FilesLabel->setText("File 39 of 40");
    QTest::mouseClick(form.bnCancel, Qt::LeftButton);
    ASSERT_TRUE(form.Cancelled);

    // Restoring must not reset the window as a new showing would. The cancel flag, the disabled
    // button, the close lock and the bar values all stay.
    minimizeAndRestore(form);
    EXPECT_TRUE(form.Cancelled) << "a cancelled recording would run on";
    EXPECT_FALSE(form.bnCancel->isEnabled());
    EXPECT_FALSE(form.CanClose);
    EXPECT_EQ(form.BooksProgress->value(), 3);
    EXPECT_EQ(form.FilesLabel->text(), QString("File 39 of 40"));

    // A new showing still starts afresh.
    form.HideProgress();
    form.show();
    EXPECT_FALSE(form.Cancelled);
    EXPECT_TRUE(form.bnCancel->isEnabled());
    form.HideProgress();
}

TEST(MemoEditor, RestoringFromMinimizedKeepsOkAfterAnEdit)
{
    TestContext ctx;
    TfrmMemoEdit editor(ctx.context);
    editor.dbmText->setPlainText("Аннотация");
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_FALSE(editor.bnOK->isEnabled());
    editor.dbmText->setFocus();
    QTest::keyClicks(editor.dbmText, "x");
    ASSERT_TRUE(editor.bnOK->isEnabled());

    // The edit made before minimising still counts after restoring, so OK stays enabled.
    minimizeAndRestore(editor);
    EXPECT_TRUE(editor.bnOK->isEnabled());
    EXPECT_TRUE(editor.dbmText->toPlainText().contains("x"));

    // A hide followed by show is a new showing, and OK is disabled again.
    editor.hide();
    editor.show();
    EXPECT_FALSE(editor.bnOK->isEnabled()) << "a new showing starts without an edit";
}

TEST(MemoEditor, TabMovesOnToOkAndInsertsNoTabCharacter)
{
    TestContext ctx;
    TfrmMemoEdit editor(ctx.context);
    editor.dbmText->setPlainText("Аннотация");
    editor.show();
    // Makes the editor the active window so that keyboard focus, and with it the key clicks, reach
    // it.
    QApplication::setActiveWindow(&editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.dbmText->setFocus();
    QTest::keyClicks(editor.dbmText, "x");
    ASSERT_TRUE(editor.dbmText->hasFocus());

    // Tab moves focus to OK and adds no tab character. Shift+Backtab moves it back to the text.
    QTest::keyClick(editor.dbmText, Qt::Key_Tab);
    EXPECT_FALSE(editor.dbmText->toPlainText().contains(u'\t'));
    EXPECT_TRUE(editor.bnOK->hasFocus());
    QTest::keyClick(editor.bnOK, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(editor.dbmText->hasFocus());
}

TEST(ProgressAndMemoWindows, ScreenReaderMeetsNoDecorationInThem)
{
    TestContext ctx;
    TFormProgress progress;
    TfrmMemoEdit memo(ctx.context);
    // The decorative bevel and size grip do exist. The expected child lists below leave them out,
    // so they must be hidden from the screen reader.
    ASSERT_NE(progress.findChild<QFrame*>("Bevel1"), nullptr);
    ASSERT_NE(memo.findChild<QSizeGrip*>(), nullptr);
    const struct {
        QWidget* window;
        QStringList children;
    } cases[] = {{&progress, {"BooksLabel", "BooksProgress", "FilesLabel", "FilesProgress", "bnCancel"}},
                 {&memo, {"dbmText", "bnOK", "bnCancel"}}};
    for (const auto& c : cases) {
        c.window->show();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.window);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Dialog);
        QStringList children;
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            ASSERT_NE(child, nullptr);
            children << child->object()->objectName();
            // Each child's index and parent must agree with the window's own child list, so that
            // navigation in both directions reaches the same objects.
            EXPECT_EQ(iface->indexOfChild(child), i);
            EXPECT_EQ(child->parent()->object(), c.window);
        }
        EXPECT_EQ(children, c.children);
        c.window->hide();
    }
}
