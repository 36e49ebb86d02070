#include "main/wizard/WizardCommand.h"

#include "main/ImportControl.h"
#include "main/ZLVMainForm.h"
#include "main/wizard/StartValsWizardForm.h"
#include "shared/app/ProgramContext.h"

#include <exception>

WizardCommand::WizardCommand(TZLVMainForm& form, ProgramContext& context, const MainFormServices& services)
    : QObject(&form), FForm(form), FContext(context), FRestartImport(services.RestartImport)
{
    form.ConnectAction(form.mnuOptionsWizard, [this] { mnuOptionsWizardClick(); });
}

void WizardCommand::mnuOptionsWizardClick()
{
    // The settings it saved are read and the catalogue listed while the
    // wizard is still up: when it hides, the window manager hands the focus
    // straight to the listed row, not first to the control the wizard was
    // opened from.
    // A failure there is raised again once the wizard's own event loop has
    // ended, to be caught where the menu command's failures are.
    std::exception_ptr failure;
    ShowStartValsWizard(FContext, &FForm, [this, &failure] {
        try {
            Options& settings = FContext.Settings();
            settings.RebuildStorageList();
            settings.LoadSettings();
            if (FForm.OnLoadCatalogue)
                FForm.OnLoadCatalogue();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    // The import program reads the settings only when it starts.
    if (FRestartImport)
        RestartZlvImport(FContext, FRestartImport);
    ReconnectRecorder(FForm.Recorder());
}
