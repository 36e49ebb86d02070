// The reader operations over a real readers file, with scripted dialogs and
// a scripted prompt service in place of the librarian.

#include "common/CatalogueTestUtils.h"
#include "common/ReaderTestUtils.h"
#include "common/TestContext.h"

#include "shared/lang/LocalizedTexts.h"
#include "shared/ui/ReaderFlows.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

// The three dialogs as a script: the code typed (none: Cancel), the row
// chosen in the list (none: Cancel), and what the card editor does.
class ScriptedReaderDialogs : public ReaderDialogs
{
public:
    // nullopt means the code dialog is cancelled, and a value is what the user typed.
    std::optional<QString> code;
    // nullopt means the list is cancelled. A value is the row passed back, and it may be -1.
    std::optional<int> listChoice;
    // By default the editor cancels without changing the card.
    std::function<bool(TUserData&)> editor = [](TUserData&) { return false; };

    // The fields from here down record what each dialog was given, so tests can check what the
    // flows passed in.
    QStringList codeDialog; // caption, prompt
    TUserDataArray codeDialogReaders;
    std::optional<TUserDataArray> listShown;
    std::optional<TUserData> editorShown;

    // The caption, prompt and reader list are recorded before the script decides, so they are kept
    // even when the dialog is cancelled.
    bool SelectUserCode(const QString& Caption, const QString& Prompt, QString& Code,
                        const TUserDataArray& Readers) override
    {
        codeDialog = {Caption, Prompt};
        codeDialogReaders = Readers;
        if (!code)
            return false;
        Code = *code;
        return true;
    }
    bool SelectUser(const TUserDataArray& Readers, int& Index) override
    {
        listShown = Readers;
        if (!listChoice)
            return false;
        Index = *listChoice;
        return true;
    }
    bool EditUser(TUserData& Data) override
    {
        // The copy is taken before the editor runs, so it holds the card as the flow opened it,
        // not as the editor left it.
        editorShown = Data;
        return editor(Data);
    }
};

// Fills the card as the librarian would and presses OK.
bool FillCard(TUserData& d)
{
    d.Surname = QStringLiteral("Новиков");
    d.Name = QStringLiteral("Олег");
    d.Patronymic = QStringLiteral("Ильич");
    d.YearOfBirth = 1970;
    return true;
}

// The constructor adds three readers to a new readers file. "двое" and "ДВОЕ" differ only in case,
// so a code typed as "Двое" matches both of them.
class ReaderFlowsTest : public ::testing::Test
{
protected:
    ReaderFlowsTest()
    {
        ctx.texts().Set({{"txtReaderCode", "Код читателя"},
                         {"txtEnterReaderCode", "Введите код:"},
                         {"txtNoReadersWithCode", "Нет читателя с кодом %s."},
                         {"txtWantToAddNewReader", "Добавить нового?"},
                         {"txtReaderFound", "Найден: %s, %s г. р., код %s.%sЭто он?"},
                         {"txtNoReaderFound", "Читателей нет."}});
        TUserDatabase db(file);
        ivanovId = db.AddUser(ivanov);
        db.AddUser(petrov);
        db.AddUser(sidorov);
    }

    QTemporaryDir dir;
    // file is initialised from dir, and flows from *dialogs, so the declaration order of these
    // members must stay as it is.
    QString file = NewReadersDatabase(dir);
    TestContext ctx;
    std::shared_ptr<ScriptedReaderDialogs> dialogs = std::make_shared<ScriptedReaderDialogs>();
    ReaderFlows flows{ctx.context, *dialogs};
    TUserData ivanov = Reader(QStringLiteral("АБ'1"), QStringLiteral("Иванов"));
    TUserData petrov = Reader(QStringLiteral("двое"), QStringLiteral("Петров"));
    TUserData sidorov = Reader(QStringLiteral("ДВОЕ"), QStringLiteral("Сидоров"));
    // The test that adds a reader without a code checks that the new ID is above this one.
    qint32 ivanovId = 0;
};

enum class Outcome { None, Found, Added };

struct CodeCase {
    const char* name;
    std::optional<QString> typed;
    bool offerToAdd;
    // This is pushed onto the fake's answer queue, to be answered by the one question asked.
    std::optional<TModalResult> answer; // to the one question asked, if any
    std::optional<int> listChoice;
    // true swaps in FillCard; false keeps the cancelling editor.
    bool editorOk;
    Outcome outcome;
    const char* found; // surname of the reader found
};

// gtest uses this to print a case by its name when a check fails.
void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SelectReaderByCodeTest : public ReaderFlowsTest, public ::testing::WithParamInterface<CodeCase>
{
};

TEST_P(SelectReaderByCodeTest, ResolvesTheCode)
{
    const CodeCase& c = GetParam();
    dialogs->code = c.typed;
    dialogs->listChoice = c.listChoice;
    if (c.editorOk)
        dialogs->editor = FillCard;
    if (c.answer)
        ctx.fake->answers.push_back(*c.answer);

    // Starting from a filled card proves that a None outcome resets data to an empty TUserData.
    TUserData data = Reader("мусор", "мусор");
    const qint32 result = flows.SelectReaderByCode(file, data, c.offerToAdd);

    switch (c.outcome) {
    case Outcome::None:
        EXPECT_EQ(result, -1);
        EXPECT_EQ(data, TUserData());
        break;
    case Outcome::Found:
        EXPECT_EQ(data.Surname, c.found);
        EXPECT_EQ(result, data.ID);
        // The card handed back equals the stored one, read again by its GUID.
        EXPECT_EQ(data, TUserDatabase(file).GetUser(data.GUID));
        break;
    case Outcome::Added: {
        ASSERT_GT(result, 0);
        // In the Added case the new ID is returned but not written into data.ID.
        EXPECT_EQ(data.ID, 0); // the new ID is the result
        ASSERT_TRUE(dialogs->editorShown);
        // The editor opened on the typed code and a fresh GUID.
        EXPECT_EQ(dialogs->editorShown->Code, *c.typed);
        EXPECT_TRUE(IsValidGuid(dialogs->editorShown->GUID));
        const TUserData stored = TUserDatabase(file).GetUser(data.GUID);
        EXPECT_EQ(stored.ID, result);
        EXPECT_EQ(stored.Code, *c.typed);
        EXPECT_EQ(stored.Surname, "Новиков");
        break;
    }
    }
    if (c.outcome != Outcome::Added) {
        // Four rows are the row the new file starts with plus the three readers the fixture added.
        EXPECT_EQ(CountRows(file, "Users"), 4); // nobody added
    }
}

// Some outcomes here are easy to misread. OneMatchNo adds a new reader with the typed code.
// OneMatchCancel still counts as found. A cancelled list leads to a Yes/No question about adding.
// DefaultReaderByItsCode finds the default reader by the lowercase null-GUID string even when
// adding is not offered.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectReaderByCodeTest,
    ::testing::Values(
        CodeCase{"CodeDialogCancelled", std::nullopt, true, {}, {}, true, Outcome::None, ""},
        CodeCase{"NoMatchYes", QStringLiteral("нов'ый"), true, TModalResult::mrYes, {}, true, Outcome::Added, ""},
        CodeCase{"NoMatchYesEditorCancelled",
                 QStringLiteral("нов'ый"),
                 true,
                 TModalResult::mrYes,
                 {},
                 false,
                 Outcome::None,
                 ""},
        CodeCase{"NoMatchNo", QStringLiteral("нов'ый"), true, TModalResult::mrNo, {}, true, Outcome::None, ""},
        CodeCase{"NoMatchCancel", QStringLiteral("нов'ый"), true, TModalResult::mrCancel, {}, true, Outcome::None, ""},
        CodeCase{"NoMatchNotOffered", QStringLiteral("нов'ый"), false, {}, {}, true, Outcome::None, ""},
        CodeCase{"OneMatchYes", QStringLiteral("аб'1"), true, TModalResult::mrYes, {}, true, Outcome::Found, "Иванов"},
        CodeCase{"OneMatchNo", QStringLiteral("аб'1"), true, TModalResult::mrNo, {}, true, Outcome::Added, ""},
        CodeCase{
            "OneMatchCancel", QStringLiteral("аб'1"), true, TModalResult::mrCancel, {}, true, Outcome::Found, "Иванов"},
        CodeCase{"DefaultReaderByItsCode",
                 NullGuidString.toLower(),
                 false,
                 TModalResult::mrYes,
                 {},
                 false,
                 Outcome::Found,
                 "Default"},
        CodeCase{"SeveralChosen", QStringLiteral("Двое"), true, {}, 1, true, Outcome::Found, "Сидоров"},
        CodeCase{
            "SeveralCancelledYes", QStringLiteral("Двое"), true, TModalResult::mrYes, {}, true, Outcome::Added, ""},
        CodeCase{"SeveralCancelledNo", QStringLiteral("Двое"), true, TModalResult::mrNo, {}, true, Outcome::None, ""},
        CodeCase{"SeveralCancelledCancel",
                 QStringLiteral("Двое"),
                 true,
                 TModalResult::mrCancel,
                 {},
                 true,
                 Outcome::None,
                 ""}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST_F(ReaderFlowsTest, TheCodeDialogGetsItsTextsAndTheListWithoutTheDefaultReader)
{
    dialogs->code = std::nullopt;
    TUserData data;
    flows.SelectReaderByCode(file, data, true);
    // A cancelled code dialog ends the flow with no message at all.
    EXPECT_EQ(dialogs->codeDialog, QStringList({"Код читателя", "Введите код:"}));
    QStringList surnames;
    for (const TUserData& r : dialogs->codeDialogReaders)
        surnames << r.Surname;
    // The code dialog lists the three added readers but not the default one.
    EXPECT_EQ(surnames, QStringList({"Иванов", "Петров", "Сидоров"}));
    EXPECT_TRUE(ctx.fake->texts().isEmpty());
}

TEST_F(ReaderFlowsTest, TheQuestionsNameTheCodeAndTheReader)
{
    dialogs->code = QStringLiteral("нет'такого");
    ctx.fake->answers = {TModalResult::mrNo};
    TUserData data;
    flows.SelectReaderByCode(file, data, true);
    ASSERT_EQ(ctx.fake->shown.size(), 1u);
    // The code goes into "%s" as typed, and the add question follows on a new line with Yes and No
    // buttons.
    EXPECT_EQ(ctx.fake->shown[0].text, "Нет читателя с кодом нет'такого.\nДобавить нового?");
    EXPECT_EQ(ctx.fake->shown[0].buttons, TMsgDlgButtons(mbYes) | mbNo);

    ctx.fake->shown.clear();
    // When adding is not offered, only the first sentence is shown.
    flows.SelectReaderByCode(file, data, false);
    EXPECT_EQ(ctx.fake->texts(), QStringList({"Нет читателя с кодом нет'такого."}));

    ctx.fake->shown.clear();
    dialogs->code = QStringLiteral("аб'1");
    flows.SelectReaderByCode(file, data, true);
    // The reader is found by the lowercase "аб'1", but the question shows the stored code "АБ'1".
    // The full name is joined with spaces, and the fourth "%s" becomes a line break.
    EXPECT_EQ(ctx.fake->texts(), QStringList({"Найден: Иванов Иван Петрович, 1950 г. р., код АБ'1.\nЭто он?"}));

    // Several: the list shows just those readers; its Cancel asks to add.
    ctx.fake->shown.clear();
    dialogs->code = QStringLiteral("двое");
    ctx.fake->answers = {TModalResult::mrNo};
    flows.SelectReaderByCode(file, data, true);
    ASSERT_TRUE(dialogs->listShown);
    ASSERT_EQ(dialogs->listShown->size(), 2);
    EXPECT_EQ((*dialogs->listShown)[0].Surname, "Петров");
    EXPECT_EQ((*dialogs->listShown)[1].Surname, "Сидоров");
    // When the list is cancelled, only the add question is asked, with no no-match sentence before
    // it.
    EXPECT_EQ(ctx.fake->texts(), QStringList({"Добавить нового?"}));
}

TEST_F(ReaderFlowsTest, ChoosingFromTheList)
{
    dialogs->listChoice = 2;
    TUserData data;
    ASSERT_TRUE(flows.SelectReaderFromList(file, data));
    EXPECT_EQ(data.Surname, "Сидоров");
    // The list holds three rows because the default reader is left out.
    EXPECT_EQ(dialogs->listShown->size(), 3); // no default reader

    dialogs->listChoice = std::nullopt;
    EXPECT_FALSE(flows.SelectReaderFromList(file, data));
    // OK with nothing selected chooses nothing.
    dialogs->listChoice = -1;
    // A list that returns true with index -1 still selects nothing.
    EXPECT_FALSE(flows.SelectReaderFromList(file, data));
}

TEST_F(ReaderFlowsTest, AnEmptyListIsAMessageAndNoDialog)
{
    QTemporaryDir other;
    const QString empty = NewReadersDatabase(other);
    TUserData data;
    EXPECT_FALSE(flows.SelectReaderFromList(empty, data));
    flows.DeleteReader(empty);
    flows.EditReaderFromList(empty);
    EXPECT_FALSE(dialogs->listShown);
    // Each of the three operations shows the same message once, and none of them opens the list.
    EXPECT_EQ(ctx.fake->texts(), QStringList(3, "Читателей нет."));
    EXPECT_EQ(CountRows(empty, "Users"), 1); // the default reader
}

TEST_F(ReaderFlowsTest, AddingWithoutACode)
{
    dialogs->editor = [](TUserData& d) {
        d.Code = QStringLiteral("N1");
        return FillCard(d);
    };
    TUserData data;
    // With an empty code, the editor opens on an empty code and the code it sets is the one
    // stored.
    const qint32 id = flows.AddReader(file, QString(), data);
    ASSERT_GT(id, ivanovId);
    EXPECT_TRUE(dialogs->editorShown->Code.isEmpty());
    EXPECT_EQ(TUserDatabase(file).GetUser(data.GUID).Code, "N1");

    dialogs->editor = [](TUserData&) { return false; };
    // When the editor cancels, the call returns -1 and data is reset.
    EXPECT_EQ(flows.AddReader(file, "X", data), -1);
    EXPECT_EQ(data, TUserData());
}

TEST_F(ReaderFlowsTest, EditingAndDeletingTheChosenReader)
{
    // Edit by GUID: the editor gets the stored card; Cancel writes nothing.
    dialogs->editor = [](TUserData& d) {
        d.Surname = QStringLiteral("Иванова");
        return false;
    };
    // The GUID is matched regardless of case; the lowercase form still finds Иванов.
    flows.EditReader(file, ivanov.GUID.toLower());
    EXPECT_EQ(dialogs->editorShown->PassportData, ivanov.PassportData);
    EXPECT_EQ(TUserDatabase(file).GetUser(ivanov.GUID).Surname, "Иванов");

    dialogs->editor = [](TUserData& d) {
        d.Surname = QStringLiteral("Иванова");
        return true;
    };
    flows.EditReader(file, ivanov.GUID);
    EXPECT_EQ(TUserDatabase(file).GetUser(ivanov.GUID).Surname, "Иванова");

    // From the list: Петров is row 1 of Иванова, Петров, Сидоров.
    dialogs->listChoice = 1;
    dialogs->editor = [](TUserData& d) {
        d.YearOfBirth = 1999;
        return true;
    };
    flows.EditReaderFromList(file);
    EXPECT_EQ(TUserDatabase(file).GetUser(petrov.GUID).YearOfBirth, 1999);

    dialogs->listChoice = std::nullopt;
    // A cancelled list deletes nothing.
    flows.DeleteReader(file);
    EXPECT_EQ(CountRows(file, "Users"), 4);
    dialogs->listChoice = 1;
    flows.DeleteReader(file);
    EXPECT_EQ(CountRows(file, "Users"), 3);
    // Reading a GUID that is no longer stored throws ZelvorError.
    EXPECT_THROW(TUserDatabase(file).GetUser(petrov.GUID), ZelvorError);
    EXPECT_TRUE(ctx.fake->texts().isEmpty()); // deleted without a question
}

} // namespace
