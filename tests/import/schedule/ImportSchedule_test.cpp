// The schedule and the free-space watch plugged into the import window, with
// a clock the test sets and an engine that records what it is told: the
// daily start and stop as the window's timer ticks (the stop also while a
// run goes on), and the run the watch paused taken up again.

#include "import/schedule/ImportSchedule.h"

#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "import/MainImportForm.h"
#include "import/schedule/ScheduleForm.h"
#include "shared/base/Paths.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/ini/IniFilesW.h"
#include "shared/ui/AccessibleControls.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

class RecordingEngine : public ImportRunner
{
public:
    void StartRun() override { ++Runs; }
    void Stop() override { ++Stops; }
    void StopAfterFile() override { ++StopsAfterFile; }
    bool StopAndWait(int) override { return true; }
    bool Busy() const override { return false; }
    QString RunningGUID() const override { return {}; }
    void SetFileGate(FileGate gate) override { Gate = std::move(gate); }

    int Runs = 0;
    int Stops = 0;
    int StopsAfterFile = 0;
    FileGate Gate;
};

class ImportScheduleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(GetImportFolder()).removeRecursively();
        QDir().mkpath(GetImportFolder());
        CreateDatabaseFromTemplate(ImportDatabaseFileName, GetImportFolder() + ImportDatabaseFileName);
        QFile::remove(GetSettingsFilePath());
        TIniFileW(GetSettingsFilePath())
            .WriteStrings({{"Import", "ScheduleStart", "1"},
                           {"Import", "ScheduleStartHour", "9"},
                           {"Import", "ScheduleStartMin", "30"},
                           {"Import", "ScheduleStop", "1"},
                           {"Import", "ScheduleStopHour", "17"},
                           {"Import", "ScheduleStopMin", "5"},
                           {"Import", "Stopped", "1"}});
    }

    void Open()
    {
        form = std::make_unique<TMainImportForm>(t.context, [this](ProgramContext&) {
            auto made = std::make_unique<RecordingEngine>();
            engine = made.get();
            return made;
        });
        form->CreateEngine();
        ImportSchedule::Environment environment;
        environment.Clock = [this] { return now; };
        schedule = new ImportSchedule(t.context, *form, environment);
    }

    // One tick of the window's own timer at the time of day At.
    void TickAt(const QTime& at)
    {
        now = at;
        QMetaObject::invokeMethod(form->ScheduleTimer(), "timeout", Qt::DirectConnection);
    }

    QString LogText() const
    {
        QFile f(t.context.Log().FilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool Stopped() const { return TIniFileW(GetSettingsFilePath()).ReadBool("Import", "Stopped", false); }

    TestContext t;
    std::unique_ptr<TMainImportForm> form;
    RecordingEngine* engine = nullptr;
    ImportSchedule* schedule = nullptr;
    QTime now;
};

TEST_F(ImportScheduleTest, StartsAndStopsAtTheScheduledMinutesAlsoWhileARunGoesOn)
{
    Open();
    ASSERT_TRUE(engine->Gate); // the engine asks the watch before each file

    TickAt(QTime(9, 29, 55));
    EXPECT_EQ(engine->Runs, 0);
    TickAt(QTime(9, 30, 0));
    EXPECT_EQ(engine->Runs, 1);
    EXPECT_TRUE(LogText().contains("Schedule Timer Start(9:30) Import"));
    EXPECT_FALSE(Stopped());
    EXPECT_TRUE(form->Processing());
    // The timer goes on during the run: the stop needs its ticks.
    EXPECT_TRUE(form->ScheduleTimer()->isActive());

    for (const QTime& at : {QTime(9, 30, 5), QTime(9, 30, 55), QTime(17, 4, 55)})
        TickAt(at);
    EXPECT_EQ(engine->Runs, 1);
    EXPECT_EQ(engine->StopsAfterFile, 0);

    TickAt(QTime(17, 5, 0));
    TickAt(QTime(17, 5, 5));
    EXPECT_EQ(engine->StopsAfterFile, 1);
    EXPECT_EQ(engine->Stops, 0); // the file in hand is finished, not cut
    EXPECT_TRUE(LogText().contains("Schedule Timer Stop(17:5) Import"));
    EXPECT_TRUE(Stopped());

    // The run ends after its file; the next day's start comes once.
    Q_EMIT engine->RunFinished();
    EXPECT_FALSE(form->Processing());
    TickAt(QTime(9, 30, 0));
    TickAt(QTime(9, 30, 5));
    EXPECT_EQ(engine->Runs, 2);
}

TEST_F(ImportScheduleTest, NoTickActsWhileTheScheduleWindowIsOpen)
{
    Open();
    schedule->ScheduleForm()->open();
    TickAt(QTime(9, 30, 0));
    EXPECT_EQ(engine->Runs, 0);
    schedule->ScheduleForm()->reject();
    TickAt(QTime(9, 30, 5));
    EXPECT_EQ(engine->Runs, 1);
}

TEST_F(ImportScheduleTest, ARunPausedForSpaceStartsAgainWhenThereIsRoom)
{
    TIniFileW(GetSettingsFilePath()).WriteString("Import", "Stopped", "0");
    Open();
    // The watch found room for the file the run waits for.
    Q_EMIT schedule->Watch().SpaceForResume();
    ASSERT_TRUE(WaitUntil([&] { return engine->Runs == 1; }, 5000));
    EXPECT_TRUE(LogText().contains("AutoStart Import"));

    // A librarian's stop is kept: room alone starts nothing.
    Q_EMIT engine->RunFinished();
    TIniFileW(GetSettingsFilePath()).WriteString("Import", "Stopped", "1");
    Q_EMIT schedule->Watch().SpaceForResume();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->Runs, 1);
}

// Without a tray (as under the offscreen platform), the window's status line
// tells of the pause, in the language's text, each time the run pauses: a
// run's start clears it, and the pause that follows says it again.
TEST_F(ImportScheduleTest, APauseIsSaidInTheWindowWithoutATrayAndAgainAfterEachStart)
{
    t.texts().Set({{"ZlvImport.Messages.LowFreeSpaceTitle", "Disk nearly full"},
                   {"ZlvImport.Messages.ImportPaused", "Paused: %s is full"},
                   {"ZlvImport.Messages.LowFreeSpace", "Storage %s fills up"}});
    Open();
    ASSERT_EQ(form->TrayIcon(), nullptr);
    form->show();
    QStringList spoken;
    WatchAccessibleEvents(form.get(), [&](const QAccessibleEvent& event) {
        if (event.type() == QAccessible::NameChanged && event.object() == form->StatusLine())
            spoken << form->StatusLine()->accessibleName();
    });
    EXPECT_FALSE(form->StatusLine()->isVisible());

    Q_EMIT schedule->Watch().ImportPaused({"/srv/a/"});
    EXPECT_TRUE(form->StatusLine()->isVisible());
    EXPECT_EQ(form->StatusLine()->text(), "Paused: /srv/a/ is full");
    EXPECT_TRUE(LogText().contains("Disk nearly full: Paused: /srv/a/ is full"));

    form->bnStartClick(form.get());
    EXPECT_EQ(engine->Runs, 1);
    EXPECT_FALSE(form->StatusLine()->isVisible());
    Q_EMIT schedule->Watch().ImportPaused({"/srv/a/"});
    EXPECT_TRUE(form->StatusLine()->isVisible());
    EXPECT_EQ(spoken, QStringList({"Paused: /srv/a/ is full", "", "Paused: /srv/a/ is full"}));

    // A storage running low before any pause is said there too.
    Q_EMIT schedule->Watch().LowFreeSpace({"/srv/b/"});
    EXPECT_EQ(form->StatusLine()->text(), "Storage /srv/b/ fills up");
}

TEST_F(ImportScheduleTest, LowFreeSpaceIsToldWithTheLanguageTexts)
{
    t.texts().Set({{"ZlvImport.Messages.LowFreeSpaceTitle", "Disk nearly full"},
                   {"ZlvImport.Messages.LowFreeSpace", "Storage %s fills up"}});
    Open();
    Q_EMIT schedule->Watch().LowFreeSpace({"/srv/a/", "/srv/b/"});
    EXPECT_TRUE(LogText().contains("Disk nearly full: Storage /srv/a/, /srv/b/ fills up"));
}

} // namespace
