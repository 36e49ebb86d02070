// The progress window refuses to close while work runs; the annotation
// editor's OK means an edit.

#include "common/TestContext.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/MemoEdit.h"
#include "shared/ui/ProgressForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(ProgressWindow, RefusesEscAndCloseWhileShownAndAllowsThemAfterHideProgress)
{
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

    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    form.reject();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);

    // Cancel works once; the work sees the flag.
    QTest::mouseClick(form.bnCancel, Qt::LeftButton);
    EXPECT_TRUE(form.Cancelled);
    EXPECT_FALSE(form.bnCancel->isEnabled());
    EXPECT_TRUE(form.isVisible());

    form.HideProgress();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.CanClose);

    // Reused: the next showing starts afresh with a working cancel button.
    form.show();
    EXPECT_FALSE(form.Cancelled);
    EXPECT_TRUE(form.bnCancel->isEnabled());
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
    QTimer::singleShot(0, &editor, [&] {
        EXPECT_FALSE(editor.bnOK->isEnabled()) << "OK without typing is impossible";
        QTest::keyClick(editor.dbmText, Qt::Key_Escape);
    });
    EXPECT_EQ(editor.exec(), QDialog::Rejected);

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
        const int okRight = editor.bnOK->geometry().right() + 1;
        const int cancelLeft = editor.bnCancel->geometry().left();
        EXPECT_EQ(cancelLeft - okRight, 10);
        EXPECT_EQ(okRight + 5, width / 2);
    }
}
