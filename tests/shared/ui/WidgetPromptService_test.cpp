// The message boxes of the programs with windows, shown while the splash is up:
// the splash steps aside and the box holds the focus; and the file dialogs:
// where they open, their columns and their language.

#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WaitUntil.h"
#include "common/WhenModal.h"
#include "shared/base/Paths.h"
#include "shared/lang/Language.h"
#include "shared/ui/ProgramLanguage.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

TEST(WidgetPromptService, ABoxDuringTheStartUpPutsTheSplashAsideHoldsTheFocusAndHandsOverToAWindow)
{
    CreateSplashScreen();
    ASSERT_NE(SplashScreen(), nullptr);
    ASSERT_TRUE(SplashScreen()->isVisible());
    WidgetPromptService prompts(QStringLiteral("Varnholt Zelvor"));

    bool splashDuringBox = true, active = false, focused = false, splashDuringWindow = true;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        splashDuringBox = SplashScreen()->isVisible();
        active = WaitUntil([&] { return QApplication::activeWindow() == box; }, 5000);
        focused = QApplication::focusWidget() && QApplication::focusWidget()->window() == box;
        box->button(QMessageBox::Yes)->click();
    });
    const TModalResult result =
        prompts.MessageDlg(QStringLiteral("The card-reader slots are not assigned. Assign them now?"),
                           TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes);
    EXPECT_EQ(result, TModalResult::mrYes);
    EXPECT_FALSE(splashDuringBox);
    EXPECT_TRUE(active);
    EXPECT_TRUE(focused);

    // Yes opens a window at once: the splash stays away until it closes.
    QDialog window;
    WhenModal([&](QWidget* modal) {
        WaitUntil([] { return false; }, 100);
        splashDuringWindow = SplashScreen()->isVisible();
        modal->close();
    });
    window.exec();
    EXPECT_FALSE(splashDuringWindow);
    EXPECT_TRUE(WaitUntil([] { return SplashScreen()->isVisible(); }, 5000));
    ReleaseSplashScreen();
}

TEST(WidgetPromptService, ABoxOutlivesTheSplashGoingWhileItIsOpen)
{
    CreateSplashScreen();
    WidgetPromptService prompts(QStringLiteral("Varnholt Zelvor"));
    QPointer<QWidget> box;
    WhenModal([&](QWidget* modal) {
        box = modal;
        ReleaseSplashScreen();
        QTimer::singleShot(0, modal, [modal] {
            if (auto* question = qobject_cast<QMessageBox*>(modal))
                question->button(QMessageBox::Ok)->click();
        });
    });
    // The librarian's answer counts, whatever happened to the splash.
    EXPECT_EQ(prompts.MessageDlg(QStringLiteral("Continue?"), TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK),
              TModalResult::mrOk);
    // (A closed box may stay, hidden, until another closes.)
    EXPECT_TRUE(box.isNull() || !box->isVisible());
}

// A box that is open takes a new text (what came meanwhile, counted); once
// closed it stays, hidden, until another closes: a screen reader asks after
// the button it heard last as it hears of the next focus, which may come a
// moment later. A box opened next does not stand on it.
TEST(WidgetPromptService, AnOpenBoxTakesANewTextAndAClosedOneStaysUntilAnotherCloses)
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
    // The first goes as the second closes; the second stays, hidden, for the
    // screen reader to ask after until another closes.
    EXPECT_TRUE(WaitUntil([&] { return !first; }, 5000));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isVisible());
}

namespace
{

struct DialogSeen {
    QString folder;
    QStringList filters;
    QMap<QString, QStringList> rows; // name: size, type, date as shown
    bool columnsWhole = false;
};

// What an open dialog of the service shows, read once its folder is listed;
// the dialog is then cancelled.
DialogSeen SeeFileDialog(const std::function<bool()>& open)
{
    DialogSeen seen;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* view = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (!view) {
            modal->close();
            return;
        }
        seen.folder = dialog->directory().absolutePath();
        seen.filters = dialog->nameFilters();
        const QAbstractItemModel* model = view->model();
        WaitUntil([&] { return model->rowCount(view->rootIndex()) > 0; }, 5000);
        // The folder is read in another thread: the rows settle.
        WaitUntil([] { return false; }, 300);
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const auto cell = [&](int column) {
                return model->index(row, column, view->rootIndex()).data().toString();
            };
            seen.rows[cell(0)] = {cell(1), cell(2), cell(3)};
        }
        seen.columnsWhole = true;
        for (int column = 1; column < view->header()->count(); ++column)
            seen.columnsWhole =
                seen.columnsWhole &&
                view->columnWidth(column) >= static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column) &&
                view->columnWidth(column) >= view->header()->sectionSizeHint(column);
        dialog->reject();
    });
    EXPECT_FALSE(open());
    return seen;
}

} // namespace

TEST(WidgetPromptService, FileDialogsOpenAtHomeInTheProgramsLanguageWithWholeColumnsAndFiltersInAnyCase)
{
    TestContext t; // gives the process its system language back at the end
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    QDir(home.path()).mkdir(QStringLiteral("Books"));
    // Sizes that take each form of the word, and larger units.
    const QMap<QString, qint64> sizes = {{"BOOK.XML", 1536}, {"list.xml", 78},         {"notes.txt", 1536},
                                         {"one.xml", 1},     {"two.xml", 22},          {"big.xml", 3 * 1024 * 1024 + 1},
                                         {"none.xml", 0},    {"huge.xml", 5368709120}};
    for (auto size = sizes.begin(); size != sizes.end(); ++size) {
        QFile file(home.filePath(size.key()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size.value()));
    }
    const QDateTime changed(QDate(2026, 12, 15), QTime(10, 30, 55));
    {
        QFile file(home.filePath("BOOK.XML"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
    }
    QDir().mkpath(GetSettingsFolder());
    WriteFile(GetLanguageFilePath(),
              QString::fromUtf8("[Common]\nDefault=Русский\n[Русский]\ntxtFolderType=Папка\n"
                                "FileSizeByte1=байт\nFileSizeByte2=байта\nFileSizeByte3=байт\n"
                                "FileSizeKB=%s КБ\nFileSizeMB=%s МБ\nFileSizeGB=%s ГБ\n"
                                "[English]\ntxtFolderType=Folder\n"
                                "FileSizeByte1=byte\nFileSizeByte2=bytes\nFileSizeByte3=bytes\n"
                                "FileSizeKB=%s KB\nFileSizeMB=%s MB\nFileSizeGB=%s GB\n")
                  .toUtf8());
    WidgetPromptService prompts(QStringLiteral("Varnholt Zelvor"));
    for (const QString& language : {QString::fromUtf8("Русский"), QStringLiteral("English")}) {
        SCOPED_TRACE(language.toStdString());
        TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(language);
        ApplyProgramLanguage(language);
        const bool russian = language != QStringLiteral("English");
        QString fileName;
        const DialogSeen seen = SeeFileDialog([&] {
            return prompts.OpenFileName(QStringLiteral("Open"), QStringLiteral("XML (*.xml);;*.txt"), fileName);
        });
        // Started where the librarian's files are, not in the program's
        // working folder.
        EXPECT_EQ(seen.folder, QDir(home.path()).absolutePath());
        EXPECT_EQ(seen.filters, QStringList({"XML (*.xml)", "*.txt"}));
        EXPECT_EQ(QStringList(seen.rows.keys()),
                  QStringList({"BOOK.XML", "Books", "big.xml", "huge.xml", "list.xml", "none.xml", "one.xml", "two.xml"}));
        EXPECT_EQ(seen.rows.value("Books").value(1), russian ? QString::fromUtf8("Папка") : QStringLiteral("Folder"));
        EXPECT_EQ(seen.rows.value("BOOK.XML").value(2), QLocale().toString(changed, QLocale::ShortFormat));
        // Sizes in the program's words, not Qt's ("78 байты").
        const QMap<QString, QString> shownSizes =
            russian ? QMap<QString, QString>{{"BOOK.XML", "1,5 КБ"}, {"list.xml", "78 байт"}, {"one.xml", "1 байт"},
                                             {"two.xml", "22 байта"}, {"none.xml", "0 байт"}, {"big.xml", "3,0 МБ"},
                                             {"huge.xml", "5,0 ГБ"}}
                    : QMap<QString, QString>{{"BOOK.XML", "1.5 KB"}, {"list.xml", "78 bytes"}, {"one.xml", "1 byte"},
                                             {"two.xml", "22 bytes"}, {"none.xml", "0 bytes"}, {"big.xml", "3.0 MB"},
                                             {"huge.xml", "5.0 GB"}};
        for (auto size = shownSizes.begin(); size != shownSizes.end(); ++size)
            EXPECT_EQ(seen.rows.value(size.key()).value(0), size.value()) << size.key().toStdString();
        EXPECT_TRUE(seen.columnsWhole);

        QString folder;
        const DialogSeen folders =
            SeeFileDialog([&] { return prompts.SelectFolder(QStringLiteral("Folder"), folder); });
        EXPECT_EQ(folders.folder, QDir(home.path()).absolutePath());
        EXPECT_EQ(QStringList(folders.rows.keys()), QStringList({"Books"}));
    }
    qputenv("HOME", oldHome);
    QFile::remove(GetLanguageFilePath());
}
