#pragma once
// The main window in tests: services that reach nothing outside the process
// (a recorder that is always there, no import program, no sound, a clock
// standing at 0, timers that never fire), and the window shown as the
// program shows it.

#include "common/SilentPlayerSink.h"
#include "common/WaitUntil.h"
#include "main/ZLVMainForm.h"
#include "main/catalogue/CatalogueViews.h"

#include <QAction>
#include <QStringList>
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

// The names of the window's own enabled actions, sorted, in one text.
inline QString EnabledActionNames(const TZLVMainForm& form)
{
    QStringList names;
    for (const QAction* action : form.actions())
        if (action->isEnabled() && !action->objectName().isEmpty())
            names.append(action->objectName());
    names.sort();
    names.removeDuplicates();
    return names.join(u' ');
}

// What a recording or the bucket's XML folder copy turns off while it runs:
// every action that changes the catalogue, the readers, the settings or the
// bucket. Searching, reading and playing stay.
inline QString EnabledWhileCopying(const QString& enabledNames)
{
    QStringList enabled = enabledNames.split(u' ', Qt::SkipEmptyParts);
    static const QStringList changing = {"ActionBucketAdd", "ActionDelItem",   "ActionClearCart", "ActionRecBucket",
                                         "ActionEdit",      "ActionDelRecord", "ActionOptions",   "mnuOptionsWizard",
                                         "ActionImportXML", "ActionImport",    "ActionImportM3U", "ActionImportFile",
                                         "ActionImportFTP", "ActionZLSToCart", "ActionCartToXML", "ActionNewUser",
                                         "ActionEditUser",  "ActionDeleteUser"};
    enabled.removeIf([](const QString& name) { return changing.contains(name); });
    return enabled.join(u' ');
}
