/*
 * Maps buttons to modal results and gives the fallbacks used by services without a person. It also
 * provides a reentrancy guard for dialogs. Every shorthand funnels into MessageDlg with a fixed
 * box type and button set, so a service's MessageDlg decides every answer.
 */
#include "shared/base/Prompts.h"

TModalResult ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes:
        return TModalResult::mrYes;
    case mbNo:
        return TModalResult::mrNo;
    case mbOK:
        return TModalResult::mrOk;
    case mbCancel:
        return TModalResult::mrCancel;
    case mbAbort:
        return TModalResult::mrAbort;
    case mbRetry:
        return TModalResult::mrRetry;
    case mbIgnore:
        return TModalResult::mrIgnore;
    }
    // Any value outside the seven single buttons, such as a combination of flags, yields mrNone.
    return TModalResult::mrNone;
}

bool PromptService::InputQuery(const QString&, const QString&, QString&)
{
    return false;
}

bool PromptService::ReplaceOpenMessageText(const QString&, const QString&)
{
    return false;
}

bool OneAtATime::Run(const std::function<void()>& show)
{
    // A call made while another run is open returns false without calling Show.
    if (FOpen)
        return false;
    FOpen = true;
    try {
        show();
    } catch (...) {
        FOpen = false;
        throw;
    }
    FOpen = false;
    return true;
}

TModalResult UnattendedPromptService::MessageDlg(const QString& text, TMsgDlgType, TMsgDlgButtons,
                                                 TMsgDlgBtn defaultButton)
{
    // The default button is the answer, so AskYesNo with default mbNo returns false when running
    // unattended.
    FLog.Write(text);
    return ModalResultOf(defaultButton);
}

void ShowMessage(PromptService& prompts, const QString& text)
{
    prompts.MessageDlg(text, TMsgDlgType::mtInformation, mbOK, mbOK);
}

void ShowWarning(PromptService& prompts, const QString& text)
{
    prompts.MessageDlg(text, TMsgDlgType::mtWarning, mbOK, mbOK);
}

void ShowError(PromptService& prompts, const QString& text)
{
    prompts.MessageDlg(text, TMsgDlgType::mtError, mbOK, mbOK);
}

bool ConfirmOkCancel(PromptService& prompts, const QString& text)
{
    // Only mrOk counts as consent; unattended services answer OK because it is the default.
    return prompts.MessageDlg(text, TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK) == TModalResult::mrOk;
}

TModalResult AskYesNoCancel(PromptService& prompts, const QString& text, TMsgDlgBtn defaultButton)
{
    return prompts.MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, defaultButton);
}

bool AskYesNo(PromptService& prompts, const QString& text, TMsgDlgBtn defaultButton)
{
    return prompts.MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo, defaultButton) == TModalResult::mrYes;
}
