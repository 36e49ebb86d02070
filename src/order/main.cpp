#include "order/ui/OrderTool.h"

int main(int argc, char* argv[])
{
    // The hot key is an X11 key grab: on a desktop that offers X11 beside
    // Wayland, take X11.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return RunProgram(argc, argv, OrderToolStart());
}
