/*
 * Carries out the reader operations through a replaceable ReaderDialogs and the context's prompt
 * service, with language-file texts that fall back to the English defaults below. Each public
 * operation first asserts that it runs on the main thread. Each TUserDatabase is a temporary for
 * one call and is destroyed at the end of its statement, so no connection stays open while a
 * dialog waits. SelectReaderByCode and the list operations share ChooseFromList, and the code path
 * can end in AddReader.
 */
#include "shared/ui/ReaderFlows.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Prompts.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/SelectUserCodeForm.h"
#include "shared/ui/SelectUserForm.h"
#include "shared/ui/UserEditForm.h"

#include <QThread>

namespace
{

// Built-in texts for a language file that lacks the key.
const QString DefReaderCode = QStringLiteral("Reader code");
const QString DefEnterReaderCode = QStringLiteral("Enter the reader code:");
// MessageText fills each %s in order; here it takes the code that was entered.
const QString DefNoReadersWithCode = QStringLiteral("No reader has the code \"%s\".");
const QString DefWantToAddNewReader = QStringLiteral("Do you want to add a new reader?");
// The four %s take the full name, the year of birth, the code and a line break that puts the
// question on its own line.
const QString DefReaderFound = QStringLiteral("Reader found: %s, born %s, code %s.%sIs this the reader?");
const QString DefNoReaderFound = QStringLiteral("No reader found.");

} // namespace

bool ReaderWindows::SelectUserCode(const QString& Caption, const QString& Prompt, QString& Code,
                                   const TUserDataArray& Readers)
{
    return TSelectUserCodeForm::Execute(Caption, Prompt, Code, Readers);
}

bool ReaderWindows::SelectUser(const TUserDataArray& Readers, int& Index)
{
    return TSelectUserForm::Execute(FContext, Readers, Index);
}

bool ReaderWindows::EditUser(TUserData& Data)
{
    return TUserEditForm::Execute(FContext, Data);
}

void ReaderFlows::CheckThread() const
{
    // Q_ASSERT_X is checked only in debug builds.
    Q_ASSERT_X(QThread::currentThread() == FContext.MainThread(), "ReaderFlows",
               "reader dialogs outside the GUI thread");
}

TModalResult ReaderFlows::AskYesNoBox(const QString& text) const
{
    // Yes is the default button; callers compare the result with mrYes or mrNo, so any other way
    // of closing the box counts as neither.
    return FContext.Prompts().MessageDlg(text, TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes) | mbNo, mbYes);
}

// The reader chosen from the list dialog; false for Cancel, and for an OK
// with nothing selected (the list may be left without a selection).
bool ReaderFlows::ChooseFromList(const TUserDataArray& readers, TUserData& chosen)
{
    // Starting at -1 makes a dialog that leaves Index untouched count as no choice.
    int index = -1;
    if (!FDialogs.SelectUser(readers, index) || index < 0 || index >= readers.size())
        return false;
    chosen = readers[index];
    return true;
}

// The readers of the list, or none after "txtNoReaderFound" was shown.
TUserDataArray ReaderFlows::ListForChoice(const QString& fileName) const
{
    TUserDataArray readers = TUserDatabase(fileName).ListUsers();
    if (readers.isEmpty())
        ShowMessage(FContext.Prompts(), FContext.Texts().TextOr(QStringLiteral("txtNoReaderFound"), DefNoReaderFound));
    return readers;
}

qint32 ReaderFlows::SelectReaderByCode(const QString& FileName, TUserData& Data, bool OfferToAdd)
{
    CheckThread();
    // Cleared first so that every -1 return leaves Data empty.
    Data.Clear();
    TUserDataArray readers = TUserDatabase(FileName).ListUsers();
    QString code;
    // The dialog gets every reader to pick from but returns only a code, possibly typed or empty,
    // which is looked up again below.
    if (!FDialogs.SelectUserCode(FContext.Texts().TextOr(QStringLiteral("txtReaderCode"), DefReaderCode),
                                 FContext.Texts().TextOr(QStringLiteral("txtEnterReaderCode"), DefEnterReaderCode),
                                 code, readers))
        return -1;
    readers = TUserDatabase(FileName).FindUsersByCode(code);

    if (readers.isEmpty()) {
        const QString noReader =
            MessageText(FContext.Texts(), QStringLiteral("txtNoReadersWithCode"), DefNoReadersWithCode, {code});
        if (!OfferToAdd) {
            ShowMessage(FContext.Prompts(), noReader);
            return -1;
        }
        const QString question =
            noReader + u'\n' + FContext.Texts().TextOr(QStringLiteral("txtWantToAddNewReader"), DefWantToAddNewReader);
        // Example: code 17 matches nobody and the librarian answers Yes; the card editor opens
        // with Code 17 filled in, and the new ID is returned.
        if (AskYesNoBox(question) == TModalResult::mrYes)
            return AddReader(FileName, code, Data);
        return -1;
    }

    if (readers.size() == 1) {
        Data = readers.first();
        const QString names = Data.Surname + u' ' + Data.Name + u' ' + Data.Patronymic;
        const QString question =
            MessageText(FContext.Texts(), QStringLiteral("txtReaderFound"), DefReaderFound,
                        {names, QString::number(Data.YearOfBirth), Data.Code, QStringLiteral("\n")});
        // Only No means "another reader with this code"; any other answer
        // keeps the reader found.
        if (AskYesNoBox(question) == TModalResult::mrNo) {
            Data.Clear();
            return AddReader(FileName, code, Data);
        }
        return Data.ID;
    }

    // Several readers share the code, and the list shows only them.
    TUserData chosen;
    if (ChooseFromList(readers, chosen)) {
        Data = chosen;
        return Data.ID;
    }
    // Reached on Cancel or on an OK with no selection; the offer to add is made here regardless of
    // OfferToAdd.
    if (AskYesNoBox(FContext.Texts().TextOr(QStringLiteral("txtWantToAddNewReader"), DefWantToAddNewReader)) ==
        TModalResult::mrYes)
        return AddReader(FileName, code, Data);
    return -1;
}

bool ReaderFlows::SelectReaderFromList(const QString& FileName, TUserData& Data)
{
    CheckThread();
    const TUserDataArray readers = ListForChoice(FileName);
    if (readers.isEmpty())
        return false;
    return ChooseFromList(readers, Data);
}

qint32 ReaderFlows::AddReader(const QString& FileName, const QString& Code, TUserData& Data)
{
    CheckThread();
    TUserData record;
    if (!Code.isEmpty())
        record.Code = Code;
    record.GUID = NewGuidString();
    qint32 result = -1;
    if (FDialogs.EditUser(record))
        result = TUserDatabase(FileName).AddUser(record);
    // Data gets the record as edited; the new ID is not written into it, so callers use the return
    // value.
    if (result < 0)
        Data.Clear();
    else
        Data = record;
    return result;
}

void ReaderFlows::EditReader(const QString& FileName, const QString& GUID)
{
    CheckThread();
    // The editor opens after the reading connection is gone; OK writes through a new one under the
    // GUID the record was read with.
    TUserData record = TUserDatabase(FileName).GetUser(GUID);
    if (FDialogs.EditUser(record))
        TUserDatabase(FileName).UpdateUser(GUID, record);
}

void ReaderFlows::DeleteReader(const QString& FileName)
{
    CheckThread();
    const TUserDataArray readers = ListForChoice(FileName);
    TUserData chosen;
    // Deleted by GUID with no further question; an empty list has already shown its message in
    // ListForChoice.
    if (!readers.isEmpty() && ChooseFromList(readers, chosen))
        TUserDatabase(FileName).DeleteUser(chosen.GUID);
}

void ReaderFlows::EditReaderFromList(const QString& FileName)
{
    CheckThread();
    const TUserDataArray readers = ListForChoice(FileName);
    TUserData chosen;
    // EditReader reloads the reader by GUID instead of using the list's copy.
    if (!readers.isEmpty() && ChooseFromList(readers, chosen))
        EditReader(FileName, chosen.GUID);
}
