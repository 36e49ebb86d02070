#include "shared/base/LogUtils.h"
#include "shared/options/Options.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZlvRecorder"));
    SetLogFileName(QStringLiteral("ZlvRecorder.log"));
    SetPromptService(std::make_shared<WidgetPromptService>(QStringLiteral("ZlvRecorder")));

    // One copy per session: a second start shows the running one and ends.
    TSingleInstance instance(QStringLiteral("org.varnholt.ZlvRecorder"));
    if (!instance.Acquire()) {
        instance.ActivateRunning();
        return 0;
    }
    const std::unique_ptr<TOptions> options = CreateOptionsAtStart();
    if (!options)
        return SettingsNotLoadedExitCode;

    QMainWindow window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.setWindowTitle(QStringLiteral("ZlvRecorder"));
    QObject::connect(&instance, &TSingleInstance::ActivateRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    return app.exec();
}
