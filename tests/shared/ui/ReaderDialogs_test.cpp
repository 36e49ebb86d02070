// The reader dialogs, offscreen: the card editor's checks, the reader list
// and its spoken texts, the code dialog's sorting and picking.

#include "common/CatalogueTestUtils.h"
#include "common/ReaderTestUtils.h"
#include "common/TestContext.h"
#include "common/WhenModal.h"

#include "shared/base/Paths.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/ui/SelectUserCodeForm.h"
#include "shared/ui/SelectUserForm.h"
#include "shared/ui/UserEditForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{

// The language file the dialogs read their texts from.
void WriteLanguageFile()
{
    // Creating the settings folder first lets the file open on a fresh machine, and Truncate drops
    // any earlier contents so every test reads exactly these keys. An ASSERT in a void helper
    // returns only from the helper, so the fixture constructor still goes on if the open fails.
    QDir().mkpath(GetSettingsFolder());
    QFile file(GetLanguageFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("[Common]\r\nDefault=Русский\r\n[Русский]\r\n"
                              "UserEditFormCaption=Читатель\r\n"
                              "UserCodeLabel=&Код\r\nSurnameLabel=&Фамилия\r\nNameLabel=&Имя\r\n"
                              "PatronymicLabel=&Отчество\r\nYearOfBirthLabel=&Год рождения\r\n"
                              "PassportDataLabel=&Паспорт\r\n"
                              "txtButtonOK=Готово\r\ntxtButtonCancel=Отказ\r\n"
                              "SelectUserFormCaption=Выбор читателя\r\n"
                              "SelectUserFormColName=Фамилия (код)\r\nSelectUserFormColSurName=Имя\r\n"
                              "SelectUserFormColMidName=Отчество\r\nSelectUserFormColBirth=Год\r\n")
                   .toUtf8());
}

// Each test gets a fresh TestContext and a rewritten language file. The language file supplies
// captions, labels and column headers, while ctx.texts() supplies the refusal messages and the
// spoken texts. Members are built before the constructor body runs, so ctx already exists when the
// file is written.
class ReaderDialogsTest : public ::testing::Test
{
protected:
    ReaderDialogsTest()
    {
        WriteLanguageFile();
        ctx.texts().Set({{"txtNeedReaderCode", "нужен код"},
                         {"txtNeedReaderSurname", "нужна фамилия"},
                         {"txtNeedReaderName", "нужно имя"},
                         {"txtNeedReaderPatronym", "нужно отчество"},
                         {"txtNeedReaderBirthDate", "нужен год"},
                         {"UserListViewAcc", "Список читателей"},
                         {"txtUserAcc", "Читатель"},
                         {"EditFormFields.RequiredFieldLabel", "(обязательно)"}});
    }
    TestContext ctx;
};

// Each row fills one edit and then presses OK, so the message expected at each step is the one for
// the first field still missing. The order of the rows therefore pins the order of the checks:
// code, surname, name, patronymic, year.
TEST_F(ReaderDialogsTest, TheCardEditorRefusesOkUntilTheCardIsCompleteInOrder)
{
    TUserEditForm form(ctx.context);
    form.show();
    struct Step {
        QLineEdit* edit; // filled before the next OK
        QString text;
        const char* message; // shown by this OK; null: the dialog closes
    };
    // The three year rows after "0" show that zero, a non-number ("19a0") and an empty year are
    // all refused with the same message. Only "1950" lets the dialog close.
    const Step steps[] = {
        {nullptr, {}, "нужен код"},
        {form.UserCodeEdit, " ", "нужна фамилия"}, // a blank counts as filled
        {form.SurnameEdit, "O'Neil", "нужно имя"},
        {form.NameEdit, "Шон", "нужно отчество"},
        {form.PatronymicEdit, "-", "нужен год"},
        {form.YearOfBirthEdit, "0", "нужен год"},
        {form.YearOfBirthEdit, "19a0", "нужен год"},
        {form.YearOfBirthEdit, "", "нужен год"},
        {form.YearOfBirthEdit, "1950", nullptr},
    };
    for (const Step& step : steps) {
        if (step.edit)
            step.edit->setText(step.text);
        // Clearing before each click leaves texts() holding only what this one click produced.
        ctx.fake->shown.clear();
        form.bnOK->click();
        if (step.message) {
            // The streamed text names the step that failed.
            EXPECT_EQ(ctx.fake->texts(), QStringList({step.message})) << step.text.toStdString();
            EXPECT_TRUE(form.isVisible());
        } else {
            EXPECT_TRUE(ctx.fake->texts().isEmpty());
            EXPECT_EQ(form.result(), QDialog::Accepted);
            EXPECT_FALSE(form.isVisible());
        }
    }

    // Cancel closes an incomplete card without a word.
    TUserEditForm empty(ctx.context);
    empty.show();
    ctx.fake->shown.clear();
    empty.bnCancel->click();
    EXPECT_EQ(empty.result(), QDialog::Rejected);
    EXPECT_TRUE(ctx.fake->texts().isEmpty());
}

TEST_F(ReaderDialogsTest, TheCardEditorShowsTheLanguageTextsAndNamesItsEditors)
{
    TUserEditForm form(ctx.context);
    EXPECT_EQ(form.windowTitle(), "Читатель");
    // The label keeps its ampersand for the mnemonic, while the accessible name below drops it.
    // For example, "&Код" becomes "Код", prefixed with the required text.
    EXPECT_EQ(form.UserCodeLabel->text(), "&Код");
    // The five fields OK insists on are named as required, as the book
    // card names its required rows; the others by their labels alone.
    EXPECT_EQ(form.UserCodeEdit->AccessibleName(), "(обязательно) Код");
    for (const TAccTntEdit* required : {form.SurnameEdit, form.NameEdit, form.PatronymicEdit, form.YearOfBirthEdit})
        EXPECT_TRUE(required->AccessibleName().startsWith("(обязательно) ")) << required->objectName().toStdString();
    // The home phone is not one of the checked fields, so it carries no prefix.
    EXPECT_FALSE(form.HomePhoneEdit->AccessibleName().startsWith("(обязательно)"));
    // The memo is named from "&Паспорт" without the ampersand and without the required prefix.
    EXPECT_EQ(form.PassportDataMemo->AccessibleName(), "Паспорт");
    EXPECT_EQ(form.bnOK->text(), "Готово");
    // The buddy link is what lets the label's mnemonic move focus to its edit.
    EXPECT_EQ(form.UserCodeLabel->buddy(), form.UserCodeEdit);
    // The tab-order check below compares object names, so each widget must carry its own name.
    EXPECT_EQ(form.findChild<QPushButton*>("bnCancel"), form.bnCancel);
    // Tab order: the eleven edits, the memo, OK, Cancel.
    QStringList order;
    // The loop walks the focus chain from the code edit and keeps only widgets that take Tab
    // focus, which skips the labels. It stops at 14 names; because the chain wraps around, a
    // shorter chain would show up as repeated names rather than a short list.
    for (QWidget* w = form.UserCodeEdit; order.size() < 14; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
    EXPECT_EQ(order,
              QStringList({"UserCodeEdit", "SurnameEdit", "NameEdit", "PatronymicEdit", "YearOfBirthEdit",
                           "HomePhoneEdit", "MobilePhoneEdit", "EducationEdit", "PlaceOfEmploymentOrStudyEdit",
                           "DegreeOfDisabilityEdit", "SocialPositionEdit", "PassportDataMemo", "bnOK", "bnCancel"}));
}

TEST_F(ReaderDialogsTest, TheCardEditorExecutesOnACopyAndWritesBackOnOk)
{
    TUserData data = Reader(QStringLiteral("К1"), QStringLiteral("Иванов"));
    const TUserData before = data;

    // The callback receives the modal widget once Execute opens it, and drives it the way a user
    // would.
    WhenModal([](QWidget* w) {
        auto* form = qobject_cast<TUserEditForm*>(w);
        ASSERT_NE(form, nullptr);
        // The memo shows the passport lines split by "\n". After OK, the text read back from the
        // memo is stored with "\r\n" (see the expected value below).
        EXPECT_EQ(form->PassportDataMemo->toPlainText(), "45 00 123456\nвыдан ОВД");
        form->SurnameEdit->setText("Петров");
        form->bnCancel->click();
    });
    // Cancel returns false and leaves data equal to its old value, even though the surname was
    // edited. This shows the dialog edits a copy and writes back only on OK.
    EXPECT_FALSE(TUserEditForm::Execute(ctx.context, data));
    EXPECT_EQ(data, before);

    WhenModal([](QWidget* w) {
        auto* form = qobject_cast<TUserEditForm*>(w);
        ASSERT_NE(form, nullptr);
        form->SurnameEdit->setText("Петров");
        form->YearOfBirthEdit->setText("1961");
        form->PassportDataMemo->setPlainText("строка 1\nстрока 2");
        form->bnOK->click();
    });
    // Only the three edited fields change, and the memo's "\n" comes back as "\r\n".
    ASSERT_TRUE(TUserEditForm::Execute(ctx.context, data));
    TUserData expected = before;
    expected.Surname = "Петров";
    expected.YearOfBirth = 1961;
    expected.PassportData = "строка 1\r\nстрока 2";
    EXPECT_EQ(data, expected); // ID and GUID untouched
}

TEST_F(ReaderDialogsTest, TheReaderListShowsTheArrayAndSpeaksTheSelectedReader)
{
    TSelectUserForm form(ctx.context);
    EXPECT_EQ(form.windowTitle(), "Выбор читателя");
    const TUserDataArray readers = {Reader("A1", "Иванов"), Reader("B2", "Петров", "Пётр", "Ильич", 1961)};
    // Rows are built from the array in its own order, so row i is readers[i].
    form.SetReaders(readers);

    QStandardItemModel* model = form.UserListView->Items();
    ASSERT_EQ(model->rowCount(), 2);
    // Column 0 joins surname and code as "Surname (Code)", and column 3 holds the year of birth.
    EXPECT_EQ(model->item(1, 0)->text(), "Петров (B2)");
    EXPECT_EQ(model->item(1, 3)->text(), "1961");
    EXPECT_EQ(form.SelectedIndex(), 0);
    EXPECT_EQ(form.UserListView->currentIndex().row(), 0);

    QString text;
    // The list text is the "UserListViewAcc" text followed by a comma, and the same text becomes
    // the view's accessible name.
    form.UserListViewGetListTextToSpeak(form.UserListView, text);
    EXPECT_EQ(text, "Список читателей,");
    EXPECT_EQ(form.UserListView->accessibleName(), "Список читателей,");
    form.UserListViewGetListItemTextToSpeak(form.UserListView, model->index(1, 2), text);
    // The item text speaks the whole row, not just the cell asked for (column 2). It starts with
    // "txtUserAcc", then gives each header with its value, and the header "Фамилия (код)" is split
    // so surname and code are spoken apart: "Фамилия,Петров,код,B2".
    EXPECT_EQ(text, "Читатель,Фамилия,Петров,код,B2,Имя,Пётр,Отчество,Ильич,Год,1961,");
    // What the screen reader gets for the row.
    EXPECT_EQ(form.UserListView->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), text);
    // Once per row: the other cells speak what they show.
    for (int column = 1; column < 4; ++column)
        EXPECT_FALSE(form.UserListView->model()->index(1, column).data(Qt::AccessibleTextRole).isValid()) << column;
    // An invalid index yields just the trailing comma.
    form.UserListViewGetListItemTextToSpeak(form.UserListView, QModelIndex(), text);
    EXPECT_EQ(text, ",");

    // Execute answers the position in the array.
    int index = -1;
    WhenModal([](QWidget* w) {
        auto* list = qobject_cast<TSelectUserForm*>(w);
        ASSERT_NE(list, nullptr);
        list->UserListView->setCurrentIndex(list->UserListView->model()->index(1, 2));
        list->OKButton->click();
    });
    ASSERT_TRUE(TSelectUserForm::Execute(ctx.context, readers, index));
    EXPECT_EQ(index, 1);

    // An empty array: nothing selected, OK gives -1.
    WhenModal([](QWidget* w) { qobject_cast<TSelectUserForm*>(w)->OKButton->click(); });
    ASSERT_TRUE(TSelectUserForm::Execute(ctx.context, {}, index));
    EXPECT_EQ(index, -1);
}

// Each entry is read through DisplayRole, so the check sees exactly the text the combo box shows
// for that item.
QStringList Entries(const QComboBox* combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemData(i, Qt::DisplayRole).toString();
    return entries;
}

TEST_F(ReaderDialogsTest, TheCodeDialogSortsItsEntriesAndGivesABareCode)
{
    // The code "2б" and the lowercase surname "андреев" are chosen to expose how each sort
    // compares.
    const TUserDataArray readers = {Reader("9", "Борисов", "Борис", "Б"), Reader("10", "Яковлев", "Яков", "Я"),
                                    Reader("2б", "андреев", "Андрей", "А")};
    TSelectUserCodeForm form;
    form.SetReaders(readers);
    // Sorting by name ignores case, so "андреев" comes before "Борисов". Each entry reads as name,
    // then " - ", then code.
    EXPECT_EQ(Entries(form.cmbUsers),
              QStringList({"андреев Андрей А - 2б", "Борисов Борис Б - 9", "Яковлев Яков Я - 10"}));

    form.cmbUsers->setEditText("набрано");
    form.chbSortOnCode->click();
    // Sorting by code compares text, not numbers, so "10" < "2б" < "9". The entry now starts with
    // the code.
    EXPECT_EQ(Entries(form.cmbUsers),
              QStringList({"10 - Яковлев Яков Я", "2б - андреев Андрей А", "9 - Борисов Борис Б"}));
    EXPECT_EQ(form.cmbUsers->currentText(), ""); // rebuilt: the typed text is gone

    // The third entry of the sorted list is the first reader of the array.
    form.cmbUsers->setCurrentIndex(2);
    // setCurrentIndex alone does not emit activated, so the test emits it to act as a user's pick.
    Q_EMIT form.cmbUsers->activated(2);
    // The pick puts the code in at once, never the whole entry first.
    EXPECT_EQ(form.cmbUsers->currentText(), "9");
    // The form's timer is still running after the pick, so the test waits up to two seconds for it
    // to stop before reading Code().
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Timer->isActive(); }, 2000));
    EXPECT_EQ(form.Code(), "9");
}

TEST_F(ReaderDialogsTest, TheCodeDialogReturnsWhatWasTypedOnOkOnly)
{
    const TUserDataArray readers = {Reader("A1", "Иванов")};
    // The starting value must be replaced on OK and kept on Cancel.
    QString code = "прежний";
    WhenModal([](QWidget* w) {
        auto* form = qobject_cast<TSelectUserCodeForm*>(w);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Код читателя");
        EXPECT_EQ(form->lblSelectUser->text(), "Введите код:");
        form->cmbUsers->setEditText("чт'-7");
        // TntButton1 acts as OK here: Execute returns true and hands back the typed text
        // unchanged, apostrophe included.
        form->TntButton1->click();
    });
    ASSERT_TRUE(TSelectUserCodeForm::Execute("Код читателя", "Введите код:", code, readers));
    EXPECT_EQ(code, "чт'-7");

    // Enter in the combo box is OK (the default button).
    WhenModal([](QWidget* w) {
        auto* form = qobject_cast<TSelectUserCodeForm*>(w);
        form->cmbUsers->setFocus();
        QTest::keyClicks(form->cmbUsers->lineEdit(), "A1");
        // Return in the combo's line edit triggers the dialog's default button.
        QTest::keyClick(form->cmbUsers->lineEdit(), Qt::Key_Return);
    });
    ASSERT_TRUE(TSelectUserCodeForm::Execute("Код читателя", "Введите код:", code, readers));
    EXPECT_EQ(code, "A1");

    WhenModal([](QWidget* w) {
        auto* form = qobject_cast<TSelectUserCodeForm*>(w);
        form->cmbUsers->setEditText("другой");
        // TntButton2 acts as Cancel: Execute returns false and code keeps "A1" from the previous
        // run.
        form->TntButton2->click();
    });
    EXPECT_FALSE(TSelectUserCodeForm::Execute("Код читателя", "Введите код:", code, readers));
    EXPECT_EQ(code, "A1");
}

} // namespace
