// The windows of the table (WindowTable.h), for the screen-reader tests: they
// run under a real X server with Qt's AT-SPI bridge on, while a client
// of the accessibility bus reads them as a screen reader does.
//
// Driven line by line on stdin; every command is answered on stdout with
// "ok <command>" (or "error <text>") once it has been carried out:
//   show WINDOW      creates the window, shows and activates it, and waits
//                    until it shows its full content
//   do STEP [ARGS]   a step the window offers (see the table of windows)
//   minimize | restore | hide
//   language NAME    the language the next windows open in, as chosen by a
//                    librarian (ChooseLanguage)
//   quit
// A window is found by its object name, as the windows name themselves.

#include "WindowTable.h"

#include "common/WaitUntil.h"
#include "shared/app/ProgramContext.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/DialogKeys.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{

class Driver : public QObject
{
public:
    explicit Driver(ProgramContext& context) : FContext(context), FNotifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&FNotifier, &QSocketNotifier::activated, this, &Driver::readCommand);
    }
    ~Driver() override { closeWindow(); }

private:
    void answer(const QString& text)
    {
        std::fprintf(stdout, "%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }

    void readCommand()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The test is gone: never outlive it.
            FNotifier.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        FPending += QString::fromUtf8(buffer, int(n));
        qsizetype end;
        while ((end = FPending.indexOf(u'\n')) >= 0) {
            const QString line = FPending.left(end).trimmed();
            FPending.remove(0, end + 1);
            if (!line.isEmpty())
                run(line);
        }
    }

    void run(const QString& line)
    {
        QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const QString command = words.takeFirst();
        QWidget* w = FWindow.widget;
        if (command == QLatin1String("quit")) {
            answer(QStringLiteral("ok ") + line);
            QCoreApplication::exit(0);
            return;
        }
        if (command == QLatin1String("language")) {
            ChooseLanguage(FContext, words.join(u' '));
            return answer(QStringLiteral("ok ") + line);
        }
        if (command == QLatin1String("show")) {
            const auto it = WindowTable().find(words.value(0));
            if (it == WindowTable().end())
                return answer(QStringLiteral("error no window ") + words.value(0));
            closeWindow();
            FWindow = it->second(FContext);
            FWindow.widget->show();
            FWindow.widget->raise();
            FWindow.widget->activateWindow();
            if (FWindow.ready && !WaitUntil(FWindow.ready, 20000))
                return answer(QStringLiteral("error the window did not fill: ") + words.value(0));
        } else if (!w) {
            return answer(QStringLiteral("error no window shown"));
        } else if (command == QLatin1String("do")) {
            const auto it = FWindow.steps.find(words.value(0));
            if (it == FWindow.steps.end())
                return answer(QStringLiteral("error no step ") + words.value(0));
            it->second(words.mid(1));
        } else if (command == QLatin1String("minimize")) {
            w->showMinimized();
        } else if (command == QLatin1String("restore")) {
            w->showNormal();
            w->activateWindow();
        } else if (command == QLatin1String("hide")) {
            w->hide();
        } else {
            return answer(QStringLiteral("error unknown command ") + command);
        }
        answer(QStringLiteral("ok ") + line);
    }

    void closeWindow() { CloseWindow(FWindow); }

    ProgramContext& FContext;
    QSocketNotifier FNotifier;
    QString FPending;
    Window FWindow;
};

} // namespace

int main(int argc, char** argv)
{
    EnableAccessibilityBridge();
    QApplication app(argc, argv);
    InstallDialogReturnKey(app);
    ProgramContext context(
        {QStringLiteral("ZlvA11yWindows"), QStringLiteral("org.varnholt.ZlvA11yWindows"), QStringLiteral("Zelvor")},
        // The boxes a librarian answers, as the programs show them.
        std::make_shared<WidgetPromptService>(QStringLiteral("Varnholt Zelvor")));
    InstallLanguageFile(context);
    Driver driver(context);
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    return app.exec();
}
