#include "shared/ui/ProgramStart.h"

int main(int argc, char* argv[])
{
    ProgramStart start;
    start.Identity = {QStringLiteral("ZlvRecorder"), QStringLiteral("org.varnholt.ZlvRecorder"),
                      QStringLiteral("ZlvRecorder")};
    start.Run = RunStandInMainWindow;
    return RunProgram(argc, argv, start);
}
