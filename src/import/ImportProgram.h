#pragma once
// The import program's part of the start, after the common start has made
// the context and loaded the settings. In two steps, because the bus name is
// taken between them: Prepare lowers the priority, makes the main window and
// the engine and puts the commands on the bus; Run (once the name is owned)
// fills the window, goes to the tray or shows it, and runs the event loop
// until the one shutdown, whether it comes from the Quit command, the tray
// menu, SIGTERM or the end of the bus.

#include "MainImportForm.h"

#include <QStringList>

#include <memory>

class QApplication;
class TerminationSignal;

// Whether the command line asks to start hidden in the tray: any argument
// "-m", whatever its letter case.
bool StartsHidden(const QStringList& arguments);

// A child of the context's single-instance object, so that a copy which
// finds the name taken (and never runs) still lets go of its window while
// the application exists.
class ImportProgram : public QObject
{
    Q_OBJECT
public:
    ImportProgram(ProgramContext& context, TMainImportForm::EngineFactory makeEngine, QObject* parent);
    ~ImportProgram() override;

    // Throws when the queue or the engine cannot be set up; the program then
    // ends with an error and never owns its name.
    void Prepare();
    // Returns the exit code.
    int Run(QApplication& app);

    // Whether another copy owns the program's bus name now: a second start
    // then makes no window and no engine, it only hands over to the first.
    static bool RunsElsewhere(const ProgramContext& context);

private:
    ProgramContext& FContext;
    std::unique_ptr<TMainImportForm> FForm;
    std::unique_ptr<ImportCommands> FCommands;
    std::unique_ptr<TerminationSignal> FTermination;
};

// The engine of the running program.
std::unique_ptr<ImportRunner> MakeImportEngine(ProgramContext& context);
