#include "MainRecordForm.h"
#include "PopupResultForm.h"
#include "RecorderRegistration.h"
#include "RecorderServer.h"
#include "shared/app/ProgramContext.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/ui/ProgramStart.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>

#include <memory>

namespace
{

// What the server reaches of the windows. The server is on the bus before
// the windows exist (they are made once the program owns its name), and a
// start that ends early makes none.
struct Recorder : RecordingJobList, RecordingResults {
    RecordingJobList* Jobs = nullptr;
    RecordingResults* Results = nullptr;
    TRecorderServer* Server = nullptr; // a child of the application

    void AddRecordingJob(const TRecordParameters& job) override
    {
        if (Jobs)
            Jobs->AddRecordingJob(job);
    }
    void RemoveRecordingJob(const QString& jobId) override
    {
        if (Jobs)
            Jobs->RemoveRecordingJob(jobId);
    }
    void UpdateRecordingJob(const QString& jobId, qint32 booksDone, qint64 totalBytes, qint64 bytesDone) override
    {
        if (Jobs)
            Jobs->UpdateRecordingJob(jobId, booksDone, totalBytes, bytesDone);
    }
    void AddResult(const QString& text, const TRecordParameters& job) override
    {
        if (Results)
            Results->AddResult(text, job);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> code =
            HandleServerSwitches(arguments, QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()))
        return *code;

    Recorder recorder;
    ProgramStart start;
    start.Identity = {QStringLiteral("ZlvRecorder"), RecorderBusName, QStringLiteral("Zelvor Recorder"), QString()};
    start.RegisterBusObjects = [&recorder](ProgramContext& context) {
        ApplySystemRoot(context);
        recorder.Server = new TRecorderServer(context, recorder, recorder, qApp);
        recorder.Server->Register(QDBusConnection::sessionBus());
    };
    start.Run = [&recorder](ProgramContext& context, QApplication& app) {
        // Before any call is served: books a killed recorder left.
        recorder.Server->FinishBooksCutShort();
        // The tray window, then the pop-up (the settings are loaded already).
        TMainRecordForm window(context);
        TPopupResultForm popup(context);
        recorder.Jobs = &window;
        recorder.Results = &popup;
        QObject::connect(&context.Instance(), &SingleInstance::ActivateRequested, &window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
        QObject::connect(&window, &TMainRecordForm::Exiting, &app, &QApplication::quit, Qt::QueuedConnection);
        QObject::connect(recorder.Server, &TRecorderServer::QuitRequested, &window, &TMainRecordForm::RequestExit,
                         Qt::QueuedConnection);
        // A recorder the bus started ends with that bus (a test's private
        // bus, a session that closed), through the window's exit: the
        // application's quit alone is refused by a window that only hides.
        QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                              QStringLiteral("org.freedesktop.DBus.Local"),
                                              QStringLiteral("Disconnected"), recorder.Server, SLOT(Quit()));
        // Started by the bus for a call: the window shows once that call is
        // answered, so the caller never waits for it.
        if (qEnvironmentVariableIsSet("DBUS_STARTER_BUS_TYPE"))
            QObject::connect(recorder.Server, &TRecorderServer::CallAnswered, &window, &TMainRecordForm::ShowAside,
                             Qt::SingleShotConnection);
        else
            window.ShowAside();
        const int code = app.exec();
        // Running jobs end first (their threads read the context), then the
        // windows go, before the application object does.
        delete recorder.Server;
        recorder.Server = nullptr;
        recorder.Jobs = nullptr;
        recorder.Results = nullptr;
        return code;
    };
    return RunProgram(argc, argv, start);
}
