/*
 * Starts the import program through RunProgram. When no other copy holds the bus name, the
 * ImportProgram is made and prepared while the bus objects are registered, so the engine and the
 * commands exist before the name is taken. Otherwise it is made only when Run finds none, and it
 * is deleted once its Run returns.
 */
#include "ImportProgram.h"
#include "shared/ipc/BusNames.h"

#include "shared/ipc/SingleInstance.h"
#include "shared/ui/ProgramStart.h"

#include <QPointer>

int main(int argc, char* argv[])
{
    // A QPointer, so Run sees null both when prepare never ran and when the object was destroyed
    // before Run, for instance with its parent.
    QPointer<ImportProgram> program;
    const auto prepare = [&program](ProgramContext& context) {
        program = new ImportProgram(context, MakeImportEngine, &context.Instance());
        program->Prepare();
    };
    ProgramStart start;
    start.Identity = {QStringLiteral("ZlvImport"), ImportBusName, QStringLiteral("Zelvor Import"),
                      QStringLiteral("MainImportForm.Caption")};
    // The name is taken once the engine and the commands exist.
    start.RegisterBusObjects = [&prepare](ProgramContext& context) {
        if (!ImportProgram::RunsElsewhere(context))
            prepare(context);
    };
    start.Run = [&program, &prepare](ProgramContext& context, QApplication& app) {
        // The copy that owned the name ended in between.
        if (!program)
            prepare(context);
        const int code = program->Run(app);
        delete program;
        return code;
    };
    return RunProgram(argc, argv, start);
}
