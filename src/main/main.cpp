// The main program's start-up: the fixed sequence of steps between the
// splash window's appearance and the event loop. Each step reports on the
// splash window and in the log, in this order; windows of the program join the
// sequence at their place as they are built.

#include "shared/base/Exceptions.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/base/LogUtils.h"
#include "shared/options/Options.h"
#include "shared/base/Paths.h"
#include "shared/ini/RegIniUtils.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormBase.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/FormStorage.h"
#include "shared/ui/MemoEdit.h"
#include "shared/ui/ProgressForm.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/WidgetPromptService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace
{

const QString ApplicationTitle = QStringLiteral("Varnholt Zelvor");

// Exit code of a start-up step that failed with an exception no handler took
// (the run time ended the program the same way).
constexpr int ExitUnhandledException = 217;

// The splash stays up at least this long after the windows began to be
// localized, so that it can be read.
constexpr int MinimumSplashMs = 2000;

// The windows that live for the whole run (owned here, freed at the end).
struct TStartupWindows {
    std::unique_ptr<QMainWindow> ZLVMainForm;
    std::unique_ptr<TFormProgress> FormProgress;
    std::unique_ptr<TfrmMemoEdit> frmMemoEdit;
};

QString currentLanguage()
{
    TiniQuenbyLanguage language(GetLanguageFilePath());
    return language.Language();
}

// The main window until the catalogue window takes its place.
std::unique_ptr<QMainWindow> createMainForm()
{
    auto form = std::make_unique<TZlvMainWindow>();
    form->setObjectName(QStringLiteral("ZLVMainForm"));
    form->setWindowTitle(ApplicationTitle);
    form->resize(1000, 700);
    return form;
}

// The main window's first showing finishes the start-up: it localizes the
// windows and releases the splash once it has been up long enough.
void finishStartupOnFirstShow(TStartupWindows& windows)
{
    QObject* mainForm = windows.ZLVMainForm.get();
    QTimer::singleShot(0, mainForm, [&windows] {
        QElapsedTimer localizing;
        localizing.start();
        const QString language = currentLanguage();
        for (QWidget* w :
             {static_cast<QWidget*>(windows.ZLVMainForm.get()), static_cast<QWidget*>(windows.FormProgress.get()),
              static_cast<QWidget*>(windows.frmMemoEdit.get())}) {
            try {
                ApplyLanguage(language, QString(), GetLanguageFilePath(), w);
            } catch (const std::exception& e) {
                WriteLog(QStringLiteral("ApplicationEventsException: ") + ExceptionLogText(e));
            }
        }
        const int left = qMax<qint64>(0, MinimumSplashMs - localizing.elapsed());
        QTimer::singleShot(left, windows.ZLVMainForm.get(), [] { ReleaseSplashScreen(); });
    });
}

int runStartup(QApplication& app)
{
    const QPixmap icon = ApplicationIconPixmap();

    WriteLog(QStringLiteral("Begin"));
    SplashAddLine(ApplicationTitle, icon);
    SplashSetStatus(QStringLiteral("Localize"), icon);
    // A first start gets the installed language file before anything is read.
    EnsureLanguageFile();
    LoadLocalizedTexts();

    SplashSetStatus(LocalizedText(QStringLiteral("Messages.CheckSingleInstance")), icon);
    TSingleInstance instance(QStringLiteral("org.varnholt.Zelvor"));
    if (!instance.Acquire()) {
        // Another copy runs: it shows itself, this one ends.
        instance.ActivateRunning();
        return 0;
    }
    WriteLog(QStringLiteral("CheckSingleInstance"));
    // A second start may call while this one is still starting (the splash
    // turns the event loop): the main window shows itself at the end anyway.
    QPointer<QMainWindow> activateTarget;
    QObject::connect(&instance, &TSingleInstance::ActivateRequested, &instance, [&activateTarget] {
        WriteLog(QStringLiteral("ActivateRequested"));
        if (QMainWindow* form = activateTarget) {
            if (form->isMinimized())
                form->showNormal();
            form->show();
            form->raise();
            form->activateWindow();
        }
    });

    SplashSetStatus(LocalizedText(QStringLiteral("Messages.CheckIniData")), icon);
    CheckAndAddIniData(GetLanguageFilePath(), BuiltInLanguageAdditions());
    WriteLog(QStringLiteral("CheckAndAddIniData"));

    SetRegIniKind(RegIniKindIniFile);
    SetRegIniFileName(GetStateFilePath());

    WriteLog(QStringLiteral("Initialize"));
    QApplication::setApplicationDisplayName(ApplicationTitle);
    TFormStorage::SetErrorHandler([](const std::exception& e) {
        const QString text = ExceptionText(e);
        WriteLog(QStringLiteral("ApplicationEventsException: ") + ExceptionLogText(e));
        ShowError(text);
    });

    TStartupWindows windows;
    const QString creating = LocalizedText(QStringLiteral("Messages.CreateMainForm"));
    SplashSetStatus(creating, icon);
    windows.ZLVMainForm = createMainForm();
    WriteLog(QStringLiteral("TZLVMainForm"));

    SplashSetStatus(creating, icon);
    windows.FormProgress = std::make_unique<TFormProgress>();
    WriteLog(QStringLiteral("TFormProgress"));

    // The settings object reports its storage checks as the splash status.
    SplashAddLine(LocalizedText(QStringLiteral("Process.LoadOptions")), icon);
    const std::unique_ptr<TOptions> options = CreateOptionsAtStart([&icon](const QString& text) {
        if (!text.isEmpty())
            SplashSetStatus(text, icon);
    });
    if (!options)
        return SettingsNotLoadedExitCode;

    windows.frmMemoEdit = std::make_unique<TfrmMemoEdit>(windows.ZLVMainForm.get());

    SplashAddLine(LocalizedText(QStringLiteral("Process.Run")), icon);

    QMainWindow* mainForm = windows.ZLVMainForm.get();
    activateTarget = mainForm;
    finishStartupOnFirstShow(windows);
    mainForm->show();
    const int result = app.exec();
    ReleaseSplashScreen();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    // Librarians who are blind use the program with a screen reader: the
    // AT-SPI bridge is always on.
    EnableAccessibilityBridge();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvor"));
    QApplication::setWindowIcon(QIcon(ApplicationIconPixmap()));
    SetLogFileName(QStringLiteral("Zelvor.log"));
    SetPromptService(std::make_shared<WidgetPromptService>(ApplicationTitle));
    CreateSplashScreen();
    try {
        return runStartup(app);
    } catch (const std::exception& e) {
        const QString text = ExceptionText(e);
        WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        ShowError(text);
        return ExitUnhandledException;
    }
}
