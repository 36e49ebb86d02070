#pragma once
// The main window's wizard menu command (mnuOptionsWizard): the start-values
// wizard, then everything that reads the settings brought in line with what
// it saved: the storage list and the settings, the import program, the
// catalogue and the recorder.

#include <QObject>

#include <functional>

class ProgramContext;
class TZLVMainForm;
struct MainFormServices;

class WizardCommand : public QObject
{
    Q_OBJECT
public:
    // Connects mnuOptionsWizard of Form; keeps the services' import restart.
    WizardCommand(TZLVMainForm& form, ProgramContext& context, const MainFormServices& services);

    void mnuOptionsWizardClick();

private:
    TZLVMainForm& FForm;
    ProgramContext& FContext;
    std::function<void()> FRestartImport;
};
