#pragma once
// The reader operations of the programs: choose a reader by code or from the
// list, add, edit and delete one. Each works on the readers database at
// FileName (the UserDatabasePath folder + "users.mdb") with a connection of
// its own, asks through the prompt service and shows the three reader
// dialogs through ReaderDialogs. No database lock is held while a dialog or
// a message box waits for the librarian. Main thread only.
//
// Loading a reader by GUID needs no window: GetReaderByGUID (UserDatabase.h).

#include "shared/app/ProgramContext.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/UserDatabase.h"

#include <QString>

// The three reader dialogs, replaceable (tests put a script in their place).
class ReaderDialogs
{
public:
    virtual ~ReaderDialogs() = default;
    // The reader-code dialog; true for OK with the code typed or picked.
    virtual bool SelectUserCode(const QString& Caption, const QString& Prompt, QString& Code,
                                const TUserDataArray& Readers) = 0;
    // The reader list; true for OK with Index the position in Readers (-1
    // when nothing was selected).
    virtual bool SelectUser(const TUserDataArray& Readers, int& Index) = 0;
    // The card editor on Data; true for OK with Data as edited.
    virtual bool EditUser(TUserData& Data) = 0;
};

// The three dialogs as windows: TSelectUserCodeForm, TSelectUserForm and
// TUserEditForm.
class ReaderWindows : public ReaderDialogs
{
public:
    explicit ReaderWindows(const ProgramContext& context) : FContext(context) {}
    bool SelectUserCode(const QString& Caption, const QString& Prompt, QString& Code,
                        const TUserDataArray& Readers) override;
    bool SelectUser(const TUserDataArray& Readers, int& Index) override;
    bool EditUser(TUserData& Data) override;

private:
    const ProgramContext& FContext;
};

// The reader operations, asking through the context's prompt service and
// showing the given dialogs.
class ReaderFlows
{
public:
    ReaderFlows(const ProgramContext& context, ReaderDialogs& dialogs) : FContext(context), FDialogs(dialogs) {}

    // Asks for a reader code and resolves it: the reader's ID with Data, or
    // -1 (or 0 and less in general: no reader chosen) with Data cleared. With
    // OfferToAdd a code no reader has, a found reader the librarian does not
    // confirm, and a cancelled choice among several lead to a new reader
    // with that code.
    qint32 SelectReaderByCode(const QString& FileName, TUserData& Data, bool OfferToAdd);
    // The reader list over every reader; true with Data the chosen reader.
    bool SelectReaderFromList(const QString& FileName, TUserData& Data);
    // A new reader through the card editor, with Code filled in (may be
    // empty) and a new GUID; returns the new ID with Data the reader as
    // entered (its ID field left 0), or -1 with Data cleared when the editor
    // was cancelled.
    qint32 AddReader(const QString& FileName, const QString& Code, TUserData& Data);
    // The card editor on the reader with that GUID; OK writes it back.
    void EditReader(const QString& FileName, const QString& GUID);
    // Choose a reader from the list and delete it at once.
    void DeleteReader(const QString& FileName);
    // Choose a reader from the list and edit it.
    void EditReaderFromList(const QString& FileName);

private:
    void CheckThread() const;
    TModalResult AskYesNoBox(const QString& text) const;
    bool ChooseFromList(const TUserDataArray& readers, TUserData& chosen);
    TUserDataArray ListForChoice(const QString& fileName) const;

    const ProgramContext& FContext;
    ReaderDialogs& FDialogs;
};
