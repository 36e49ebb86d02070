#pragma once
// Message boxes and file dialogs go through one service, so that core code can
// ask the librarian a question without knowing about widgets, and tests answer
// in place of a person (no test ever waits on a window).

#include "shared/base/LogUtils.h"

#include <QFlags>
#include <QString>
#include <QStringList>

#include <functional>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
    mbYes = 0x01,
    mbNo = 0x02,
    mbOK = 0x04,
    mbCancel = 0x08,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

enum class TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo };

// The result of pressing Button.
TModalResult ModalResultOf(TMsgDlgBtn button);

class PromptService
{
public:
    virtual ~PromptService() = default;

    // Shows Text and returns the button chosen; closing the box counts as
    // Cancel (or No when there is no Cancel). May be called from any thread.
    virtual TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                    TMsgDlgBtn defaultButton) = 0;

    // File dialogs. Filter uses Qt's form ("Lists (*.xml);;All files (*)").
    // Return false when the user cancels; fileName holds the start name on entry.
    virtual bool OpenFileName(const QString& title, const QString& filter, QString& fileName) = 0;
    virtual bool OpenFileNames(const QString& title, const QString& filter, QStringList& fileNames) = 0;
    virtual bool SaveFileName(const QString& title, const QString& filter, QString& fileName) = 0;
    virtual bool SelectFolder(const QString& title, QString& folder) = 0;

    // An input box: Caption over Prompt and an edit holding Value; true with
    // the typed text in Value on OK. Services without a person cancel.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value);

    // The message box that is open with the text Shown says Text from now
    // on (a count of what came while it was open); false when no box with
    // that text is open. Services without a person have none open.
    virtual bool ReplaceOpenMessageText(const QString& shown, const QString& text);
};

// Boxes or dialogs of one kind, one at a time: while one is open, the next
// is not stacked on it, and the caller tells of it another way (brings the
// open one forward, counts it in the open one).
class OneAtATime
{
public:
    // Runs Show, which returns once what it opened has closed, unless a run
    // is on; answers whether it ran.
    bool Run(const std::function<void()>& show);
    bool IsOpen() const { return FOpen; }

private:
    bool FOpen = false;
};

// The service of a program without windows: every question is answered with
// its default button and every file dialog is cancelled; the text is logged.
class UnattendedPromptService : public PromptService
{
public:
    explicit UnattendedPromptService(ProgramLog log) : FLog(std::move(log)) {}

    TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TMsgDlgBtn defaultButton) override;
    bool OpenFileName(const QString&, const QString&, QString&) override { return false; }
    bool OpenFileNames(const QString&, const QString&, QStringList&) override { return false; }
    bool SaveFileName(const QString&, const QString&, QString&) override { return false; }
    bool SelectFolder(const QString&, QString&) override { return false; }

private:
    ProgramLog FLog;
};

// Shorthands for the common boxes.
void ShowMessage(PromptService& prompts, const QString& text);     // information, OK
void ShowWarning(PromptService& prompts, const QString& text);     // warning, OK
void ShowError(PromptService& prompts, const QString& text);       // error, OK
bool ConfirmOkCancel(PromptService& prompts, const QString& text); // OK / Cancel, OK default
TModalResult AskYesNoCancel(PromptService& prompts, const QString& text, TMsgDlgBtn defaultButton = mbYes);
bool AskYesNo(PromptService& prompts, const QString& text, TMsgDlgBtn defaultButton = mbYes); // true for Yes
