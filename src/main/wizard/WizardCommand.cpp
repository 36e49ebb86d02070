#include "main/wizard/WizardCommand.h"

#include "main/ImportControl.h"
#include "main/ZLVMainForm.h"
#include "main/wizard/StartValsWizardForm.h"
#include "shared/app/ProgramContext.h"

WizardCommand::WizardCommand(TZLVMainForm& form, ProgramContext& context, const MainFormServices& services)
    : QObject(&form), FForm(form), FContext(context), FRestartImport(services.RestartImport)
{
    form.ConnectAction(form.mnuOptionsWizard, [this] { mnuOptionsWizardClick(); });
}

void WizardCommand::mnuOptionsWizardClick()
{
    ShowStartValsWizard(FContext, &FForm);
    Options& settings = FContext.Settings();
    settings.RebuildStorageList();
    settings.LoadSettings();
    // The import program reads the settings only when it starts.
    if (FRestartImport)
        RestartZlvImport(FContext, FRestartImport);
    if (FForm.OnLoadCatalogue)
        FForm.OnLoadCatalogue();
    ReconnectRecorder(FForm.Recorder());
}
