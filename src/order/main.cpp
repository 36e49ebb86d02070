#include "shared/base/LogUtils.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZlvOrder"));
    SetLogFileName(QStringLiteral("ZlvOrder.log"));
    SetPromptService(std::make_shared<WidgetPromptService>(QStringLiteral("ZlvOrder")));

    // One copy per session: a second start shows the running one and ends.
    TSingleInstance instance(QStringLiteral("org.varnholt.ZlvOrder"));
    if (!instance.Acquire()) {
        instance.ActivateRunning();
        return 0;
    }

    QMainWindow window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.setWindowTitle(QStringLiteral("ZlvOrder"));
    QObject::connect(&instance, &TSingleInstance::ActivateRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    return app.exec();
}
