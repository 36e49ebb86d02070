// Screen-reader answers of the accessible controls and the duration words,
// asked the way the AT-SPI bridge asks: through QAccessible interfaces.

#include "common/AskEveryQuestion.h"

#include "shared/ini/IniFilesW.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/ui/AccessibleControls.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

// Records the accessibility events our controls cause. (Qt delivers events
// only while a platform bridge is active, which the offscreen platform never
// is; the answers to queries are the same.)
struct EventSpy {
    // One recorded event: the object that sent it, its type, its child index, and the new value as
    // text for ValueChanged events only.
    struct Event {
        QObject* object;
        QAccessible::Event type;
        int child;
        QString value;
    };
    // Static so the plain function handler can reach it. It is shared by every test, so
    // constructing a spy clears it.
    static inline std::vector<Event> events;
    // Static because WatchAccessibleEvents takes it as a plain function, in SetUp.
    static void handler(const QAccessibleEvent& e)
    {
        QString value;
        // Only a ValueChanged event carries a value; every other type is stored with an empty one.
        if (e.type() == QAccessible::ValueChanged)
            value = static_cast<const QAccessibleValueChangeEvent&>(e).value().toString();
        events.push_back({e.object(), e.type(), e.child(), value});
    }
    // Each fixture builds a new spy, so events left by an earlier test never count.
    EventSpy() { events.clear(); }
    void clear() { events.clear(); }
    // The event types one object sent, in the order they came, so a test can check that
    // NameChanged arrived before ValueChanged.
    std::vector<QAccessible::Event> typesFor(QObject* object) const
    {
        std::vector<QAccessible::Event> types;
        for (const Event& e : events)
            if (e.object == object)
                types.push_back(e.type);
        return types;
    }
    // Each bool adds 0 or 1, so the result is the number of matching events.
    int count(QObject* object, QAccessible::Event type) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.object == object && e.type == type;
        return n;
    }
};

// Each test gets a new top-level window with the spy's handler installed and a vertical layout.
// Every control the test adds lives in that window.
class AccessibleControls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new QWidget;
        // Hands the spy's handler to the window, so events from this window's controls reach
        // EventSpy::events.
        WatchAccessibleEvents(window, &EventSpy::handler);
        layout = new QVBoxLayout(window);
    }
    // Deleting the window also deletes every control add() parented to it.
    void TearDown() override { delete window; }
    // Creates T with the window as its parent, so TearDown frees it, and puts it in the layout so
    // it has a place when the window is shown.
    template <class T> T* add()
    {
        T* w = new T(window);
        layout->addWidget(w);
        return w;
    }
    // Focus only moves within an active window. A failed wait here ends this helper, not the
    // calling test, though gtest still records the failure.
    void showAndActivate()
    {
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // Constructed with the fixture, before SetUp, so the event list starts empty for every test.
    EventSpy spy;
    QWidget* window = nullptr;
    QVBoxLayout* layout = nullptr;
};

} // namespace

// Russian forms: the form-1 word for counts ending in 1 but not 11, the form-2 word for endings 2
// to 4 but not 12 to 14, and the form-3 word otherwise. So 21 and 1001 take "час", 22 takes
// "часа", and 0, 11, 111 and 112 take "часов".
TEST(DurationWords, FollowThePluralRulesOfTheLanguage)
{
    LocalizedTexts texts;
    // The keys ending in 1, 2 and 3 hold the three forms of each word.
    texts.Set({{"Hour1AccText", "час"},
               {"Hour2AccText", "часа"},
               {"Hour3AccText", "часов"},
               {"Minute1AccText", "минута"},
               {"Minute2AccText", "минуты"},
               {"Minute3AccText", "минут"},
               {"Second1AccText", "секунда"},
               {"Second2AccText", "секунды"},
               {"Second3AccText", "секунд"}});
    const struct {
        qint64 n;
        const char* text;
    } russian[] = {{0, "0 часов"},     {1, "1 час"},       {3, "3 часа"},      {5, "5 часов"},   {11, "11 часов"},
                   {12, "12 часов"},   {15, "15 часов"},   {20, "20 часов"},   {21, "21 час"},   {22, "22 часа"},
                   {111, "111 часов"}, {112, "112 часов"}, {114, "114 часов"}, {121, "121 час"}, {1001, "1001 час"}};
    for (const auto& c : russian)
        EXPECT_EQ(HoursAccText(texts, c.n), QString::fromUtf8(c.text)) << c.n;
    EXPECT_EQ(MinutesAccText(texts, 13), QString::fromUtf8("13 минут"));
    EXPECT_EQ(SecondsAccText(texts, 24), QString::fromUtf8("24 секунды"));
    // 3725 seconds is 1 hour (3600), 2 minutes (120) and 5 seconds. The three parts are joined by
    // commas with no spaces.
    EXPECT_EQ(DurationWords(texts, 3725), QString::fromUtf8("1 час,2 минуты,5 секунд"));
    // A negative duration is spoken as zero in all three parts.
    EXPECT_EQ(DurationWords(texts, -4), QString::fromUtf8("0 часов,0 минут,0 секунд"));

    // English has one plural: the words come from the language file, and 21
    // and 111 take the plural, never a Russian word.
    texts.Set({{"Hour1AccText", "hour"},
               {"Hour2AccText", "hours"},
               {"Hour3AccText", "hours"},
               {"Minute1AccText", "minute"},
               {"Minute2AccText", "minutes"},
               {"Minute3AccText", "minutes"},
               {"Second1AccText", "second"},
               {"Second2AccText", "seconds"},
               {"Second3AccText", "seconds"}});
    // The same functions with the English block. Keys 2 and 3 hold the same word here.
    EXPECT_EQ(HoursAccText(texts, 1), QString("1 hour"));
    EXPECT_EQ(HoursAccText(texts, 12), QString("12 hours"));
    // 21 takes "hours", whereas under the Russian rule above 21 takes the form-1 word.
    EXPECT_EQ(HoursAccText(texts, 21), QString("21 hours"));
    EXPECT_EQ(HoursAccText(texts, 111), QString("111 hours"));
    // 61 seconds is 0 hours, 1 minute and 1 second. Zero takes the plural, and one takes the
    // singular.
    EXPECT_EQ(DurationWords(texts, 61), QString("0 hours,1 minute,1 second"));
}

// An edit's accessible name comes from SetAccessibleName, unless the OnGetListTextToSpeak handler
// gives a non-empty text, which then takes its place.
TEST_F(AccessibleControls, EditSpeaksHandlerThenNameAndItsText)
{
    auto* edit = add<TAccTntEdit>();
    edit->setText("Толстой");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Value), QString::fromUtf8("Толстой"));

    edit->SetAccessibleName("Author");
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Author"));
    QString spoken = "Search text";
    // The handler captures spoken by reference, so clearing the string later changes what the
    // handler gives without setting a new handler.
    edit->OnGetListTextToSpeak = [&](QObject* sender, QString& text) {
        EXPECT_EQ(sender, edit);
        text = spoken;
    };
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Search text"));
    spoken.clear(); // a handler that gives nothing lets the name speak
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Author"));

    // Screen readers read and edit through the text interface.
    QAccessibleTextInterface* textIface = iface->textInterface();
    ASSERT_NE(textIface, nullptr);
    // Seven Cyrillic letters are seven UTF-16 characters, one each.
    EXPECT_EQ(textIface->characterCount(), 7);
    EXPECT_EQ(textIface->text(0, 3), QString::fromUtf8("Тол"));
    // Selection number 0 is set from offset 1 to offset 3.
    textIface->setSelection(0, 1, 3);
    int start = -1, end = -1;
    textIface->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(1, 3));
    // Replaces all seven characters through the editable text interface; the edit's own text
    // follows.
    iface->editableTextInterface()->replaceText(0, 7, "Чехов");
    EXPECT_EQ(edit->text(), QString::fromUtf8("Чехов"));
    // While the edit is read-only, an insert through the interface leaves the text as it was.
    edit->setReadOnly(true);
    iface->editableTextInterface()->insertText(0, "x");
    EXPECT_EQ(edit->text(), QString::fromUtf8("Чехов"));
    EXPECT_TRUE(iface->state().readOnly);
}

// Focused state follows real focus between two edits. Typing afterwards sends value changes but
// neither Focus nor NameChanged events.
TEST_F(AccessibleControls, FocusIsReportedAsItIsAndTypingSendsNoFocusEvent)
{
    auto* first = add<TAccTntEdit>();
    auto* second = add<TAccTntEdit>();
    second->OnGetListTextToSpeak = [](QObject*, QString& text) { text = "Title"; };
    showAndActivate();
    first->setFocus();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(first);
    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(second);
    EXPECT_TRUE(a->state().focused);
    EXPECT_FALSE(b->state().focused);
    // The second edit reports that it can take focus while it does not have it.
    EXPECT_TRUE(b->state().focusable);

    second->setFocus();
    EXPECT_TRUE(b->state().focused);
    EXPECT_FALSE(a->state().focused);

    spy.clear();
    // Three characters typed one at a time, each a separate edit of the text.
    QTest::keyClicks(second, "abc");
    EXPECT_EQ(second->text(), QString("abc"));
    EXPECT_EQ(spy.count(second, QAccessible::Focus), 0);
    EXPECT_EQ(spy.count(second, QAccessible::NameChanged), 0);
    // One ValueChanged per typed character; the last one carries the whole text.
    EXPECT_EQ(spy.count(second, QAccessible::ValueChanged), 3);
    EXPECT_EQ(EventSpy::events.back().value, QString("abc"));

    // A name that changes is announced once, before the value.
    spy.clear();
    // The handler now gives a different text. The next keystroke must announce the changed name
    // once, ahead of that keystroke's value change.
    second->OnGetListTextToSpeak = [](QObject*, QString& text) { text = "Subtitle"; };
    QTest::keyClick(second, 'd');
    const auto types = spy.typesFor(second);
    const auto name = std::find(types.begin(), types.end(), QAccessible::NameChanged);
    const auto value = std::find(types.begin(), types.end(), QAccessible::ValueChanged);
    ASSERT_NE(name, types.end());
    ASSERT_NE(value, types.end());
    // The types are stored in arrival order, so comparing the two iterators compares which event
    // came first.
    EXPECT_LT(name, value);
    EXPECT_EQ(std::count(types.begin(), types.end(), QAccessible::NameChanged), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), QAccessible::Focus), 0);
}

TEST_F(AccessibleControls, CheckBoxComboMemoButtonAndDatePicker)
{
    auto* check = add<TAccTntCheckBox>();
    // The "&" mnemonic marker is dropped from the accessible name.
    check->setText("&Use several slots");
    QAccessibleInterface* c = QAccessible::queryAccessibleInterface(check);
    EXPECT_EQ(c->role(), QAccessible::CheckBox);
    EXPECT_EQ(c->text(QAccessible::Name), QString("Use several slots"));
    EXPECT_FALSE(c->state().checked);
    spy.clear();
    check->click();
    EXPECT_TRUE(c->state().checked);
    // QAbstractButton announces the checked state itself: no second
    // announcement, and no focus event.
    EXPECT_EQ(spy.count(check, QAccessible::StateChanged), 0);
    // Clicking does not make the check box announce focus.
    EXPECT_EQ(spy.count(check, QAccessible::Focus), 0);
    // A new accessible name is announced with exactly one NameChanged.
    check->SetAccessibleName("Several slots");
    EXPECT_EQ(spy.count(check, QAccessible::NameChanged), 1);
    EXPECT_EQ(c->text(QAccessible::Name), QString("Several slots"));
    EXPECT_TRUE(c->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // The toggle action clears the check that the click set above.
    c->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(check->isChecked());

    auto* combo = add<TAccTntComboBox>();
    combo->addItems({"Title", "Author"});
    combo->setCurrentIndex(1);
    QAccessibleInterface* cb = QAccessible::queryAccessibleInterface(combo);
    EXPECT_EQ(cb->role(), QAccessible::ComboBox);
    EXPECT_EQ(cb->text(QAccessible::Value), QString("Author"));
    combo->setCurrentIndex(0);
    EXPECT_EQ(cb->text(QAccessible::Value), QString("Title"));
    combo->setEnabled(false);
    EXPECT_TRUE(cb->state().disabled);

    auto* memo = add<TAccTntMemo>();
    memo->setPlainText("line one\nline two");
    QAccessibleInterface* m = QAccessible::queryAccessibleInterface(memo);
    EXPECT_EQ(m->role(), QAccessible::EditableText);
    EXPECT_TRUE(m->state().multiLine);
    // A memo leaves Value empty; its text is read through the text interface instead.
    EXPECT_TRUE(m->text(QAccessible::Value).isEmpty());
    ASSERT_NE(m->textInterface(), nullptr);
    // Offsets 5 to 8 of "line one\nline two" hold "one".
    EXPECT_EQ(m->textInterface()->text(5, 8), QString("one"));
    int start = 0, end = 0;
    // "line one" spans 0 to 7 and the newline is at 8, so offset 10 falls in the second line.
    EXPECT_EQ(m->textInterface()->textAtOffset(10, QAccessible::LineBoundary, &start, &end), QString("line two"));

    auto* button = add<TAccTntBitBtn>();
    button->setText("&Record");
    QAccessibleInterface* bt = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(bt->role(), QAccessible::Button);
    EXPECT_EQ(bt->text(QAccessible::Name), QString("Record"));
    // Name drops the "&", while Value gives the caption as set.
    EXPECT_EQ(bt->text(QAccessible::Value), QString("&Record"));

    auto* picker = add<TAccDateTimePicker>();
    picker->setDate(QDate(2024, 3, 9));
    QAccessibleInterface* p = QAccessible::queryAccessibleInterface(picker);
    // Built with the current locale's short date format, the same way the control formats it, so
    // the check holds under any locale.
    EXPECT_EQ(p->text(QAccessible::Value), QLocale().toString(QDate(2024, 3, 9), QLocale::ShortFormat));
}

TEST_F(AccessibleControls, ListRowsSpeakItemTextsAndTheListItsOwnText)
{
    auto* list = add<TAccTntListView>();
    list->setObjectName("UserListView");
    // The column headers are set before any row is added.
    list->SetColumns({"Code", "Surname"});
    list->SetAccessibleName("Readers");
    // The list's name is built from the row count and SelectedRow, so it changes whenever the
    // selection does.
    list->SetOnGetListTextToSpeak([&](QObject* sender, QString& text) {
        EXPECT_EQ(sender, list);
        text = QString("Readers, %1 rows, selected %2").arg(list->Items()->rowCount()).arg(list->SelectedRow());
    });
    // Only column 0 gets the handler's text: the row's surname and code between commas. Row 1
    // gives ",Petrov,18,".
    list->SetOnGetListItemTextToSpeak([&](QObject*, const QModelIndex& item, QString& text) {
        if (item.column() == 0)
            text = "," + list->Items()->item(item.row(), 1)->text() + "," + item.data().toString() + ",";
    });
    for (const auto& [code, surname] : {std::pair{"17", "Ivanova"}, std::pair{"18", "Petrov"}})
        list->Items()->appendRow({new QStandardItem(code), new QStandardItem(surname)});

    showAndActivate();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    // With no current row, SelectedRow is -1.
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Readers, 2 rows, selected -1"));
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Name), QString(",Petrov,18,"));
    // Columns the handler leaves alone speak what they show.
    EXPECT_EQ(table->cellAt(1, 1)->text(QAccessible::Name), QString("Petrov"));

    // Selecting a row in the focused list: the list's new text is announced
    // once; the focus stays with the row (Qt announces it on the row), the
    // list sends none of its own.
    list->setFocus();
    spy.clear();
    list->setCurrentIndex(list->model()->index(1, 0));
    // Exactly one event on the list object, a NameChanged. No Focus event comes from the list
    // itself.
    EXPECT_EQ(spy.typesFor(list), std::vector<QAccessible::Event>{QAccessible::NameChanged});
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Readers, 2 rows, selected 1"));
    QAccessibleInterface* focused = iface->focusChild();
    ASSERT_NE(focused, nullptr);
    // The focused child is the current row's first cell, which speaks the handler's text.
    EXPECT_EQ(focused->text(QAccessible::Name), QString(",Petrov,18,"));
    EXPECT_TRUE(focused->state().focused);
    EXPECT_TRUE(focused->state().selected);

    // A change that leaves the spoken text as it was is not announced.
    spy.clear();
    // Renaming a row 0 surname leaves "Readers, 2 rows, selected 1" unchanged, so nothing is
    // announced.
    list->Items()->item(0, 1)->setText("Ivanova-Smirnova");
    EXPECT_EQ(spy.count(list, QAccessible::NameChanged), 0);

    // With another control focused, the list is not.
    EXPECT_TRUE(iface->state().focused);
    auto* other = add<TAccTntEdit>();
    // Added after the window was shown, so it has to be shown itself before it can take focus.
    other->show();
    other->setFocus();
    EXPECT_FALSE(iface->state().focused);
    // The selection stays on row 1 after the focus leaves the list.
    EXPECT_TRUE(table->cellAt(1, 0)->state().selected);
}

// A row that had the focus stays answerable after it is removed from Items. The view keeps it as a
// hidden row after the real ones, until another focused row replaces it.
TEST_F(AccessibleControls, ARowThatHadTheFocusStillAnswersOnceItLeavesTheList)
{
    // The screen reader asks a row that lost the focus for its name after
    // the focus has moved on, when the window may have removed it.
    auto* list = add<TAccTntListView>();
    auto* other = add<TAccTntEdit>();
    list->SetColumns({"Code", "Title"});
    list->SetOnGetListItemTextToSpeak(
        [&](QObject*, const QModelIndex& item, QString& text) { text = "book " + item.data().toString(); });
    for (const char* code : {"1", "2", "3", "4"})
        list->Items()->appendRow({new QStandardItem(code), new QStandardItem(QString("Title %1").arg(code))});
    showAndActivate();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 0));
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
    // The cell interface the screen reader holds for row 1 while it is focused.
    QAccessibleInterface* heard = table->cellAt(1, 0);
    ASSERT_EQ(heard->text(QAccessible::Name), QString("book 2"));
    // The focus moves away first, so the row about to be removed is the one that last had it.
    other->setFocus();

    // A row that never had the focus simply goes.
    list->Items()->removeRow(3);
    // Row 3 was never focused, so the view's model drops from 4 to 3 rows with nothing kept.
    EXPECT_EQ(list->model()->rowCount(), 3);

    list->Items()->removeRow(1);
    // The interface stays valid after its row left Items, and still speaks its old text.
    ASSERT_TRUE(heard->isValid());
    EXPECT_EQ(heard->text(QAccessible::Name), QString("book 2"));
    EXPECT_EQ(heard->role(), QAccessible::TreeItem);
    // The list and its rows are what the window holds: the kept row is out
    // of sight, out of the screen reader's rows and out of the selection,
    // and the current row moved on as it does when a row goes (the screen
    // reader asks once the view has laid out its rows).
    QCoreApplication::processEvents();
    // After the layout runs, Items and the screen reader's table count 2 rows. The view's model
    // also holds the kept row at index 2, hidden.
    EXPECT_EQ(list->Items()->rowCount(), 2);
    EXPECT_EQ(table->rowCount(), 2);
    // Removing row 1 moved the current row onto the row that was row 2, code "3".
    EXPECT_EQ(list->SelectedRow(), 1);
    EXPECT_EQ(list->Items()->item(list->SelectedRow())->text(), QString("3"));
    EXPECT_TRUE(list->isRowHidden(2, QModelIndex()));
    EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Name), QString("book 3"));

    // Rows that come, and a new order, leave the window's rows where it put
    // them.
    list->Items()->appendRow({new QStandardItem("0"), new QStandardItem("Title 0")});
    // Sorting by code gives "0", "1", "3". Each view row must match the Items row at the same
    // index, with the kept row hidden after them at 3.
    list->Items()->sort(0);
    for (int row = 0; row < list->Items()->rowCount(); ++row)
        EXPECT_EQ(list->model()->index(row, 1).data().toString(), list->Items()->item(row, 1)->text()) << row;
    EXPECT_EQ(heard->text(QAccessible::Name), QString("book 2"));
    EXPECT_TRUE(list->isRowHidden(3, QModelIndex()));

    // The next row that leaves with the focus takes the kept row's place.
    list->setFocus();
    // The focus returns to the list on row "0", which becomes the next row to be kept.
    list->setCurrentIndex(list->model()->index(0, 0));
    QAccessibleInterface* next = table->cellAt(0, 0);
    ASSERT_EQ(next->text(QAccessible::Name), QString("book 0"));
    // All three rows go while "book 0" is focused, so it replaces the earlier kept row, whose
    // interface is no longer valid.
    list->Items()->removeRows(0, 3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard->isValid());
    ASSERT_TRUE(next->isValid());
    EXPECT_EQ(next->text(QAccessible::Name), QString("book 0"));
    EXPECT_EQ(list->Items()->rowCount(), 0);
    EXPECT_EQ(table->rowCount(), 0);
    // With no rows left, SelectedRow is -1 and there is no current index.
    EXPECT_EQ(list->SelectedRow(), -1);
    EXPECT_FALSE(list->currentIndex().isValid());
}

// The screen reader may ask a kept row anything at any time. Every question must be answered after
// the handler is replaced or removed, the list is cleared and refilled, or the source model is
// deleted.
TEST_F(AccessibleControls, AKeptRowAnswersEveryQuestionWhateverBecomesOfItsList)
{
    // The screen reader asks the row it heard last whenever it likes: after
    // the window has emptied the list, dropped its speech handler, or its
    // rows' data source has gone.
    auto* list = add<TAccTntListView>();
    auto* other = add<TAccTntEdit>();
    // Qt's own tree view gets the same keeping by placing a KeptRowProxyModel between a 3-by-2
    // model and the view.
    auto* plain = add<QTreeView>();
    auto* plainItems = new QStandardItemModel(3, 2);
    auto* keeper = new KeptRowProxyModel(plain);
    keeper->setSourceModel(plainItems);
    plain->setModel(keeper);
    keeper->Watch();
    list->SetColumns({"Code", "Title"});
    // Adds three rows to the list and writes "plain 1" to "plain 3" into the plain model's first
    // column. It is used again after the list is cleared.
    const auto fill = [&] {
        for (const char* code : {"1", "2", "3"})
            list->Items()->appendRow({new QStandardItem(code), new QStandardItem(QString("Title %1").arg(code))});
        for (int row = 0; row < 3; ++row)
            plainItems->setData(plainItems->index(row, 0), QString("plain %1").arg(row + 1));
    };
    fill();
    list->SetOnGetListItemTextToSpeak(
        [&](QObject*, const QModelIndex& item, QString& text) { text = "book " + item.data().toString(); });
    showAndActivate();
    // The second row heard with the focus, then removed: its object's id, as
    // the screen reader holds it.
    const auto keepSecond = [&](QAbstractItemView* view, auto remove) {
        // Makes row 1 current with focus, takes its cell, then moves the focus away and removes
        // the row. It returns the id, so later lookups go through QAccessible as the bridge's do.
        view->setFocus();
        view->setCurrentIndex(view->model()->index(1, 0));
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(view)->tableInterface()->cellAt(1, 0);
        const QAccessible::Id id = QAccessible::uniqueId(heard);
        other->setFocus();
        remove();
        return id;
    };
    // Looks the id up anew on every call and puts every question to whatever interface answers,
    // returning what was heard.
    const auto ask = [](QAccessible::Id id) {
        QStringList heard;
        AskEveryQuestion(QAccessible::accessibleInterface(id), heard);
        return heard;
    };

    // The window's handler dropped: the kept row speaks the texts it had.
    QAccessible::Id id = keepSecond(list, [&] { list->Items()->removeRow(1); });
    // A handler that fails if called: the kept row must answer from the texts it had when it was
    // removed.
    list->SetOnGetListItemTextToSpeak(
        [](QObject*, const QModelIndex&, QString&) { ADD_FAILURE() << "asked the window"; });
    ASSERT_FALSE(ask(id).isEmpty());
    EXPECT_EQ(QAccessible::accessibleInterface(id)->text(QAccessible::Name), QString("book 2"));
    // The handler is dropped altogether.
    list->SetOnGetListItemTextToSpeak({});
    // The list emptied, then filled anew.
    list->Items()->clear();
    // Asking after the clear must still answer; the texts are not checked.
    ask(id);
    // The emptied list itself must answer every question too.
    AskEveryQuestion(list);
    EXPECT_EQ(list->model()->rowCount(), 0);
    // QStandardItemModel::clear also removes the header labels, so the columns are set again
    // before refilling.
    list->SetColumns({"Code", "Title"});
    fill();
    // The kept row went with the old rows.
    EXPECT_EQ(list->model()->rowCount(), 3);
    ask(id);
    AskEveryQuestion(list);

    // A list whose data source goes while a row is kept.
    id = keepSecond(plain, [&] { plainItems->removeRow(1); });
    EXPECT_EQ(QAccessible::accessibleInterface(id)->text(QAccessible::Name), QString("plain 2"));
    // The source model is deleted while a row is still kept.
    delete plainItems;
    ask(id);
    AskEveryQuestion(plain);
    // With its source gone, the proxy reports no columns.
    EXPECT_EQ(keeper->columnCount(), 0);
}

// Word and sentence boundaries must give a range that holds the asked position and matches the
// returned text. This is checked for every field and every offset from -2 to one past the end.
TEST_F(AccessibleControls, EveryWordOfAnyTextFieldAndEveryCellTheBridgeCountsAnswer)
{
    // Our edits and memos, Qt's line edits (alone, in an editable combo box)
    // and spin boxes: the word or sentence at each offset, the caret (-2)
    // and the end (-1) included, of texts that begin with a blank or a sign.
    auto* edit = add<TAccTntEdit>();
    auto* memo = add<TAccTntMemo>();
    auto* plain = add<QLineEdit>();
    auto* combo = add<QComboBox>();
    combo->setEditable(true);
    auto* spin = add<QSpinBox>();
    // The spin box's text always begins with " {", a blank and a brace, whatever its value.
    spin->setPrefix(" {");
    const auto setText = [&](const QString& text) {
        edit->setText(text);
        memo->setPlainText(text);
        plain->setText(text);
        combo->setEditText(text);
    };
    // The editable combo box's text lives in its line edit. The spin box is not in setText, so its
    // text is its prefix and value.
    const QList<QObject*> fields{edit, memo, plain, combo->lineEdit(), spin};
    // The texts cover a leading blank, empty text, sentences, and a leading brace.
    for (const QString& text : {QString(" {AB-12} x"), QString(), QString("Ab cd. Ef"), QString("{9}")}) {
        setText(text);
        for (QObject* field : fields) {
            QAccessibleTextInterface* words = QAccessible::queryAccessibleInterface(field)->textInterface();
            ASSERT_NE(words, nullptr) << field->metaObject()->className();
            // Offsets run from -2 (the caret) through -1 (the end) to count+1, one past the end.
            const int count = words->characterCount();
            for (QAccessible::TextBoundaryType type : {QAccessible::WordBoundary, QAccessible::SentenceBoundary})
                for (int offset = -2; offset <= count + 1; ++offset) {
                    // -9 marks start and end as not yet written by the call.
                    int start = -9, end = -9;
                    const QString item = words->textAtOffset(offset, type, &start, &end);
                    const QString where = QStringLiteral("%1 %2 '%3' at %4")
                                              .arg(field->metaObject()->className())
                                              .arg(int(type))
                                              .arg(words->text(0, count))
                                              .arg(offset);
                    // For empty text, offsets past the end, and offsets below -2, both ends must
                    // be -1.
                    if (count == 0 || offset > count || offset < -2) {
                        EXPECT_EQ(std::make_pair(start, end), std::make_pair(-1, -1)) << where.toStdString();
                        continue;
                    }
                    // Turns the asked offset into a position: -1 is the end, -2 is the caret,
                    // anything else stands for itself.
                    const int at = offset == -1 ? count : offset == -2 ? words->cursorPosition() : offset;
                    // The range must contain the position and be non-empty, except at the very
                    // end, where an empty range is allowed.
                    EXPECT_TRUE(start <= at && at <= end && (start < end || at == count)) << where.toStdString();
                    // The returned text is exactly the text of the returned range.
                    EXPECT_EQ(item, words->text(start, end)) << where.toStdString();
                }
        }
    }
    setText(" {AB-12} x");
    QAccessibleTextInterface* words = QAccessible::queryAccessibleInterface(plain)->textInterface();
    int start = -1, end = -1;
    // In " {AB-12} x", offset 3 is "B", inside the word "AB" at 2 to 4.
    EXPECT_EQ(words->textAtOffset(3, QAccessible::WordBoundary, &start, &end), QString("AB"));
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(2, 4));
    // At offset 0, the leading blank and brace come back together as " {".
    EXPECT_EQ(words->textAtOffset(0, QAccessible::WordBoundary, &start, &end), QString(" {"));
    // Offset 10 is the end of the 10-character text, so the word there is empty, at 10 to 10.
    EXPECT_EQ(words->textAtOffset(10, QAccessible::WordBoundary, &start, &end), QString());
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(10, 10));
    // Qt's own answers to the other boundaries stay.
    EXPECT_EQ(words->textAtOffset(4, QAccessible::LineBoundary, &start, &end), QString(" {AB-12} x"));
    EXPECT_EQ(words->textAtOffset(4, QAccessible::CharBoundary, &start, &end), QString("-"));

    // Lists with a header, ours and Qt's: the bridge finds the row of a
    // child as its index over the column count, the header row not
    // counted, so the last row's children name a row past the end; every
    // cell it asks for is there, and the real cells are Qt's.
    auto* list = add<TAccTntListView>();
    list->SetColumns({"Code", "Title"});
    for (const char* code : {"1", "2", "3"})
        list->Items()->appendRow({new QStandardItem(code), new QStandardItem(QString("Title %1").arg(code))});
    auto* tree = add<QTreeView>();
    // The 2-by-3 model is parented to the tree and deleted with it.
    tree->setModel(new QStandardItemModel(2, 3, tree));
    // A list box, which has no header row.
    auto* box = add<TAccTntListBox>();
    box->AddItem("one");
    showAndActivate();
    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{list, tree, box}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        QAccessibleTableInterface* table = iface->tableInterface();
        ASSERT_NE(table, nullptr);
        // The column count turns a flat child index into row and column, the way the bridge does.
        const int columns = table->columnCount();
        // From -1 to two rows past the children. The list has 3 rows of 2 columns plus a header, 8
        // children, so i reaches 11, which is row 5.
        for (int i = -1; i < iface->childCount() + 2 * columns; ++i) {
            // C++ division truncates, so i = -1 gives row 0, column -1. Even that cell must exist
            // and be a table cell.
            QAccessibleInterface* cell = table->cellAt(i / columns, i % columns);
            ASSERT_NE(cell, nullptr) << i;
            ASSERT_NE(cell->tableCellInterface(), nullptr) << i;
            // Real cells report their own row and are children of the list. Every other cell asked
            // for exists but is not a child.
            if (i >= 0 && i / columns < table->rowCount()) {
                EXPECT_EQ(cell->tableCellInterface()->rowIndex(), i / columns);
                EXPECT_GE(iface->indexOfChild(cell), 0) << i;
            } else {
                EXPECT_EQ(iface->indexOfChild(cell), -1) << i;
            }
        }
        // Child numbers, names and rows are Qt's.
        EXPECT_EQ(iface->childCount(), (table->rowCount() + (view == box ? 0 : 1)) * columns);
    }
    // A real cell that the handler leaves alone speaks Qt's own text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->tableInterface()->cellAt(2, 1)->text(QAccessible::Name),
              QString("Title 3"));
}

TEST_F(AccessibleControls, ClearingAListBoxAnnouncesItsNewText)
{
    auto* box = add<TAccTntCheckListBox>();
    // The box's name is its item count.
    box->SetOnGetListTextToSpeak([&](QObject*, QString& text) { text = QString("%1 columns").arg(box->Count()); });
    box->AddItem("Title", true);
    box->AddItem("Author");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    EXPECT_EQ(iface->role(), QAccessible::List);
    EXPECT_EQ(iface->text(QAccessible::Name), QString("2 columns"));
    EXPECT_TRUE(box->Checked(0));
    EXPECT_FALSE(box->Checked(1));
    box->SetItemIndex(1);
    EXPECT_EQ(box->ItemIndex(), 1);
    spy.clear();
    // Clearing changes the name from "2 columns" to "0 columns", announced once, and resets
    // ItemIndex to -1.
    box->Clear();
    EXPECT_EQ(spy.count(box, QAccessible::NameChanged), 1);
    EXPECT_EQ(iface->text(QAccessible::Name), QString("0 columns"));
    EXPECT_EQ(box->ItemIndex(), -1);
}

// Every key must have non-blank text in both language sections of data/locals.ini, and the
// duration words from the file must follow each language's plural forms.
TEST(DefaultLanguageFile, HoldsTheTextsOfTheSpeechWordsStartUpAndSmallWindowsInBothLanguages)
{
    TMemIniFile file(ZLV_SOURCE_DIR "/data/locals.ini");
    const QStringList keys = {"Hour1AccText",
                              "Hour2AccText",
                              "Hour3AccText",
                              "Minute1AccText",
                              "Minute2AccText",
                              "Minute3AccText",
                              "Second1AccText",
                              "Second2AccText",
                              "Second3AccText",
                              "Messages.CheckSingleInstance",
                              "Messages.CheckIniData",
                              "Messages.CreateMainForm",
                              "Process.Run",
                              "FormProgress.Caption",
                              "FormProgress.bnCancel.Caption",
                              "frmMemoEdit.Caption",
                              "frmMemoEdit.bnOK.Caption",
                              "frmMemoEdit.bnCancel.Caption"};
    // Each section is named after its language.
    for (const QString& language : {QString::fromUtf8("Русский"), QString("English")}) {
        QHash<QString, QString> texts;
        for (const QString& key : keys) {
            const QString text = file.ReadString(language, key, QString());
            // Trimmed so that text made only of blanks fails too.
            EXPECT_FALSE(text.trimmed().isEmpty()) << qPrintable(language + ": " + key);
            texts.insert(key, text);
        }
        // The file's own words go through the same plural choice as the words set by hand above.
        LocalizedTexts block;
        block.Set(texts);
        if (language == "English") {
            EXPECT_EQ(HoursAccText(block, 21), QString("21 hours"));
            EXPECT_EQ(MinutesAccText(block, 1), QString("1 minute"));
        } else {
            EXPECT_EQ(HoursAccText(block, 111), QString::fromUtf8("111 часов"));
            EXPECT_EQ(SecondsAccText(block, 22), QString::fromUtf8("22 секунды"));
        }
    }
}

TEST_F(AccessibleControls, FocusOnAListAnnouncesItsCurrentRow)
{
    auto* before = add<TAccTntEdit>();
    auto* list = add<TAccTntListView>();
    list->SetColumns({"Code", "Surname"});
    list->SetOnGetListItemTextToSpeak(
        [&](QObject*, const QModelIndex& item, QString& text) { text = "row " + item.data().toString(); });
    for (const char* code : {"17", "18"})
        list->Items()->appendRow({new QStandardItem(code), new QStandardItem("x")});
    // Row 1 is current before the window is shown.
    list->setCurrentIndex(list->model()->index(1, 0));
    showAndActivate();
    before->setFocus();

    spy.clear();
    list->setFocus();
    // The Focus event can come only after the event loop runs, so this waits up to 2 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count(list, QAccessible::Focus) > 0; }, 2000));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    // The first Focus event on the list; its child index names the row it points to.
    const auto row = std::find_if(EventSpy::events.begin(), EventSpy::events.end(), [&](const EventSpy::Event& e) {
        return e.object == list && e.type == QAccessible::Focus;
    });
    // A child of 0 or more means the event names a row, not the list.
    ASSERT_GE(row->child, 0);
    EXPECT_EQ(iface->child(row->child)->text(QAccessible::Name), QString("row 18"));

    // The handler's text is the row's, heard on its first cell only.
    QAccessibleTableInterface* table = iface->tableInterface();
    // Only the first cell of a row speaks the handler's text; column 1 speaks its own "x".
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), QString("row 17"));
    EXPECT_EQ(table->cellAt(0, 1)->text(QAccessible::Name), QString("x"));

    // An empty list announces nothing beyond itself.
    auto* empty = add<TAccTntListBox>();
    empty->show();
    spy.clear();
    empty->setFocus();
    // A 50 ms wait gives any delayed event time to arrive; none may come.
    QTest::qWait(50);
    EXPECT_EQ(spy.count(empty, QAccessible::Focus), 0);
}

TEST_F(AccessibleControls, ProgressBarAnnouncesTheNewTextOfItsLabelOnce)
{
    auto* label = add<QLabel>();
    auto* bar = add<AccProgressBar>();
    // As the label's buddy, the bar takes its accessible name from the label's text.
    label->setBuddy(bar);
    bar->setRange(0, 40);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);

    const struct {
        const char* label;
        int value;
        int announced;
    } steps[] = {{"File 13 of 40", 13, 1}, {"File 39 of 40", 39, 1}, {"File 39 of 40", 40, 0}};
    for (const auto& step : steps) {
        spy.clear();
        // The position first, the label after it, as a report may set them.
        bar->setValue(step.value);
        label->setText(step.label);
        // A short wait so that a delayed second announcement would be counted.
        QTest::qWait(20);
        EXPECT_EQ(spy.count(bar, QAccessible::NameChanged), step.announced) << step.label;
        EXPECT_EQ(iface->text(QAccessible::Name), QString(step.label));
    }

    // A new label text alone, in a shown window, is announced as well.
    showAndActivate();
    spy.clear();
    label->setText("Book 2 of 3");
    // Waits for the first announcement, then 20 ms more so that a second one would show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count(bar, QAccessible::NameChanged) > 0; }, 2000));
    QTest::qWait(20);
    EXPECT_EQ(spy.count(bar, QAccessible::NameChanged), 1);
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Book 2 of 3"));
}

TEST_F(AccessibleControls, StatusLabelSpeaksEachNewReportOnce)
{
    auto* status = add<AccStatusLabel>();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(status);
    EXPECT_EQ(iface->role(), QAccessible::StatusBar);
    spy.clear();
    // The same text set twice is announced only once.
    status->SetSpokenText("Checking data");
    status->SetSpokenText("Checking data");
    EXPECT_EQ(spy.count(status, QAccessible::NameChanged), 1);
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Checking data"));
}

TEST_F(AccessibleControls, ButtonWhoseHintRepeatsItsCaptionHasNoDescription)
{
    auto* button = add<TAccTntBitBtn>();
    button->setText("&Cancel");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    // A hint equal to the caption without its "&" gives no description; any other hint is the
    // description.
    const struct {
        const char* hint;
        const char* description;
    } cases[] = {{"Cancel", ""}, {"Stops the recording", "Stops the recording"}, {"", ""}};
    for (const auto& c : cases) {
        button->setToolTip(c.hint);
        EXPECT_EQ(iface->text(QAccessible::Description), QString(c.description)) << c.hint;
    }
}

TEST_F(AccessibleControls, ComboBoxPickPutsTheEntrysEditTextInOnceAndItsListIsNamed)
{
    auto* combo = add<TAccTntComboBox>();
    combo->setEditable(true);
    combo->SetAccessibleName("Reader code");
    combo->addItems({"Ivanova Anna - 17", "Petrov Petr - 18"});
    // The text put into the edit when an entry is picked, apart from the text the list shows.
    combo->SetItemEditText(0, "17");
    combo->SetItemEditText(1, "18");
    // No entry is current, so Down moves to entry 0.
    combo->setCurrentIndex(-1);
    showAndActivate();
    combo->setFocus();

    // The edit gets the code at once; the list shows the entries.
    QStringList texts;
    QObject::connect(combo->lineEdit(), &QLineEdit::textChanged, combo, [&](const QString& t) { texts << t; });
    // Down on the closed combo picks entry 0, and the edit gets "17" exactly once.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(texts, QStringList{"17"});
    // The list still shows the full entry text.
    EXPECT_EQ(combo->itemData(0, Qt::DisplayRole).toString(), QString("Ivanova Anna - 17"));

    combo->showPopup();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo->view());
    ASSERT_NE(list, nullptr);
    // The popup list takes the combo box's accessible name.
    EXPECT_EQ(list->text(QAccessible::Name), QString("Reader code"));
    ASSERT_GT(list->childCount(), 0);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QString("Ivanova Anna - 17"));

    // Return in the open list picks once: one new text, one activation.
    texts.clear();
    int activations = 0;
    QObject::connect(combo, &QComboBox::activated, combo, [&] { ++activations; });
    combo->view()->setCurrentIndex(combo->view()->model()->index(1, 0));
    // Return in the open list picks row 1: one new edit text "18", one activation, and the popup
    // closes.
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(texts, QStringList{"18"});
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_FALSE(combo->view()->isVisible());
}
