#include "shared/LogUtils.h"
#include "shared/Options.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZlvImport"));
    SetLogFileName(QStringLiteral("ZlvImport.log"));
    SetPromptService(std::make_shared<WidgetPromptService>(QStringLiteral("ZlvImport")));
    const std::unique_ptr<TOptions> options = CreateOptionsAtStart();
    if (!options)
        return SettingsNotLoadedExitCode;

    QMainWindow window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.setWindowTitle(QStringLiteral("ZlvImport"));
    window.show();
    return app.exec();
}
