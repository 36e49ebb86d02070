#include "main/recording/RecordingRun.h"

#include "main/recording/CardRecording.h"
#include "shared/ui/ProgressForm.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QThread>

#include <memory>

namespace
{

// The windows disabled for the run, enabled again when it ends (also when
// it raises); a window closed meanwhile is skipped.
class DisabledWindows
{
public:
    DisabledWindows(const QWidget* keep1, const QWidget* keep2)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == keep1 || w == keep2 || !w->isVisible() || !w->isEnabled())
                continue;
            w->setEnabled(false);
            FWindows.append(w);
        }
    }
    ~DisabledWindows()
    {
        for (const QPointer<QWidget>& w : std::as_const(FWindows))
            if (w)
                w->setEnabled(true);
    }
    DisabledWindows(const DisabledWindows&) = delete;
    DisabledWindows& operator=(const DisabledWindows&) = delete;

private:
    QList<QPointer<QWidget>> FWindows;
};

// The progress window for the run: shown and active, hidden at the end.
class ShownProgress
{
public:
    ShownProgress(TFormProgress& progress, QWidget* mainWindow)
        : FProgress(progress), FMainWindow(mainWindow), FModality(progress.windowModality())
    {
        // Modal while the work runs: the main window, which the window
        // manager hands the focus back to as the dialog that started the
        // work closes, is then not heard before the progress window.
        FProgress.setWindowModality(Qt::ApplicationModal);
        FProgress.show();
        FProgress.raise();
        FProgress.activateWindow();
    }
    ~ShownProgress()
    {
        FProgress.HideProgress();
        FProgress.setWindowModality(FModality);
        if (FMainWindow)
            FMainWindow->activateWindow();
    }
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;

private:
    TFormProgress& FProgress;
    QPointer<QWidget> FMainWindow;
    Qt::WindowModality FModality;
};

} // namespace

void RunWithProgress(TFormProgress& progress, QWidget* mainWindow,
                     const std::function<void(QObject& guard)>& connectReports, const std::function<void()>& work)
{
    Q_ASSERT(QThread::currentThread() == progress.thread());
    const DisabledWindows disabled(&progress, mainWindow);
    const ShownProgress shown(progress, mainWindow);
    QObject guard;
    connectReports(guard);
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(work));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
}

int RunCardRecording(CardRecording& recording, TFormProgress& progress, QWidget* mainWindow)
{
    const auto connectReports = [&recording, &progress](QObject& guard) {
        ConnectProgressReports(recording, progress, guard);
    };
    RunWithProgress(progress, mainWindow, connectReports, [&recording] { recording.Run(); });
    if (recording.Error())
        std::rethrow_exception(recording.Error());
    return recording.BooksDone();
}
