#pragma once
// The main window in tests: services that reach nothing outside the process
// (a recorder that is always there, no import program, no sound, a clock
// standing at 0, timers that never fire), and the window shown as the
// program shows it.

#include "common/SilentPlayerSink.h"
#include "common/WaitUntil.h"
#include "main/ZLVMainForm.h"
#include "main/catalogue/CatalogueViews.h"

#include <QTest>

class NoRecorder : public RecorderConnection
{
public:
    RecorderState Connect() override { return RecorderState::Ready; }
};

// A recorder that is always there and counts the connections made to it.
class CountingRecorder : public RecorderConnection
{
public:
    explicit CountingRecorder(int& connects) : FConnects(connects) {}
    RecorderState Connect() override
    {
        ++FConnects;
        return RecorderState::Ready;
    }

private:
    int& FConnects;
};

inline MainFormServices QuietMainFormServices()
{
    MainFormServices services;
    services.Recorder = std::make_unique<NoRecorder>();
    services.StartImport = [] {};
    services.NowMs = [] { return qint64(0); };
    services.After = [](int, std::function<void()>) {};
    services.ExitProgram = [](int) {};
    services.MakePlayerSink = [] { return std::make_unique<SilentPlayerSink>(); };
    return services;
}

// Shows the window active (the actions follow the focus, and the focus moves
// only in the active window) and waits for its first catalogue listing;
// false when either does not come.
inline bool ShowListedMainForm(TZLVMainForm& form)
{
    int listings = 0;
    form.OnLoadCatalogue = [&form, &listings] {
        form.Views->LoadCatalogue();
        ++listings;
    };
    form.show();
    form.activateWindow();
    const bool listed = QTest::qWaitForWindowActive(&form) && WaitUntil([&] { return listings > 0; }, 5000);
    form.OnLoadCatalogue = [&form] { form.Views->LoadCatalogue(); };
    return listed;
}
