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
    return TModalResult::mrNone;
}

TModalResult UnattendedPromptService::MessageDlg(const QString& text, TMsgDlgType, TMsgDlgButtons,
                                                 TMsgDlgBtn defaultButton)
{
    FLog.Write(text);
    return ModalResultOf(defaultButton);
}

void ShowMessage(IPromptService& prompts, const QString& text)
{
    prompts.MessageDlg(text, TMsgDlgType::mtInformation, mbOK, mbOK);
}

void ShowWarning(IPromptService& prompts, const QString& text)
{
    prompts.MessageDlg(text, TMsgDlgType::mtWarning, mbOK, mbOK);
}

void ShowError(IPromptService& prompts, const QString& text)
{
    prompts.MessageDlg(text, TMsgDlgType::mtError, mbOK, mbOK);
}

bool ConfirmOkCancel(IPromptService& prompts, const QString& text)
{
    return prompts.MessageDlg(text, TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK) == TModalResult::mrOk;
}

TModalResult AskYesNoCancel(IPromptService& prompts, const QString& text, TMsgDlgBtn defaultButton)
{
    return prompts.MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, defaultButton);
}

bool AskYesNo(IPromptService& prompts, const QString& text, TMsgDlgBtn defaultButton)
{
    return prompts.MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo, defaultButton) == TModalResult::mrYes;
}
