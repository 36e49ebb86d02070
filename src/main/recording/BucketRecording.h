#pragma once
// Recording the main window's bucket for one reader: the record action
// (Ctrl+R) chooses the reader, lets the record dialog choose the card and
// the books, and then either hands the job to the recorder program (several
// card-reader slots) or writes the books itself onto the one card.

#include "cards/ui/RecBucketForm.h"
#include "shared/catalogue/UserDatabase.h"
#include "shared/ui/ReaderFlows.h"

#include <QObject>

#include <functional>
#include <memory>

class CardRecording;
class ProgramContext;
class TFormProgress;
class TZLVMainForm;

// The reader as the record dialog names it: empty for the default reader,
// else surname, name and patronymic.
QString ReaderDisplayName(const TUserData& reader);

class BucketRecording : public QObject
{
    Q_OBJECT
public:
    // Connects the window's record action.
    BucketRecording(TZLVMainForm& form, ProgramContext& context);
    ~BucketRecording() override;

    // With several slots (UseMultiUsb) through the recorder, else in-process.
    void ActionRecBucketExecute();

    // With several slots and none that can take a card, offers the slot
    // assignment ("SlotAssignNeededText"); Yes opens it through
    // OpenSlotSettings. Declining goes on.
    void CheckSlotsAssigned();
    // The default reader when the settings say so, else the reader by code
    // (offering to add one); false when no reader was chosen.
    bool ChooseReader(TUserData& reader);
    // The bucket's books into the dialog, in bucket order, each marked when
    // this reader (never the default reader) was already issued it.
    void FillRecordDialog(TRecBucketForm& dialog, const TUserData& reader);

    void RecordViaRecorderServer();
    void RecordToCard();

    // The settings window on its slots page (the settings window sets it).
    std::function<void()> OpenSlotSettings;
    // Shows the record dialog; true for OK. Tests choose books in its place.
    std::function<bool(TRecBucketForm&)> ShowRecordDialog;
    // The reader dialogs (the windows unless a test puts a script here).
    std::unique_ptr<ReaderDialogs> Dialogs;
    // The program's progress window; one of this object's own when unset.
    TFormProgress* Progress = nullptr;
    // Called in the GUI thread before an in-process run's worker starts.
    std::function<void(CardRecording&)> OnRunStarting;

private:
    TFormProgress& ProgressWindow();

    TZLVMainForm& FForm;
    ProgramContext& FContext;
    std::unique_ptr<TFormProgress> FOwnProgress;
};
