// The main program's start-up: the fixed sequence of steps between the
// splash window's appearance and the event loop. Each step reports on the
// splash window and in the log, in this order; windows of the program join the
// sequence at their place as they are built.

#include "cards/ui/PlayListEditForm.h"
#include "main/ZLVMainForm.h"
#include "main/bucketlists/BucketLists.h"
#include "main/recording/BucketRecording.h"
#include "main/wizard/StartupWizard.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/ipc/BusNames.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/lang/Language.h"
#include "shared/ui/MemoEdit.h"
#include "shared/ui/ProgramLanguage.h"
#include "shared/ui/ProgramStart.h"
#include "shared/ui/ProgressForm.h"
#include "shared/ui/SplashScreen.h"

#include <QApplication>
#include <QPointer>

#include <memory>

namespace
{

const QString ApplicationTitle = QStringLiteral("Varnholt Zelvor");

// The windows that live for the whole run (owned here, freed at the end).
struct StartupWindows {
    std::unique_ptr<TZLVMainForm> ZLVMainForm;
    std::unique_ptr<TFormProgress> FormProgress;
    std::unique_ptr<TfrmMemoEdit> frmMemoEdit;
    // Opened by no command; a caller that wants an order of files edited
    // fills it and shows it.
    std::unique_ptr<TPlayListEditForm> PlayListEditForm;
};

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
    // Qt's own texts (the buttons of boxes, the file dialogs), dates and
    // numbers speak the chosen language from the first window on.
    ApplyProgramLanguage(context.Language());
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
    try {
        CheckAndAddIniData(GetLanguageFilePath(), BuiltInLanguageAdditions());
    } catch (const EIniFileException& e) {
        // The settings folder takes no file (read-only, or no folder at
        // all): no settings could be kept either.
        context.ReportSettingsNotLoaded(e);
        return SettingsNotLoadedExitCode;
    }
    context.WriteLog(QStringLiteral("CheckAndAddIniData"));

    context.WindowStates().FileName = GetStateFilePath();

    context.WriteLog(QStringLiteral("Initialize"));
    QApplication::setApplicationDisplayName(ProgramTitle(context.Identity()));
    context.WindowStates().OnError = [&context](const std::exception& e) {
        const QString text = context.UserText(e);
        context.WriteLog(QStringLiteral("ApplicationEventsException: ") + ExceptionLogText(e));
        ShowError(context.Prompts(), text);
    };

    StartupWindows windows;
    const QString creating = QStringLiteral("Messages.CreateMainForm");
    SplashSetStatus(texts, creating, icon);
    windows.ZLVMainForm = std::make_unique<TZLVMainForm>(context, DefaultMainFormServices());
    context.WriteLog(QStringLiteral("TZLVMainForm"));
    TZLVMainForm* mainForm = windows.ZLVMainForm.get();

    // The search window is made with the main window's catalogue views.
    SplashSetStatus(texts, creating, TZLVMainForm::ImageOf(mainForm->ActionSearch));
    context.WriteLog(QStringLiteral("TSearchForm"));

    SplashSetStatus(texts, creating, icon);
    windows.FormProgress = std::make_unique<TFormProgress>();
    mainForm->RecordBucket()->Progress = windows.FormProgress.get();
    mainForm->findChild<BucketLists*>()->Progress = windows.FormProgress.get();
    context.WriteLog(QStringLiteral("TFormProgress"));

    // The settings object reports its storage checks as the splash status.
    const QPixmap options = TZLVMainForm::ImageOf(mainForm->ActionOptions);
    SplashAddLine(texts, QStringLiteral("Process.LoadOptions"), options);
    SplashSetStatus(texts, creating, options);
    // The settings load checks the storages' volumes in the mount table.
    ApplySystemRoot(context);
    if (!context.CreateOptionsAtStart([mainForm](const QString& text) { mainForm->ShowSplashStatus(text); },
                                      OfferSettingsAtStart))
        return SettingsNotLoadedExitCode;
    ShowWizardAtStart(context);

    windows.PlayListEditForm = std::make_unique<TPlayListEditForm>(context, mainForm);
    windows.frmMemoEdit = std::make_unique<TfrmMemoEdit>(context, mainForm);
    mainForm->AddLocalizedWindow(windows.FormProgress.get());
    mainForm->AddLocalizedWindow(windows.frmMemoEdit.get());

    SplashAddLine(texts.Text(QStringLiteral("Process.Run")), TZLVMainForm::ImageOf(mainForm->ActionShowStatistic));

    // The main window's first showing finishes the start-up.
    activateTarget = mainForm;
    mainForm->show();
    const int result = app.exec();
    ReleaseSplashScreen();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    ProgramStart start;
    start.Identity = {QStringLiteral("Zelvor"), ZelvorBusName, ApplicationTitle, QStringLiteral("ZLVMainForm.Caption")};
    start.AlwaysAccessible = true;
    start.BeforeInstance = beforeInstance;
    // The settings load has its place among the windows' creation.
    start.LoadsSettings = false;
    start.Run = runStartup;
    return RunProgram(argc, argv, start);
}
