#include "RecorderRegistration.h"
#include "RecorderServer.h"
#include "shared/app/ProgramContext.h"
#include "shared/ini/IniFilesW.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/options/Options.h"
#include "shared/ui/ProgramStart.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QListWidget>
#include <QMainWindow>

#include <memory>

namespace
{

// Stand-ins for the tray window and the result pop-up: a list of the running
// jobs and of the results.
class StandInRecordForm : public QMainWindow, public RecordingJobList, public RecordingResults
{
public:
    StandInRecordForm()
    {
        setObjectName(QStringLiteral("MainRecordForm"));
        FList.setObjectName(QStringLiteral("lvJobs"));
        setCentralWidget(&FList);
    }
    void AddRecordingJob(const TRecordParameters& job) override
    {
        auto* row = new QListWidgetItem(job.ReaderName, &FList);
        row->setData(Qt::UserRole, job.JobID);
    }
    void RemoveRecordingJob(const QString& jobId) override { delete row(jobId); }
    void UpdateRecordingJob(const QString& jobId, qint32, qint64 totalBytes, qint64 bytesDone) override
    {
        if (QListWidgetItem* r = row(jobId))
            r->setText(r->text().section(u'\t', 0, 0) + u'\t' +
                       QString::number(totalBytes > 0 ? bytesDone * 100 / totalBytes : 0) + u'%');
    }
    void AddResult(const QString& text, const TRecordParameters&) override { new QListWidgetItem(text, &FList); }

private:
    QListWidgetItem* row(const QString& jobId) const
    {
        for (int i = 0; i < FList.count(); ++i) {
            if (FList.item(i)->data(Qt::UserRole).toString() == jobId)
                return FList.item(i);
        }
        return nullptr;
    }
    QListWidget FList;
};

// What the server reaches of the windows. The server is on the bus before
// the windows exist (they are made once the program owns its name), and a
// start that ends early makes none.
struct Recorder : RecordingJobList, RecordingResults {
    std::unique_ptr<StandInRecordForm> MainRecordForm;
    TRecorderServer* Server = nullptr; // a child of the application

    void AddRecordingJob(const TRecordParameters& job) override
    {
        if (MainRecordForm)
            MainRecordForm->AddRecordingJob(job);
    }
    void RemoveRecordingJob(const QString& jobId) override
    {
        if (MainRecordForm)
            MainRecordForm->RemoveRecordingJob(jobId);
    }
    void UpdateRecordingJob(const QString& jobId, qint32 booksDone, qint64 totalBytes, qint64 bytesDone) override
    {
        if (MainRecordForm)
            MainRecordForm->UpdateRecordingJob(jobId, booksDone, totalBytes, bytesDone);
    }
    void AddResult(const QString& text, const TRecordParameters& job) override
    {
        if (MainRecordForm)
            MainRecordForm->AddResult(text, job);
    }
};

// Where the recorder finds sysfs and the mount table: the machine's own
// unless the settings name another root (a test rig, a container).
void ApplySystemRoot(ProgramContext& context)
{
    const QString root =
        TIniFileW(Options::GetIniFileName()).ReadString(QStringLiteral("Recorder"), QStringLiteral("SystemRoot"), {});
    if (!root.isEmpty())
        context.Environment().SystemRoot = root;
}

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
    start.Identity = {QStringLiteral("ZlvRecorder"), RecorderBusName, QStringLiteral("Zelvor Recorder")};
    start.RegisterBusObjects = [&recorder](ProgramContext& context) {
        ApplySystemRoot(context);
        recorder.Server = new TRecorderServer(context, recorder, recorder, qApp);
        recorder.Server->Register(QDBusConnection::sessionBus());
    };
    start.Run = [&recorder](ProgramContext& context, QApplication& app) {
        recorder.MainRecordForm = std::make_unique<StandInRecordForm>();
        QMainWindow& window = *recorder.MainRecordForm;
        window.setWindowTitle(context.Identity().Title);
        QObject::connect(&context.Instance(), &SingleInstance::ActivateRequested, &window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
        QObject::connect(recorder.Server, &TRecorderServer::QuitRequested, &app, &QApplication::quit,
                         Qt::QueuedConnection);
        // A recorder the bus started ends with that bus (a test's private
        // bus, a session that closed).
        QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                              QStringLiteral("org.freedesktop.DBus.Local"),
                                              QStringLiteral("Disconnected"), &app, SLOT(quit()));
        // Started by the bus for a call: the window shows once that call is
        // answered, so the caller never waits for it.
        if (qEnvironmentVariableIsSet("DBUS_STARTER_BUS_TYPE"))
            QObject::connect(recorder.Server, &TRecorderServer::CallAnswered, &window, &QWidget::show,
                             Qt::SingleShotConnection);
        else
            window.show();
        const int code = app.exec();
        // Running jobs end first (their threads read the context), then the
        // windows go, before the application object does.
        delete recorder.Server;
        recorder.Server = nullptr;
        recorder.MainRecordForm.reset();
        return code;
    };
    return RunProgram(argc, argv, start);
}
