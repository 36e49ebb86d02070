// The book card editor, offscreen, over real catalogues: which rows it
// builds, what its list combos offer, when OK may close it, and what reaches
// the catalogue afterwards.

#include "common/AskEveryQuestion.h"
#include "common/CatalogueTestUtils.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WhenModal.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/db/FieldCaptions.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/LibraryEditForm.h"
#include "shared/ui/MemoEdit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Builds the QString from explicit UTF-8 bytes, so the Cyrillic author names in the data compare
// exactly with what the combos show.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A well-formed braced GUID. A book stored with it needs no GUID repair when its card opens, so
// the record stays unmodified until an editor changes it.
const QString SomeGuid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// Runs Action on the memo editor once it shows.
void WhenMemoEditor(std::function<void(TfrmMemoEdit*)> action)
{
    // The second lambda accepts only TfrmMemoEdit widgets. The static_cast in the first lambda
    // relies on the widget having passed that check.
    WhenModal([action](QWidget* w) { action(static_cast<TfrmMemoEdit*>(w)); },
              [](QWidget* w) { return qobject_cast<TfrmMemoEdit*>(w) != nullptr; });
}

// Sets up two storages, A and B, an extra column, a language file of captions and the form's
// message texts. Every test opens its card over these real catalogues.
class LibraryEditFormTest : public ::testing::Test
{
protected:
    LibraryEditFormTest()
    {
        // Add returns a path prefix, which is then joined with file names such as "books.mdb".
        a = storages.Add("A");
        b = storages.Add("B");
        // A column added to the catalogue later gets its row like the others.
        Database(a + "books.mdb").Execute("ALTER TABLE BOOKS ADD COLUMN Returned DATETIME");
        // Publisher and Udk get no caption here, so they get no row. AddDate and GUID do get
        // captions, yet the row test expects neither of them to have an editor.
        WriteLanguageFile("books.mdb.BOOKS.ID=Number\n"
                          "books.mdb.BOOKS.Title=Title\n"
                          "books.mdb.BOOKS.Author=Author\n"
                          "books.mdb.BOOKS.Subject=Subject\n"
                          "books.mdb.BOOKS.Annotation=Annotation\n"
                          "books.mdb.BOOKS.Total_size_KB=Size\n"
                          "books.mdb.BOOKS.GUID=GUID\n"
                          "books.mdb.BOOKS.AddDate=Added\n"
                          "books.mdb.BOOKS.Returned=Returned\n"
                          "LibraryEditForm.bnCancel.Caption=Cancel\n");
        // Captions for some columns only: the others get no row. GUID has one
        // and is hidden all the same.
        LoadFieldCaptions(a + "books.mdb", a + "none/users.mdb", a + "none/statistics.mdb", a + "none/import.mdb",
                          GetLanguageFilePath());
        // RequiredFieldLabel is the prefix on required captions ("(required) Title").
        // FillAllFieldsText is what OK shows when a required field is empty. SizeKbAccText is what
        // the size editor speaks instead of its caption.
        ctx.texts().Set({{"EditFormFields.RequiredFieldLabel", "(required)"},
                         {"FillAllFieldsText", "Fill all"},
                         {"GUIDInvalid", "Bad GUID"},
                         {"SizeKbAccText", "Size in KB"},
                         {"DurationSecAccText", "Seconds"}});
    }

    // Adds a book to storage A and returns its ID.
    qint64 Book(const QVariantMap& fields) { return TestStorages::Book(a, fields); }

    // The names of the editors in Tab order, from the first one to bnCancel.
    static QStringList TabChain(QWidget* first)
    {
        QStringList names;
        // The walk starts at first and follows nextInFocusChain until it comes back to first. The
        // cap of 40 names ends the loop even if the chain never returns to its start.
        QWidget* w = first;
        do {
            // An editable combo passes its focus to its line edit.
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                names << (qobject_cast<QComboBox*>(w->parentWidget()) ? w->parentWidget() : w)->objectName();
            // Widgets that are hidden, take no Tab focus or pass focus to a proxy are stepped over
            // without a name.
            w = w->nextInFocusChain();
        } while (w != first && names.size() < 40);
        return names;
    }

    TestStorages storages;
    QString a, b;
    TestContext ctx;
};

} // namespace

TEST_F(LibraryEditFormTest, RowsForCaptionedColumnsOnlyInColumnOrderAndTabOrder)
{
    // Publisher is given a value, but its column has no caption, so it must still get no row.
    const qint64 id = Book({{"Title", "T"}, {"Author", "X"}, {"Publisher", "P"}, {"GUID", SomeGuid}});
    BookEditRecord record = OpenBookForEdit(int(id), a);
    TLibraryEditForm form(ctx.context, record);
    form.Storages = storages.List;
    form.show();

    // Label texts carry two leading spaces, and required columns also carry the "(required)"
    // prefix.
    QStringList rows;
    for (QLabel* label : form.pnFieldsBackGround->findChildren<QLabel*>())
        rows << label->text();
    // BOOKS: ID, AddDate, Title, Author, Subject, ..., Annotation, ..., Total_size_KB, ..., GUID, ...,
    // and the column added later.
    EXPECT_EQ(rows, QStringList({"  Number", "  (required) Title", "  (required) Author", "  Subject", "  Annotation",
                                 "  Size", "  Returned"}));
    // AddDate and GUID are captioned but hidden, and Publisher and Udk have no caption. No editor
    // of any of these four appears among the values.
    for (const char* none : {"AddDate", "GUID", "Publisher", "Udk"})
        EXPECT_EQ(form.pnValuesBackGround->findChild<QWidget*>(none), nullptr) << none;

    auto* title = form.findChild<TAccTntDBEdit*>("Title");
    auto* author = form.findChild<TAccTntDBComboBox*>("Author");
    ASSERT_TRUE(title && author);
    EXPECT_EQ(form.findChild<QLabel*>("lblTitle")->buddy(), title);
    EXPECT_EQ(title->text(), "T");
    EXPECT_EQ(author->currentText(), "X");
    // Only Title and Author are required, which matches the two prefixed labels above.
    EXPECT_EQ(form.RequiredEditors().size(), 2);
    EXPECT_TRUE(form.findChild<TAccTntDBEdit*>("ID")->isReadOnly());

    // Speech: the caption, the size's own text for the size column.
    QString spoken;
    // The spoken text is the label's caption, including the required prefix.
    form.DBEdit14GetListTextToSpeak(title, spoken);
    EXPECT_EQ(spoken, "(required) Title");
    // The size column speaks SizeKbAccText ("Size in KB") rather than its caption "Size".
    form.DBEdit14GetListTextToSpeak(form.findChild<TAccTntDBEdit*>("Total_size_KB"), spoken);
    EXPECT_EQ(spoken, "Size in KB");
    EXPECT_EQ(form.bnCancel->text(), "Cancel"); // the form's language keys
    // A number column takes no letters.
    auto* size = form.findChild<TAccTntDBEdit*>("Total_size_KB");
    // The letter is refused. "1x2" becomes "12", and the record already holds "12" before OK is
    // pressed.
    QTest::keyClicks(size, "1x2");
    EXPECT_EQ(size->text(), "12");
    EXPECT_EQ(record.Text("Total_size_KB"), "12");

    // Each column's editor follows the one before it in column order. Annotation is followed by
    // its memo button, and the Returned date picker by its time editor. The chain ends at bnOK,
    // then bnCancel.
    EXPECT_EQ(TabChain(form.findChild<QWidget*>("ID")),
              QStringList({"ID", "Title", "Author", "Subject", "Annotation", "AnnotationMemo", "Total_size_KB",
                           "Returned", "ReturnedTime", "bnOK", "bnCancel"}));
    // Closes without accepting, so the record is left as it is.
    form.reject();
}

TEST_F(LibraryEditFormTest, ListCombosOfferEveryStoragesValuesOnce)
{
    // Storage A's authors come first in row order. Below, storage B repeats one of them in lower
    // case and adds a new one.
    const qint64 id = Book({{"Title", "T"}, {"Author", U("Иванов")}, {"Subject", "Poems"}, {"GUID", SomeGuid}});
    Book({{"Title", "T2"}, {"Author", U("Петров")}, {"Subject", "poems"}});
    // Storage B also gives a Subject of "Novels", and then an empty Subject.
    TestStorages::Book(b, {{"Title", "T3"}, {"Author", U("иванов")}, {"Subject", "Novels"}});
    TestStorages::Book(b, {{"Title", "T4"}, {"Author", U("Абрамов")}, {"Subject", ""}});
    // This storage is added with false. Its author "Zed" must not reach the Author list.
    const QString off = storages.Add("Off", false);
    TestStorages::Book(off, {{"Title", "T5"}, {"Author", "Zed"}});

    BookEditRecord record = OpenBookForEdit(int(id), a);
    TLibraryEditForm form(ctx.context, record);
    form.Storages = storages.List;
    form.show();
    // A missing combo gives an empty list rather than a crash.
    auto items = [&](const char* name) {
        QStringList texts;
        auto* combo = form.findChild<TAccTntDBComboBox*>(name);
        for (int i = 0; combo && i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    };
    // Values are deduplicated without regard to case and keep first-seen order. The lower-case
    // duplicate from B is dropped, and the list is not sorted.
    EXPECT_EQ(items("Author"), QStringList({U("Иванов"), U("Петров"), U("Абрамов")}));
    // From "Poems", "poems", "Novels" and "" the list keeps "Poems" (first seen) and "Novels". The
    // empty subject is not offered.
    EXPECT_EQ(items("Subject"), QStringList({"Poems", "Novels"}));
    // The combos show the row's own value; showing them changed nothing.
    EXPECT_EQ(form.findChild<TAccTntDBComboBox*>("Author")->currentText(), U("Иванов"));
    // Filling the combos' lists must not count as an edit of the record.
    EXPECT_FALSE(record.IsModified());
    // A card with a list column can be confirmed at once, as it always could.
    EXPECT_TRUE(form.bnOK->isEnabled());
    form.reject();
}

TEST_F(LibraryEditFormTest, OkStaysDisabledUntilAnEditorChangesOrTheMemoEditorConfirms)
{
    // A row without list columns, such as a row the import program fills in.
    const QList<ColumnInfo> all = Database(a + "books.mdb").Columns("BOOKS");
    // The record takes only Title, Annotation and GUID, in that order. Annotation is null and the
    // GUID is valid, so opening the card changes nothing.
    QList<ColumnInfo> columns;
    for (const char* name : {"Title", "Annotation", "GUID"})
        columns << *FindColumnInfo(all, name);
    BookEditRecord record(columns, {QStringLiteral("T"), QVariant(), SomeGuid});
    TLibraryEditForm form(ctx.context, record);
    form.Storages = storages.List;
    form.show();
    // With no list column and no edit yet, OK starts disabled.
    ASSERT_FALSE(form.bnOK->isEnabled());

    auto* memoButton = form.findChild<TAccTntBitBtn*>("AnnotationMemo");
    ASSERT_TRUE(memoButton);
    // Text typed in the memo editor and then cancelled must neither enable OK nor reach the
    // record.
    WhenMemoEditor([](TfrmMemoEdit* memo) {
        memo->dbmText->setPlainText("typed, then cancelled");
        memo->bnCancel->click();
    });
    memoButton->click();
    EXPECT_FALSE(form.bnOK->isEnabled());
    EXPECT_FALSE(record.IsModified());

    // The memo editor's title is the column caption. Its text field's accessible name is that
    // caption with trailing spaces.
    WhenMemoEditor([](TfrmMemoEdit* memo) {
        EXPECT_EQ(memo->windowTitle(), "Annotation");
        EXPECT_EQ(memo->dbmText->AccessibleName(), "Annotation         ");
        memo->dbmText->setPlainText("line 1\nline 2");
        memo->bnOK->click();
    });
    memoButton->click();
    EXPECT_TRUE(form.bnOK->isEnabled());
    // Confirming the memo editor writes its text to the record and enables OK.
    EXPECT_EQ(record.Text("Annotation"), "line 1\nline 2");

    // A typed character enables OK just as well.
    TLibraryEditForm second(ctx.context, record);
    second.show();
    ASSERT_FALSE(second.bnOK->isEnabled());
    QTest::keyClick(second.findChild<TAccTntDBEdit*>("Title"), Qt::Key_X);
    EXPECT_TRUE(second.bnOK->isEnabled());
    second.reject();

    // An annotation stored with CR LF keeps CR LF after the memo editor.
    BookEditRecord crlf(columns, {QStringLiteral("T"), QStringLiteral("a\r\nb"), SomeGuid});
    TLibraryEditForm third(ctx.context, crlf);
    third.show();
    WhenMemoEditor([](TfrmMemoEdit* memo) {
        EXPECT_EQ(memo->dbmText->toPlainText(), "a\nb");
        memo->dbmText->setPlainText("a\nc");
        memo->bnOK->click();
    });
    third.findChild<TAccTntBitBtn*>("AnnotationMemo")->click();
    EXPECT_EQ(crlf.Text("Annotation"), "a\r\nc");
    EXPECT_EQ(third.findChild<TAccTntDBEdit*>("Annotation")->text(), "a\r\nc");
}

TEST_F(LibraryEditFormTest, OkWritesOnlyChangedColumnsAndNothingIsHeldWhileShown)
{
    const qint64 id = Book({{"Title", "T"}, {"Author", "X"}, {"Subject", "S"}, {"GUID", SomeGuid}});
    BookEditRecord record = OpenBookForEdit(int(id), a);
    TLibraryEditForm form(ctx.context, record);
    form.Storages = storages.List;
    form.show();

    // Another workstation writes the same row while the card is open: no
    // transaction of the card stands in its way.
    {
        // A second connection changes Subject and Annotation and commits while the card is open.
        // The commit can only go through if the card holds no transaction or lock on the row.
        Database other(a + "books.mdb");
        Transaction t(other);
        other.Execute("UPDATE BOOKS SET Subject = ?, Annotation = ? WHERE ID = ?", {"Other", "Theirs", id});
        t.Commit();
    }

    auto* title = form.findChild<TAccTntDBEdit*>("Title");
    title->selectAll();
    QTest::keyClick(title, Qt::Key_Backspace);
    // With Title emptied, OK shows only "Fill all" and the card stays open.
    form.bnOKClick(); // a required field is empty
    EXPECT_EQ(ctx.fake->texts(), QStringList({"Fill all"}));
    EXPECT_TRUE(form.isVisible());
    // Clears the recorded messages, so the next check sees only what the second OK shows.
    ctx.fake->shown.clear();

    QTest::keyClicks(title, "New");
    // The subject editor was touched and put back: no change.
    auto* subject = form.findChild<TAccTntDBComboBox*>("Subject");
    // Setting the subject to S2 and back to S leaves it equal to its value on opening, so it is no
    // change.
    subject->setEditText("S2");
    subject->setEditText("S");
    form.bnOKClick();
    EXPECT_TRUE(ctx.fake->texts().isEmpty());
    ASSERT_EQ(form.result(), QDialog::Accepted);

    // Only Title is recorded as changed. Subject, although touched, is not.
    ASSERT_EQ(record.Changes().Items().size(), 1);
    // Posting writes only the changed column. The other connection's Subject "Other" and
    // Annotation "Theirs" therefore survive, and Author stays "X".
    PostBookEdit(record);
    const TBookData book = ReadBookDataByID(int(id), a, storages.List);
    EXPECT_EQ(book.Title, "New");
    EXPECT_EQ(book.Subject, "Other");
    EXPECT_EQ(book.Annotation, "Theirs");
    EXPECT_EQ(book.Author, "X");
}

TEST_F(LibraryEditFormTest, DateAndTimePickersEachChangeTheirPartOfTheColumn)
{
    // The stored value is 6 May 2024 at 14:30, in the catalogue's TDateTime form.
    const TDateTime returned = QDateTimeToDateTime(QDateTime(QDate(2024, 5, 6), QTime(14, 30)));
    const qint64 id = Book({{"Title", "T"}, {"Author", "X"}, {"GUID", SomeGuid}, {"Returned", returned}});
    BookEditRecord record = OpenBookForEdit(int(id), a);
    TLibraryEditForm form(ctx.context, record);
    form.Storages = storages.List;
    form.show();
    // The date picker carries the column's name. The time editor carries the name with "Time"
    // appended.
    auto* date = form.findChild<TAccDateTimePicker*>("Returned");
    auto* time = form.findChild<QTimeEdit*>("ReturnedTime");
    ASSERT_TRUE(date && time);
    EXPECT_EQ(date->date(), QDate(2024, 5, 6));
    EXPECT_EQ(time->time(), QTime(14, 30));
    EXPECT_FALSE(record.IsModified());

    // Changing the date keeps the time, giving 1 June 2024 at 14:30 in the record at once.
    date->setDate(QDate(2024, 6, 1));
    EXPECT_EQ(DateTimeToQDateTime(record.Value("Returned").toDouble()), QDateTime(QDate(2024, 6, 1), QTime(14, 30)));
    // Changing the time keeps the new date, giving 1 June 2024 at 9:15.
    time->setTime(QTime(9, 15));
    EXPECT_EQ(DateTimeToQDateTime(record.Value("Returned").toDouble()), QDateTime(QDate(2024, 6, 1), QTime(9, 15)));
    EXPECT_TRUE(form.bnOK->isEnabled());
    form.bnOKClick();
    ASSERT_EQ(form.result(), QDialog::Accepted);
    PostBookEdit(record);
    // The value is read back from the catalogue after posting, not from the record.
    EXPECT_EQ(DateTimeToQDateTime(OpenBookForEdit(int(id), a).Value("Returned").toDouble()),
              QDateTime(QDate(2024, 6, 1), QTime(9, 15)));
}

TEST_F(LibraryEditFormTest, AMalformedGuidIsRepairedAtOnceAndCancelDiscardsItWithTheEdits)
{
    // Runs once with a null GUID and once with one that is not a valid GUID.
    for (const QVariant& guid : {QVariant(), QVariant(QStringLiteral("{broken}"))}) {
        const qint64 id = Book({{"Title", "T"}, {"Author", "X"}, {"GUID", guid}});
        BookEditRecord record = OpenBookForEdit(int(id), a);
        TLibraryEditForm form(ctx.context, record);
        form.Storages = storages.List;
        form.show();
        // Showing the card replaces the bad GUID with a valid one, and DBEdit16 shows that value.
        EXPECT_TRUE(IsValidGuid(record.Text("GUID")));
        EXPECT_EQ(form.DBEdit16->text(), record.Text("GUID"));
        QTest::keyClicks(form.findChild<TAccTntDBEdit*>("Title"), "more");
        // Cancel undoes both the repair and the typed text. For the null case, Text("GUID") must
        // equal the empty string that a null QVariant's toString gives.
        form.bnCancel->click();
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_FALSE(record.IsModified());
        EXPECT_EQ(record.Text("GUID"), guid.toString());
        EXPECT_EQ(record.Text("Title"), "T");
    }
}

TEST_F(LibraryEditFormTest, AnUnreadableStorageKeepsTheCardClosedAndTheRecordAsRead)
{
    const qint64 id = Book({{"Title", "T"}, {"Author", "X"}});
    // Adds a storage that cannot be read. Opening the card must fail on it.
    storages.AddMissing("Gone");
    BookEditRecord record = OpenBookForEdit(int(id), a);
    TLibraryEditForm form(ctx.context, record);
    form.Storages = storages.List;
    // exec propagates the DatabaseError instead of showing the card.
    EXPECT_THROW(form.exec(), DatabaseError);
    EXPECT_FALSE(form.isVisible());
    // This book has no GUID, so the card would repair it. Even that change must not remain in the
    // record.
    EXPECT_FALSE(record.IsModified()); // the GUID repair taken back too
}

TEST_F(LibraryEditFormTest, ACardKeptAfterItClosedAnswersTheScreenReaderWithoutItsRecord)
{
    // The card stays, hidden, once it closed, for the screen reader's
    // questions about what it heard last in it; the record is gone by then.
    const qint64 id = Book({{"Title", "T"}, {"Author", "X"}, {"Total_size_KB", 5}, {"GUID", SomeGuid}});
    // QPointer becomes null if the card is deleted. The check below proves that Run leaves the
    // card alive after it closes.
    QPointer<TLibraryEditForm> card;
    // Holds each editor's object name and its accessible name as read while the card was open.
    QMap<QString, QString> names; // editor -> its spoken name while open
    {
        // The record lives only in this block. It is destroyed before the screen reader questions
        // that follow.
        BookEditRecord record = OpenBookForEdit(int(id), a);
        // Records the accessible name of every named editor that has a FieldIndex property, then
        // closes the card, which makes Run return Rejected.
        WhenModal([&](QWidget* w) {
            card = qobject_cast<TLibraryEditForm*>(w);
            for (QWidget* editor : w->findChildren<QWidget*>())
                if (editor->property("FieldIndex").isValid() && !editor->objectName().isEmpty())
                    names[editor->objectName()] =
                        QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Name);
            w->close();
        });
        EXPECT_EQ(TLibraryEditForm::Run(ctx.context, record, nullptr), QDialog::Rejected);
    }
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(names.contains("Title") && names.contains("Total_size_KB") && names.contains("AnnotationMemo"))
        << names.keys().join(u' ').toStdString();

    const QStringList heard = AskEveryQuestion(card.data());
    // Each editor must still report the same accessible name now that its record is gone.
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        QWidget* editor = card->findChild<QWidget*>(it.key());
        ASSERT_TRUE(editor) << it.key().toStdString();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Name), it.value())
            << it.key().toStdString();
    }
    // The size column's own spoken text must be among the answers.
    EXPECT_TRUE(heard.join(u'\n').contains("Size in KB")) << heard.join(u'\n').toStdString();

    // What a screen reader may do with it edits no record: text put into its
    // fields, its buttons pressed.
    for (QAccessibleInterface* iface : {QAccessible::queryAccessibleInterface(card->findChild<QWidget*>("Title")),
                                        QAccessible::queryAccessibleInterface(card->findChild<QWidget*>("Author"))})
        if (QAccessibleEditableTextInterface* text = iface->editableTextInterface())
            text->insertText(0, "typed");
    // Changing the text and pressing the buttons below must show no message, and the record they
    // would act on no longer exists.
    card->findChild<TAccTntDBComboBox*>("Author")->setEditText("Other");
    // Presses every button of the card except AnnotationMemo.
    for (QAbstractButton* button : card->findChildren<QAbstractButton*>())
        if (button != card->findChild<TAccTntBitBtn*>("AnnotationMemo"))
            button->click();
    EXPECT_EQ(ctx.fake->texts(), QStringList());
    // The card outlived Run, so it has to be deleted here.
    delete card;
}
