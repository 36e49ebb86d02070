// Other programs' commands reaching the import window over a private bus
// while a source's Open dialog waits for the librarian: the dialog stays the
// only one and comes forward, and no command is kept for later.

#include "ImportCommands.h"
#include "MainImportForm.h"
#include "common/CatalogueTestUtils.h"
#include "common/FakePromptService.h"
#include "common/FakeRemovableMedia.h"
#include "common/IdleImportEngine.h"
#include "common/PrivateBus.h"
#include "common/WaitUntil.h"
#include "import/sources/ImportSources.h"
#include "shared/app/ProgramContext.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDialog>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// An Open dialog that stays open (a real modal window, as the librarian
// sees it) until the test's condition holds.
class WaitingOpenDialog : public FakePromptService
{
public:
    std::function<bool()> closeWhen;
    int opened = 0;
    int open = 0;
    int mostOpen = 0;
    bool activeAtClose = false;

    bool OpenFileName(const QString& title, const QString& filter, QString& fileName) override
    {
        ++opened;
        mostOpen = std::max(mostOpen, ++open);
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("OpenDialog"));
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        WaitUntil([this] { return closeWhen && closeWhen(); }, 30000);
        activeAtClose = QApplication::activeWindow() == &dialog;
        --open;
        return FakePromptService::OpenFileName(title, filter, fileName);
    }
};

TEST(ImportWindowCommands, CommandsWhileTheOpenDialogWaitsBringItForwardInsteadOfStackingMore)
{
    auto prompts = std::make_shared<WaitingOpenDialog>();
    ProgramContext context({QStringLiteral("ZlvTest"), QStringLiteral("org.varnholt.ZlvTest"), QStringLiteral("Test")},
                           prompts, std::make_shared<FakeRemovableMedia>());
    ASSERT_TRUE(context.CreateOptionsAtStart());
    TestStorages storages;
    const QString library = storages.Add("Library");
    context.Settings().SetStorages(storages.List);
    CommonSettings values = context.Settings().Values();
    values.UseDefaultLibPath = true;
    values.DefaultLibPath = library;
    context.Settings().SetValues(values);

    TMainImportForm form(context, [](ProgramContext&) { return std::make_unique<IdleImportEngine>(); });
    form.CreateEngine();
    new ImportSources(context, form);
    PrivateBus bus;
    ASSERT_TRUE(bus.IsRunning());
    QDBusConnection program = bus.Connect(QStringLiteral("program"));
    ImportCommands commands;
    ASSERT_TRUE(commands.Register(program));
    QObject::connect(&commands, &ImportCommands::CommandReceived, &form, &TMainImportForm::ExecuteCommand);
    QDBusConnection caller = bus.Connect(QStringLiteral("caller"));

    const auto received = [&] {
        QFile log(context.Log().FilePath());
        if (!log.open(QIODevice::ReadOnly))
            return qsizetype(0);
        return QString::fromUtf8(log.readAll()).split(u'\n').count(QStringLiteral("Command ImportXmlList"));
    };
    const auto send = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QDBusMessage call = QDBusMessage::createMethodCall(program.baseService(), ImportCommands::ObjectPath,
                                                               QStringLiteral("org.varnholt.ZlvImport.Commands"),
                                                               QStringLiteral("ImportXmlList"));
            ASSERT_TRUE(caller.send(call));
        }
    };

    // Fifty calls: the first opens the dialog, which waits until all have
    // arrived.
    prompts->closeWhen = [&] { return received() >= 50; };
    send(50);
    ASSERT_TRUE(WaitUntil([&] { return received() >= 50 && prompts->open == 0; }, 30000))
        << received() << " received, " << prompts->opened << " opened, " << prompts->open << " open";
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts->mostOpen, 1);
    EXPECT_EQ(prompts->opened, 1);
    // The calls after the first brought the open dialog forward.
    EXPECT_TRUE(prompts->activeAtClose);

    // Once it is closed, the next call opens it again.
    send(1);
    ASSERT_TRUE(WaitUntil([&] { return prompts->opened == 2 && prompts->open == 0; }, 30000));
    EXPECT_EQ(prompts->mostOpen, 1);
    EXPECT_EQ(received(), 51);
}

} // namespace
