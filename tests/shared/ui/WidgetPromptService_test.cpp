// The message boxes of the programs with windows, shown while the splash is up:
// in front of it, owned by it, and holding the focus; and the open dialogs'
// filters.

#include "common/WaitUntil.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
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

// A box that is open takes a new text (what came meanwhile, counted); once
// closed it stays, hidden, until the focus has moved on: a screen reader
// asks after the button it heard last as it hears of the next focus. A box
// opened next does not stand on it.
TEST(WidgetPromptService, AnOpenBoxTakesANewTextAndAClosedOneStaysUntilTheFocusMovesOn)
{
    WidgetPromptService prompts(QStringLiteral("Zelvor Recorder"));
    QWidget window;
    window.show();
    window.activateWindow();
    QPointer<QMessageBox> first, second;
    QString shown;
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        first = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!first)
            return;
        EXPECT_FALSE(prompts.ReplaceOpenMessageText(QStringLiteral("other"), QStringLiteral("x")));
        EXPECT_TRUE(prompts.ReplaceOpenMessageText(QStringLiteral("Refused"), QStringLiteral("Refused\n\n1 more")));
        shown = first->text();
        first->button(QMessageBox::Ok)->click();
    });
    prompts.MessageDlg(QStringLiteral("Refused"), TMsgDlgType::mtError, mbOK, mbOK);
    EXPECT_EQ(shown, QStringLiteral("Refused\n\n1 more"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(prompts.ReplaceOpenMessageText(QStringLiteral("Refused\n\n1 more"), QStringLiteral("y")));

    QTimer::singleShot(0, [&] {
        WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        second = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (second)
            second->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(prompts.MessageDlg(QStringLiteral("Next"), TMsgDlgType::mtError, mbOK, mbOK), TModalResult::mrOk);
    ASSERT_TRUE(second);
    EXPECT_NE(second->parentWidget(), first.data());
    window.activateWindow();
    window.setFocus();
    EXPECT_TRUE(WaitUntil([&] { return !first && !second; }, 5000));
}

TEST(WidgetPromptService, OpenDialogFiltersMatchExtensionsInAnyCase)
{
    const QStringList parts =
        CaseInsensitiveNameFilter(QString::fromUtf8("Списки (*.xml);;Плейлисты (*.m3u *.rar);;Все файлы (*);;*.mp3"))
            .split(";;");
    ASSERT_EQ(parts.size(), 4);
    // The names stay as the librarian reads them.
    EXPECT_TRUE(parts[0].startsWith(QString::fromUtf8("Списки ("))) << parts[0].toStdString();
    EXPECT_EQ(parts[2], QString::fromUtf8("Все файлы (*)"));

    QTemporaryDir dir;
    for (const char* name : {"BOOK.XML", "list.xml", "Book.M3u", "a.RAR", "b.rar", "notes.txt", "x.Mp3", "xml"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The patterns as a dialog that folds no case reads them.
    const auto matching = [&](const QString& part) {
        const qsizetype open = part.lastIndexOf('(');
        const QString patterns = open < 0 ? part : part.mid(open + 1, part.size() - open - 2);
        return QDir(dir.path()).entryList(patterns.split(' '), QDir::Files | QDir::CaseSensitive, QDir::Name);
    };
    EXPECT_EQ(matching(parts[0]), QStringList({"BOOK.XML", "list.xml"}));
    EXPECT_EQ(matching(parts[1]), QStringList({"Book.M3u", "a.RAR", "b.rar"}));
    EXPECT_EQ(matching(parts[2]).size(), 8);
    EXPECT_EQ(matching(parts[3]), QStringList({"x.Mp3"}));
}
