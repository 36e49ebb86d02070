#include "shared/LogUtils.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZlvImport"));
    SetLogFileName(QStringLiteral("ZlvImport.log"));
    SetPromptService(std::make_shared<WidgetPromptService>(QStringLiteral("ZlvImport")));

    QMainWindow window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.setWindowTitle(QStringLiteral("ZlvImport"));
    window.show();
    return app.exec();
}
