#include "ImportProgram.h"

#include "ZlvImport.h"
#include "schedule/ImportSchedule.h"
#include "shared/app/TerminationSignal.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Prompts.h"
#include "shared/ipc/SingleInstance.h"
#include "sources/ImportSources.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

namespace
{

// Imports run for hours beside the librarian's work: they give way.
constexpr int BelowNormalNice = 10;

void lowerPriority(const ProgramContext& context)
{
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && current >= BelowNormalNice)
        return;
    if (setpriority(PRIO_PROCESS, 0, BelowNormalNice) != 0)
        context.WriteLog(QStringLiteral("setpriority: ") + QString::fromLocal8Bit(std::strerror(errno)));
}

constexpr int RunEndTimeoutMs = 5000;

// The engine as the window drives it.
class EngineRunner : public ImportRunner
{
public:
    EngineRunner(ProgramContext& context, ImportEngineSettings settings) : FEngine(context, std::move(settings))
    {
        connect(&FEngine, &TZlvImport::TaskStarted, this, [this](const QString& guid) { Q_EMIT TaskStarted(guid); });
        connect(&FEngine, &TZlvImport::TaskProgress, this, &ImportRunner::TaskProgress);
        connect(&FEngine, &TZlvImport::TaskEnded, this, [this](const QString& guid) { Q_EMIT TaskFinished(guid); });
        // The worker says so as its last act: once it has ended, the window
        // may start the next run at once.
        connect(&FEngine, &TZlvImport::RunFinished, this, [this] {
            FEngine.Wait(RunEndTimeoutMs);
            Q_EMIT RunFinished();
        });
    }
    void StartRun() override { FEngine.StartRun(); }
    void Stop() override { FEngine.Stop(); }
    void StopAfterFile() override { FEngine.StopAfterFile(); }
    void SetFileGate(FileGate gate) override { FEngine.SetFileGate(std::move(gate)); }
    bool StopAndWait(int timeoutMs) override
    {
        FEngine.Stop();
        return FEngine.Wait(timeoutMs);
    }
    bool Busy() const override { return FEngine.IsRunning() || FEngine.Busy(); }
    QString RunningGUID() const override { return FEngine.RunningGUID(); }

private:
    TZlvImport FEngine;
};

} // namespace

bool StartsHidden(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].compare(QLatin1String("-m"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::unique_ptr<ImportRunner> MakeImportEngine(ProgramContext& context)
{
    return std::make_unique<EngineRunner>(context, CurrentImportEngineSettings(context));
}

ImportProgram::ImportProgram(ProgramContext& context, TMainImportForm::EngineFactory makeEngine, QObject* parent)
    : QObject(parent), FContext(context)
{
    lowerPriority(context);
    // Closing the window hides it in the tray; the program ends only
    // through Shutdown.
    QApplication::setQuitOnLastWindowClosed(false);
    FForm = std::make_unique<TMainImportForm>(context, std::move(makeEngine));
}

// The commands go before the window: the window's destructor waits for the
// engine, and no command may reach it meanwhile.
ImportProgram::~ImportProgram()
{
    FCommands.reset();
    FForm.reset();
}

void ImportProgram::Prepare()
{
    FForm->CreateEngine();
    new ImportSchedule(FContext, *FForm); // the window owns it
    new ImportSources(FContext, *FForm);  // the window owns it
    // Before the name is taken: a SIGTERM from then on takes the one shutdown
    // road, even while the window is still being set up.
    FTermination = std::make_unique<TerminationSignal>();
    QObject::connect(FTermination.get(), &TerminationSignal::Received, FForm.get(), [this](int number) {
        FContext.WriteLog(QStringLiteral("Signal %1").arg(number));
        FForm->Shutdown();
    });
    // The commands before the name: a caller that sees the name owned
    // reaches an engine that can obey.
    FCommands = std::make_unique<ImportCommands>();
    QObject::connect(FCommands.get(), &ImportCommands::CommandReceived, FForm.get(), &TMainImportForm::ExecuteCommand);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !FCommands->Register(bus))
        FContext.WriteLog(QStringLiteral("Cannot register the object ") + ImportCommands::ObjectPath);
}

bool ImportProgram::RunsElsewhere(const ProgramContext& context)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(context.Identity().BusName);
}

int ImportProgram::Run(QApplication& app)
{
    TMainImportForm& form = *FForm;
    QObject::connect(&FContext.Instance(), &SingleInstance::ActivateRequested, &form,
                     &TMainImportForm::RestoreFromTray);
    // A program the bus started ends with the bus (a test's private bus, or
    // the desktop session's).
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                    QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), &form,
                    SLOT(Shutdown()));

    // The desktop session ends: no question is asked.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form] { form.Shutdown(); });

    form.FinishActivation(StartsHidden(QCoreApplication::arguments()));
    if (form.Exiting())
        return 0;
    return app.exec();
}
