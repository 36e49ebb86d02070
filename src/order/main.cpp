#include "shared/ui/ProgramStart.h"

int main(int argc, char* argv[])
{
    ProgramStart start;
    start.Identity = {QStringLiteral("ZlvOrder"), QStringLiteral("org.varnholt.ZlvOrder"), QStringLiteral("ZlvOrder")};
    start.LoadsSettings = false; // the order tool keeps no settings
    start.Run = RunStandInMainWindow;
    return RunProgram(argc, argv, start);
}
