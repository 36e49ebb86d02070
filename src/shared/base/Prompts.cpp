#include "shared/base/Prompts.h"

#include "shared/base/LogUtils.h"

#include <QMutex>

namespace {

TModalResult resultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return TModalResult::mrYes;
    case mbNo: return TModalResult::mrNo;
    case mbOK: return TModalResult::mrOk;
    case mbCancel: return TModalResult::mrCancel;
    case mbAbort: return TModalResult::mrAbort;
    case mbRetry: return TModalResult::mrRetry;
    case mbIgnore: return TModalResult::mrIgnore;
    }
    return TModalResult::mrNone;
}

class UnattendedPromptService : public IPromptService
{
public:
    TModalResult MessageDlg(const QString& text, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn defaultButton) override
    {
        WriteLog(text);
        return resultOf(defaultButton);
    }
    bool OpenFileName(const QString&, const QString&, QString&) override { return false; }
    bool OpenFileNames(const QString&, const QString&, QStringList&) override { return false; }
    bool SaveFileName(const QString&, const QString&, QString&) override { return false; }
    bool SelectFolder(const QString&, QString&) override { return false; }
};

QMutex serviceMutex;
std::shared_ptr<IPromptService> currentService;

} // namespace

std::shared_ptr<IPromptService> Prompts()
{
    static const auto unattended = std::make_shared<UnattendedPromptService>();
    QMutexLocker lock(&serviceMutex);
    return currentService ? currentService : unattended;
}

void SetPromptService(std::shared_ptr<IPromptService> service)
{
    QMutexLocker lock(&serviceMutex);
    currentService = std::move(service);
}

void ShowMessage(const QString& text) { Prompts()->MessageDlg(text, TMsgDlgType::mtInformation, mbOK, mbOK); }
void ShowWarning(const QString& text) { Prompts()->MessageDlg(text, TMsgDlgType::mtWarning, mbOK, mbOK); }
void ShowError(const QString& text) { Prompts()->MessageDlg(text, TMsgDlgType::mtError, mbOK, mbOK); }

bool ConfirmOkCancel(const QString& text)
{
    return Prompts()->MessageDlg(text, TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK) == TModalResult::mrOk;
}

TModalResult AskYesNoCancel(const QString& text, TMsgDlgBtn defaultButton)
{
    return Prompts()->MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, defaultButton);
}

bool AskYesNo(const QString& text, TMsgDlgBtn defaultButton)
{
    return Prompts()->MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo, defaultButton) == TModalResult::mrYes;
}
