#include "shared/LogUtils.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZlvOrder"));
    SetLogFileName(QStringLiteral("ZlvOrder.log"));
    SetPromptService(std::make_shared<WidgetPromptService>(QStringLiteral("ZlvOrder")));

    QMainWindow window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.setWindowTitle(QStringLiteral("ZlvOrder"));
    window.show();
    return app.exec();
}
