#include "order/ui/OrderTool.h"

#include "order/GlobalHotKey.h"
#include "order/OrderCommands.h"
#include "order/ui/MainForm.h"

#include "shared/app/TerminationSignal.h"
#include "shared/ipc/BusNames.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/lang/Language.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>

#include <memory>

namespace
{

struct StartState {
    CardOrderRoutine Routine;
    std::optional<QStringList> Arguments;
    OrderCommands* Commands = nullptr; // owned by the single-instance object
    bool OrderAtStart = false;
};

// Before the single-instance check: the bus object, and "--order" handed
// to a running copy. When that copy took it, the check that follows finds
// the name owned and this start ends there.
void beforeInstance(StartState& state, ProgramContext& context)
{
    state.Commands = new OrderCommands(&context.Instance());
    QDBusConnection bus = QDBusConnection::sessionBus();
    state.Commands->Register(bus);
    if (!state.Arguments.value_or(QCoreApplication::arguments()).contains(OrderArgument))
        return;
    const QString busName = context.Identity().BusName;
    if (bus.isConnected() && bus.interface()->isServiceRegistered(busName).value()) {
        QString error;
        if (RequestOrderPass(bus, busName, &error)) {
            context.WriteLog(QStringLiteral("OrderRequested"));
            return;
        }
        context.WriteLog(QStringLiteral("OrderNow: ") + error);
    }
    state.OrderAtStart = true;
}

int runTool(StartState& state, ProgramContext& context, QApplication& app)
{
    // Only the tray menu ends the tool; its dialogs closing must not.
    app.setQuitOnLastWindowClosed(false);
    EnsureLanguageFile();
    context.Texts().Load();

    TMainForm form(context, state.Routine ? state.Routine : MakeCardOrderRoutine(context));
    QObject::connect(state.Commands, &OrderCommands::OrderRequested, &form, &TMainForm::actStartOrderExecute);
    QObject::connect(&context.Instance(), &SingleInstance::ActivateRequested, &form,
                     &TMainForm::ActivateFromSecondStart);
    // A log-out or a service manager ends the tool as its close command does.
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::Received, &form, [&context, &form](int number) {
        context.WriteLog(QStringLiteral("Signal %1").arg(number));
        form.pmCloseClick();
    });
    form.InstallHotKey(GlobalHotKey::ForApplication(HotKeyOrderKeySym, HotKeyOrderModifiers));
    form.Start();
    if (state.OrderAtStart)
        QTimer::singleShot(0, &form, &TMainForm::actStartOrderExecute);
    return app.exec();
}

} // namespace

ProgramStart OrderToolStart(CardOrderRoutine routine, std::optional<QStringList> arguments)
{
    auto state = std::make_shared<StartState>();
    state->Routine = std::move(routine);
    state->Arguments = std::move(arguments);
    ProgramStart start;
    start.Identity = {QStringLiteral("ZlvOrder"), OrderBusName, QStringLiteral("Zelvor Order"),
                      QStringLiteral("ZlvOrder.MainForm.Caption")};
    // No splash: the tool has no settings to load and no main window to
    // wait for.
    start.LoadsSettings = false;
    start.BeforeInstance = [state](ProgramContext& context) { beforeInstance(*state, context); };
    start.Run = [state](ProgramContext& context, QApplication& app) { return runTool(*state, context, app); };
    return start;
}
