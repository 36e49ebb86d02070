// The main program's start-up: the fixed sequence of steps between the
// splash window's appearance and the event loop. Each step reports on the
// splash window and in the log, in this order; windows of the program join the
// sequence at their place as they are built.

#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/lang/Language.h"
#include "shared/ui/FormBase.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/MemoEdit.h"
#include "shared/ui/ProgramStart.h"
#include "shared/ui/ProgressForm.h"
#include "shared/ui/SplashScreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace
{

const QString ApplicationTitle = QStringLiteral("Varnholt Zelvor");

// The splash stays up at least this long after the windows began to be
// localized, so that it can be read.
constexpr int MinimumSplashMs = 2000;

// The windows that live for the whole run (owned here, freed at the end).
struct StartupWindows {
    std::unique_ptr<QMainWindow> ZLVMainForm;
    std::unique_ptr<TFormProgress> FormProgress;
    std::unique_ptr<TfrmMemoEdit> frmMemoEdit;
};

// The main window until the catalogue window takes its place.
std::unique_ptr<QMainWindow> createMainForm(const ProgramContext& context)
{
    auto form = std::make_unique<ZlvMainWindow>(context);
    form->setObjectName(QStringLiteral("ZLVMainForm"));
    form->setWindowTitle(ApplicationTitle);
    form->resize(1000, 700);
    return form;
}

// The main window's first showing finishes the start-up: it localizes the
// windows and releases the splash once it has been up long enough.
void finishStartupOnFirstShow(const ProgramContext& context, StartupWindows& windows)
{
    QObject* mainForm = windows.ZLVMainForm.get();
    QTimer::singleShot(0, mainForm, [&context, &windows] {
        QElapsedTimer localizing;
        localizing.start();
        const QString language = context.Language();
        for (QWidget* w :
             {static_cast<QWidget*>(windows.ZLVMainForm.get()), static_cast<QWidget*>(windows.FormProgress.get()),
              static_cast<QWidget*>(windows.frmMemoEdit.get())}) {
            try {
                ApplyLanguage(language, QString(), GetLanguageFilePath(), w);
            } catch (const std::exception& e) {
                context.WriteLog(QStringLiteral("ApplicationEventsException: ") + ExceptionLogText(e));
            }
        }
        const int left = qMax<qint64>(0, MinimumSplashMs - localizing.elapsed());
        QTimer::singleShot(left, windows.ZLVMainForm.get(), [] { ReleaseSplashScreen(); });
    });
}

// The steps before the single-instance check: the splash and the language.
void beforeInstance(ProgramContext& context)
{
    const QPixmap icon = ApplicationIconPixmap();
    CreateSplashScreen();
    context.WriteLog(QStringLiteral("Begin"));
    SplashAddLine(ApplicationTitle, icon);
    SplashSetStatus(QStringLiteral("Localize"), icon);
    // A first start gets the installed language file before anything is read.
    EnsureLanguageFile();
    context.Texts().Load();
    SplashSetStatus(context.Texts().Text(QStringLiteral("Messages.CheckSingleInstance")), icon);
}

int runStartup(ProgramContext& context, QApplication& app)
{
    const QPixmap icon = ApplicationIconPixmap();
    const LocalizedTexts& texts = context.Texts();

    // A second start may call while this one is still starting (the splash
    // turns the event loop): the main window shows itself at the end anyway.
    QPointer<QMainWindow> activateTarget;
    QObject::connect(&context.Instance(), &SingleInstance::ActivateRequested, &context.Instance(),
                     [&context, &activateTarget] {
                         context.WriteLog(QStringLiteral("ActivateRequested"));
                         if (QMainWindow* form = activateTarget) {
                             if (form->isMinimized())
                                 form->showNormal();
                             form->show();
                             form->raise();
                             form->activateWindow();
                         }
                     });

    SplashSetStatus(texts.Text(QStringLiteral("Messages.CheckIniData")), icon);
    CheckAndAddIniData(GetLanguageFilePath(), BuiltInLanguageAdditions());
    context.WriteLog(QStringLiteral("CheckAndAddIniData"));

    context.WindowStates().FileName = GetStateFilePath();

    context.WriteLog(QStringLiteral("Initialize"));
    QApplication::setApplicationDisplayName(ApplicationTitle);
    context.WindowStates().OnError = [&context](const std::exception& e) {
        const QString text = context.UserText(e);
        context.WriteLog(QStringLiteral("ApplicationEventsException: ") + ExceptionLogText(e));
        ShowError(context.Prompts(), text);
    };

    StartupWindows windows;
    const QString creating = texts.Text(QStringLiteral("Messages.CreateMainForm"));
    SplashSetStatus(creating, icon);
    windows.ZLVMainForm = createMainForm(context);
    context.WriteLog(QStringLiteral("TZLVMainForm"));

    SplashSetStatus(creating, icon);
    windows.FormProgress = std::make_unique<TFormProgress>();
    context.WriteLog(QStringLiteral("TFormProgress"));

    // The settings object reports its storage checks as the splash status.
    SplashAddLine(texts.Text(QStringLiteral("Process.LoadOptions")), icon);
    if (!context.CreateOptionsAtStart([&icon](const QString& text) {
            if (!text.isEmpty())
                SplashSetStatus(text, icon);
        }))
        return SettingsNotLoadedExitCode;

    windows.frmMemoEdit = std::make_unique<TfrmMemoEdit>(context, windows.ZLVMainForm.get());

    SplashAddLine(texts.Text(QStringLiteral("Process.Run")), icon);

    QMainWindow* mainForm = windows.ZLVMainForm.get();
    activateTarget = mainForm;
    finishStartupOnFirstShow(context, windows);
    mainForm->show();
    const int result = app.exec();
    ReleaseSplashScreen();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    ProgramStart start;
    start.Identity = {QStringLiteral("Zelvor"), QStringLiteral("org.varnholt.Zelvor"), ApplicationTitle};
    start.AlwaysAccessible = true;
    start.BeforeInstance = beforeInstance;
    // The settings load has its place among the windows' creation.
    start.LoadsSettings = false;
    start.Run = runStartup;
    return RunProgram(argc, argv, start);
}
