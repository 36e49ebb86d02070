/*
 * Starts a Qt widget program. When no display can be found it prints a message and exits with a
 * code before any application object exists. Otherwise it builds the application and its context,
 * then runs a fixed sequence before the program's own Run: a bus check, the language, the caller's
 * hook, the single-instance claim, the settings load and any bus objects. Where the
 * single-instance claim falls depends on whether the program registers bus objects. Any
 * std::exception that escapes is logged, shown to the user and turned into an exit code.
 */
#include "shared/ui/ProgramStart.h"

#include "shared/base/Exceptions.h"
#include "shared/base/Prompts.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/DialogKeys.h"
#include "shared/ui/ProgramLanguage.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QMainWindow>

#include <cstdio>

namespace
{

// Platform plugins that draw without a display server.
bool needsNoDisplay(const QString& platform)
{
    static const QStringList displayless = {
        QStringLiteral("offscreen"), QStringLiteral("minimal"), QStringLiteral("minimalegl"),  QStringLiteral("vnc"),
        QStringLiteral("linuxfb"),   QStringLiteral("eglfs"),   QStringLiteral("vkkhrdisplay")};
    // "vnc:size=800x600", or fallbacks "xcb;offscreen": any display-less
    // entry is enough.
    for (const QString& entry : platform.split(u';', Qt::SkipEmptyParts)) {
        // Only the part before the first colon is compared, case-insensitively, so
        // "VNC:size=800x600" counts as vnc.
        if (displayless.contains(entry.section(u':', 0, 0).trimmed(), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The platform named on the command line ("-platform offscreen"), which Qt
// prefers to the environment.
QString platformArgument(const QStringList& arguments)
{
    // Starts at 1 to skip the program's path, and the first platform option found wins; a trailing
    // "-platform" with no value yields nothing.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if ((a == QLatin1String("-platform") || a == QLatin1String("--platform")) && i + 1 < arguments.size())
            return arguments[i + 1];
        // Everything after the first '=' is kept, so "-platform=vnc:size=800x600" yields
        // "vnc:size=800x600".
        if (a.startsWith(QLatin1String("-platform=")) || a.startsWith(QLatin1String("--platform=")))
            return a.section(u'=', 1);
    }
    return {};
}

QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// A second copy asks the running one to show itself and ends.
bool takeSingleInstance(ProgramContext& context)
{
    SingleInstance& instance = context.Instance();
    if (instance.Acquire()) {
        context.WriteLog(QStringLiteral("CheckSingleInstance"));
        return true;
    }
    instance.ActivateRunning();
    return false;
}

// A program the bus activated on a call finds the bus's address in
// DBUS_STARTER_ADDRESS.
bool starterBusGone()
{
    // True only when the program was started by the bus and that session bus can no longer be
    // reached.
    return !qEnvironmentVariableIsEmpty("DBUS_STARTER_ADDRESS") && !QDBusConnection::sessionBus().isConnected();
}

int runInContext(ProgramContext& context, QApplication& app, const ProgramStart& start)
{
    if (starterBusGone()) {
        context.WriteLog(QStringLiteral("The session bus that started the program is gone"));
        return StarterBusGoneExitCode;
    }
    // Qt's own texts (the buttons of boxes, the file dialogs), dates and
    // numbers speak the chosen language from the first box on.
    if (const QString language = context.Language(); !language.isEmpty())
        ApplyProgramLanguage(language);
    if (start.BeforeInstance)
        start.BeforeInstance(context);
    // With bus objects to register, the claim waits until settings are loaded and the objects
    // registered. Without them, a second copy ends before it loads any settings.
    const bool nameLast = bool(start.RegisterBusObjects);
    if (!nameLast && !takeSingleInstance(context))
        return 0;
    // A failed settings load ends the program with its own exit code, and Run is never reached.
    if (start.LoadsSettings && !context.CreateOptionsAtStart())
        return SettingsNotLoadedExitCode;
    if (nameLast) {
        start.RegisterBusObjects(context);
        if (!takeSingleInstance(context))
            return 0;
    }
    return start.Run(context, app);
}

} // namespace

QString MissingDisplayText(const QString& programName, const QStringList& arguments, const QString& display,
                           const QString& waylandDisplay, const QString& platform)
{
    const QString named = platformArgument(arguments);
    // A command-line platform replaces QT_QPA_PLATFORM in the check. For example, with DISPLAY and
    // WAYLAND_DISPLAY empty, "-platform offscreen" gives an empty text and the start goes on.
    if (!display.isEmpty() || !waylandDisplay.isEmpty() || needsNoDisplay(named.isEmpty() ? platform : named))
        return {};
    return programName +
           QStringLiteral(": no graphical display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                          "Start it in a desktop session, or without a screen with QT_QPA_PLATFORM=offscreen.\n");
}

int RunProgram(int argc, char* argv[], const ProgramStart& start)
{
    const QString missing =
        MissingDisplayText(start.Identity.Name, argumentList(argc, argv), qEnvironmentVariable("DISPLAY"),
                           qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("QT_QPA_PLATFORM"));
    // The message goes to stderr because no window can open without a display, and QApplication is
    // never built.
    if (!missing.isEmpty()) {
        std::fputs(missing.toLocal8Bit().constData(), stderr);
        return NoDisplayExitCode;
    }
    if (start.AlwaysAccessible)
        EnableAccessibilityBridge();

    QApplication app(argc, argv);
    InstallDialogReturnKey(app);
    QApplication::setApplicationName(start.Identity.Name);
    QApplication::setWindowIcon(QIcon(ApplicationIconPixmap()));
    ProgramContext context(start.Identity, std::make_shared<WidgetPromptService>(
                                               [identity = start.Identity] { return ProgramTitle(identity); }));
    // Exceptions derived from std::exception, whether from the start sequence or from Run, end in
    // UnhandledExceptionExitCode after being logged and shown; any other exception passes through.
    try {
        return runInContext(context, app, start);
    } catch (const std::exception& e) {
        const QString text = context.UserText(e);
        context.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        ShowError(context.Prompts(), text);
        return UnhandledExceptionExitCode;
    }
}

int RunStandInMainWindow(ProgramContext& context, QApplication& app)
{
    QMainWindow window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.setWindowTitle(context.Identity().Name);
    // A second copy's activation request restores this window from minimised and brings it to the
    // front.
    QObject::connect(&context.Instance(), &SingleInstance::ActivateRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    return app.exec();
}
