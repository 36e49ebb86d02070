#include "shared/ui/ProgramStart.h"

int main(int argc, char* argv[])
{
    ProgramStart start;
    start.Identity = {QStringLiteral("ZlvImport"), QStringLiteral("org.varnholt.ZlvImport"),
                      QStringLiteral("ZlvImport")};
    start.Run = RunStandInMainWindow;
    return RunProgram(argc, argv, start);
}
