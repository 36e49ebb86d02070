// The order tool's shell: one guarded pass from the menu, the hot key and the
// bus, the pass on the real card routines, the autostart switch, and the
// tool's start.

#include "order/GlobalHotKey.h"
#include "order/OrderCommands.h"
#include "order/OrderSettings.h"
#include "order/XServer.h"
#include "order/XdgAutostart.h"
#include "order/ui/MainForm.h"
#include "order/ui/OrderTool.h"
#include "order/ui/OrderWindows.h"

#include "cards/CardLayout.h"
#include "common/PrivateBus.h"
#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/SilentAbort.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/SplashScreen.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A card routine that counts its passes and runs Body inside each.
struct FakeCard {
    int passes = 0;
    std::function<void(const std::function<void()>&)> body;

    CardOrderRoutine routine()
    {
        return [this](PromptService&, const std::function<void()>& progress) {
            ++passes;
            if (body)
                body(progress);
        };
    }
};

// Runs the tool's part of the start in this process's event loop until it
// ends (exit code 99 when it does not within the limit), then gives the
// application back as the other tests expect it.
int runTool(const ProgramStart& start, ProgramContext& context)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    const int result = start.Run(context, *static_cast<QApplication*>(QCoreApplication::instance()));
    qApp->setQuitOnLastWindowClosed(true);
    return result;
}

class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(GetSettingsFilePath());
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart")
            .removeRecursively();
    }

    TestContext tc;
    FakeCard card;
};

} // namespace

TEST_F(MainFormTest, ASecondRequestDuringAPassIsIgnoredAndThePassLeavesTheToolReady)
{
    TMainForm form(tc.context, card.routine());
    bool waitShown = false, actionsOff = false;
    card.body = [&](const std::function<void()>& progress) {
        waitShown = form.WaitDialogForm->isVisible();
        actionsOff = !form.actStartOrder->isEnabled() && !form.actClose->isEnabled() && !form.pmOrder->isEnabled();
        // The menu, the close command and the bus while the pass turns the
        // event loop.
        form.pmOrder->trigger();
        form.actClose->trigger();
        QTimer::singleShot(0, &form, &TMainForm::actStartOrderExecute);
        progress();
    };
    form.actStartOrder->trigger();

    EXPECT_EQ(card.passes, 1);
    EXPECT_TRUE(waitShown);
    EXPECT_TRUE(actionsOff);
    EXPECT_FALSE(form.Exiting()) << "the close command ran during a pass";
    EXPECT_FALSE(form.WaitDialogForm->isVisible());
    EXPECT_TRUE(form.actStartOrder->isEnabled());
    EXPECT_TRUE(form.pmOrder->isEnabled());
    EXPECT_TRUE(form.actClose->isEnabled());
    form.pmOrder->trigger();
    EXPECT_EQ(card.passes, 2);
}

TEST_F(MainFormTest, AFailedPassShowsItsTextOnceAndACancelledOneNothing)
{
    TMainForm form(tc.context, card.routine());
    card.body = [](const std::function<void()>&) {
        throw EExtraInfoException(QStringLiteral("Init"), QStringLiteral("Карта не найдена"));
    };
    form.actStartOrderExecute();
    ASSERT_EQ(tc.fake->shown.size(), 1u);
    EXPECT_EQ(tc.fake->shown[0].text, QStringLiteral("Карта не найдена"));
    EXPECT_EQ(tc.fake->shown[0].type, TMsgDlgType::mtError);
    EXPECT_FALSE(form.WaitDialogForm->isVisible());
    EXPECT_TRUE(form.actStartOrder->isEnabled());
    EXPECT_TRUE(form.actClose->isEnabled());

    card.body = [](const std::function<void()>&) { Abort(); };
    form.actStartOrderExecute();
    EXPECT_EQ(tc.fake->shown.size(), 1u);
    EXPECT_TRUE(form.actStartOrder->isEnabled());
}

// A press belongs to the pass it started when it came before that pass ended
// and a little after: a double press. The X server's clock wraps.
TEST_F(MainFormTest, HotKeyPressesOfOnePassStartOneByTheServersClock)
{
    struct Press {
        quint32 time;
        int passesAfter;
    };
    const QList<QList<Press>> cases = {
        {{1000, 1}, {1100, 1}, {1000 + TMainForm::HotKeyRepeatMs + 200, 2}},
        {{0xFFFFFF00u, 1}, {0x00000010u, 1}, {0x00001000u, 2}},
        {{5000, 1}, {4000, 1}}, // a stale press reaching us late
    };
    for (const QList<Press>& presses : cases) {
        FakeCard fake;
        TMainForm form(tc.context, fake.routine());
        for (const Press& p : presses) {
            form.HotKeyPressed(p.time);
            EXPECT_EQ(fake.passes, p.passesAfter) << "press at " << p.time;
        }
    }
}

TEST_F(MainFormTest, TheHotKeyOnAnXServerStartsOnePassForTwoQuickPresses)
{
    XServer x;
    if (!x.IsRunning())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";

    struct Case {
        const char* name;
        QStringList keys;
        bool passPumps; // the pass turns the event loop while the second press comes
        int passes;
    };
    const QStringList twoQuick = {"key", "alt+shift+F9", "alt+shift+F9"};
    const QStringList twoApart = {"key", "alt+shift+F9", "sleep", "1", "key", "alt+shift+F9"};
    const Case cases[] = {
        {"quick pass", twoQuick, false, 1},
        {"pass that turns the loop", twoQuick, true, 1},
        {"presses a second apart", twoApart, false, 2},
    };
    for (const Case& c : cases) {
        FakeCard fake;
        TMainForm form(tc.context, fake.routine());
        form.InstallHotKey(
            std::make_unique<GlobalHotKey>(x.Connection, x.Root, HotKeyOrderKeySym, HotKeyOrderModifiers));
        ASSERT_TRUE(form.HotKey()->IsGrabbed());
        x.FeedEventsTo(form.HotKey());
        QSignalSpy presses(form.HotKey(), &GlobalHotKey::Activated);
        if (c.passPumps) {
            fake.body = [&](const std::function<void()>& progress) {
                ASSERT_TRUE(WaitUntil(
                    [&] {
                        progress();
                        return presses.size() >= 2;
                    },
                    10000));
            };
        }
        ASSERT_TRUE(x.XDoTool(c.keys)) << c.name;
        ASSERT_TRUE(WaitUntil([&] { return presses.size() == 2 && !form.PassRunning(); }, 10000)) << c.name;
        QCoreApplication::processEvents(); // the queued presses
        EXPECT_EQ(fake.passes, c.passes) << c.name;
        // The next case grabs the key afresh.
        x.StopFeeding();
        form.InstallHotKey(nullptr);
    }
}

TEST_F(MainFormTest, AHotKeyAnotherProgramHoldsIsLoggedAndSaidOnce)
{
    XServer x;
    if (!x.IsRunning())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    xcb_connection_t* other = xcb_connect(x.Display().toLatin1().constData(), nullptr);
    GlobalHotKey holder(other, x.Root, HotKeyOrderKeySym, HotKeyOrderModifiers);
    ASSERT_EQ(holder.Grab(), GlobalHotKey::GrabResult::Grabbed);

    TMainForm form(tc.context, card.routine());
    form.InstallHotKey(std::make_unique<GlobalHotKey>(x.Connection, x.Root, HotKeyOrderKeySym, HotKeyOrderModifiers));
    ASSERT_EQ(tc.fake->shown.size(), 1u);
    EXPECT_TRUE(tc.fake->shown[0].text.contains("Alt+Shift+F9"));
    const QString log = QString::fromUtf8(readBytes(tc.context.Log().FilePath()));
    EXPECT_EQ(log.count("Alt+Shift+F9 is taken by another program"), 1) << log.toStdString();
    holder.Ungrab();
    xcb_disconnect(other);
}

// The pass on the card routines of the cards library, with the machine's
// removable disks faked: only the one removable card with a medium is
// touched, and a refusal leaves every disk as it was.
TEST_F(MainFormTest, APassTidiesOnlyTheSingleRemovableCard)
{
    tc.texts().Set({{"FlashNotFoundText", "no card"},
                    {"MoreThanOneFlashText", "several cards"},
                    {"FlashReadOnlyText", "read-only"},
                    {"OrderDoneText", "adopted %d, books %d"}});
    auto* media = static_cast<FakeRemovableMedia*>(tc.media.get());
    QTemporaryDir cardDir, otherDir;
    // A book under number 3 whose gap below the pass closes.
    auto writeBook = [](const QString& root) {
        writeBytes(root + "/BOOK_003/0001.mp3", "audio");
        PlaylistTags tags = {{"Title", "T", true}, {"Author", "A", true}};
        writeBytes(root + "/BOOK_003.m3u", EncodeBookPlayList(tags, {CardLayout::BookEntry("BOOK_003", 1, ".mp3")}));
    };
    writeBook(cardDir.path());
    writeBook(otherDir.path());

    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString shown;
        bool tidied;
    };
    const Case cases[] = {
        {"no removable disk", [&] { media->cards.clear(); }, "no card", false},
        {"a reader without a card",
         [&] {
             media->cards.clear();
             media->Add("sdb", {}, otherDir.path(), false);
         },
         "no card", false},
        {"two cards",
         [&] {
             media->cards.clear();
             media->Add("sdb", {}, cardDir.path());
             media->Add("sdc", {}, otherDir.path());
         },
         "several cards", false},
        {"a write-protected card",
         [&] {
             media->cards.clear();
             media->Add("sdb", {}, cardDir.path());
             media->readOnlyPaths = {cardDir.path()};
         },
         "read-only", false},
        {"one card",
         [&] {
             media->cards.clear();
             media->readOnlyPaths.clear();
             media->Add("sdb", {}, cardDir.path());
             media->Add("sdc", {}, QString(), false); // an empty reader beside it
         },
         "adopted 0, books 1", true},
    };
    TMainForm form(tc.context, MakeCardOrderRoutine(tc.context));
    for (const Case& c : cases) {
        tc.fake->shown.clear();
        c.arrange();
        form.actStartOrderExecute();
        ASSERT_EQ(tc.fake->shown.size(), 1u) << c.name;
        EXPECT_EQ(tc.fake->shown[0].text, c.shown) << c.name;
        EXPECT_EQ(QFile::exists(cardDir.path() + "/BOOK_001.m3u"), c.tidied) << c.name;
        EXPECT_TRUE(QFile::exists(otherDir.path() + "/BOOK_003.m3u")) << c.name;
    }
}

// The item shows what the next log-in does: it is read from the session's
// autostart entries, and each toggle writes the entry and the setting.
TEST_F(MainFormTest, TheAutorunItemShowsWhatTheNextLogInDoes)
{
    QTemporaryDir systemConfig;
    const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_DIRS", systemConfig.path().toUtf8());
    const auto restoreDirs = qScopeGuard([&] { qputenv("XDG_CONFIG_DIRS", oldDirs); });
    const XdgAutostart autostart = XdgAutostart::ForSession("ZlvOrder.desktop");
    const auto checkedAtStart = [&] { return TMainForm(tc.context, card.routine()).pmAutorun->isChecked(); };

    // A fresh home: no entry, so no start at log-in; no settings file made.
    TMainForm form(tc.context, card.routine());
    EXPECT_FALSE(form.pmAutorun->isChecked());
    EXPECT_FALSE(autostart.StartsAtLogin());
    EXPECT_FALSE(QFile::exists(GetSettingsFilePath()));

    form.pmAutorun->trigger(); // on
    EXPECT_TRUE(form.pmAutorun->isChecked());
    const QByteArray bytes = readBytes(GetSettingsFilePath());
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE")) << bytes.toHex().toStdString();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(text.split("\r\n", Qt::SkipEmptyParts), QStringList({"[Order]", "AutorunOrderApp=1"}));
    const QString entry = QString::fromUtf8(readBytes(autostart.UserEntryPath()));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nExec=" + DesktopExecValue(QCoreApplication::applicationFilePath()) + "\n"));
    EXPECT_FALSE(entry.contains("Hidden"));
    EXPECT_TRUE(checkedAtStart());

    form.pmAutorun->trigger(); // off, with no system entry
    EXPECT_FALSE(form.pmAutorun->isChecked());
    EXPECT_FALSE(QFile::exists(autostart.UserEntryPath()));
    EXPECT_FALSE(ReadAutorunOrderApp(GetSettingsFilePath()));
    EXPECT_FALSE(checkedAtStart());

    // Entries changed behind the tool's back: the item follows the entry, and
    // the setting is brought in line with it.
    struct Case {
        const char* name;
        QByteArray user, system; // empty: no such entry
        bool starts;
    } cases[] = {
        {"user entry", "[Desktop Entry]\nType=Application\nExec=ZlvOrder\n", "", true},
        {"user entry switched off", "[Desktop Entry]\nExec=ZlvOrder\nX-GNOME-Autostart-enabled=false\n", "", false},
        {"system entry", "", "[Desktop Entry]\nExec=ZlvOrder\n", true},
        {"system entry hidden by the user's", "[Desktop Entry]\nHidden=true\n", "[Desktop Entry]\nExec=ZlvOrder\n",
         false},
        {"hidden system entry", "", "[Desktop Entry]\nExec=ZlvOrder\nHidden=true\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(autostart.UserEntryPath());
        QFile::remove(systemConfig.path() + "/autostart/ZlvOrder.desktop");
        if (!c.user.isEmpty())
            writeBytes(autostart.UserEntryPath(), c.user);
        if (!c.system.isEmpty())
            writeBytes(systemConfig.path() + "/autostart/ZlvOrder.desktop", c.system);
        WriteAutorunOrderApp(GetSettingsFilePath(), !c.starts);
        EXPECT_EQ(checkedAtStart(), c.starts);
        EXPECT_EQ(ReadAutorunOrderApp(GetSettingsFilePath()), c.starts);
    }

    // Where the system starts the tool for everybody, off hides its entry.
    QFile::remove(autostart.UserEntryPath());
    writeBytes(systemConfig.path() + "/autostart/ZlvOrder.desktop", "[Desktop Entry]\nExec=ZlvOrder\n");
    TMainForm withSystemEntry(tc.context, card.routine());
    EXPECT_TRUE(withSystemEntry.pmAutorun->isChecked());
    withSystemEntry.pmAutorun->trigger(); // off
    EXPECT_FALSE(withSystemEntry.pmAutorun->isChecked());
    EXPECT_TRUE(QString::fromUtf8(readBytes(autostart.UserEntryPath())).contains("\nHidden=true\n"));
    EXPECT_FALSE(checkedAtStart());
    withSystemEntry.pmAutorun->trigger(); // on again
    EXPECT_TRUE(checkedAtStart());
}

// A desktop that refuses the entry: the item and the setting stay as the
// next log-in will be, and the librarian is told.
TEST_F(MainFormTest, ARefusedAutostartEntryLeavesTheItemAsItWas)
{
    const XdgAutostart autostart = XdgAutostart::ForSession("ZlvOrder.desktop");
    const QString folder = QFileInfo(autostart.UserEntryPath()).absolutePath();
    writeBytes(folder, "a file where the folder should be");
    const auto removeFile = qScopeGuard([&] { QFile::remove(folder); });

    TMainForm form(tc.context, card.routine());
    form.pmAutorun->trigger(); // on, refused
    EXPECT_FALSE(form.pmAutorun->isChecked());
    EXPECT_FALSE(ReadAutorunOrderApp(GetSettingsFilePath()));
    ASSERT_EQ(tc.fake->shown.size(), 1u);
    EXPECT_TRUE(tc.fake->shown[0].text.contains(folder)) << tc.fake->shown[0].text.toStdString();
}

TEST(XdgAutostart, ExecValuesQuoteAndEscapeWhatTheEntryRulesReserve)
{
    const QList<std::pair<QString, QString>> cases = {
        {"/usr/lib/zelvor/ZlvOrder", R"("/usr/lib/zelvor/ZlvOrder")"},
        {"/opt/My Books/ZlvOrder", R"("/opt/My Books/ZlvOrder")"},
        {"/opt/a$b/ZlvOrder", R"("/opt/a\\$b/ZlvOrder")"},
        {"/opt/a\"b/Zlv`Order", R"("/opt/a\\"b/Zlv\\`Order")"},
        {"/opt/a\\b/ZlvOrder", R"("/opt/a\\\\b/ZlvOrder")"},
        {"/opt/100%/ZlvOrder", R"("/opt/100%%/ZlvOrder")"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(DesktopExecValue(path), expected) << path.toStdString();
}

TEST_F(MainFormTest, OrderNowOverTheBusRunsOnePassInTheRunningCopy)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.IsRunning());
    QDBusConnection running = bus.Connect("running");
    TMainForm form(tc.context, card.routine());
    OrderCommands commands;
    QObject::connect(&commands, &OrderCommands::OrderRequested, &form, &TMainForm::actStartOrderExecute);

    // Nobody answers yet.
    QString error;
    EXPECT_FALSE(RequestOrderPass(bus.Connect("caller"), "org.varnholt.ZlvOrder", &error, 2000));
    EXPECT_FALSE(error.isEmpty());

    ASSERT_TRUE(commands.Register(running));
    ASSERT_TRUE(running.registerService("org.varnholt.ZlvOrder"));

    // The program itself, started a second time with "--order".
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ZLV_BINARY_DIR "/bin/ZlvOrder"), {"--order"});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return card.passes == 1; }, 5000));

    running.unregisterService("org.varnholt.ZlvOrder");
}

// The whole start of the tool up to its event loop: no splash on the way,
// the hidden window stands in for the missing tray, and the close command
// ends the loop.
TEST_F(MainFormTest, TheToolStartsWithoutSplashAndEndsThroughItsCloseCommand)
{
    ProgramStart start = OrderToolStart(card.routine());
    EXPECT_EQ(start.Identity.BusName, "org.varnholt.ZlvOrder");
    start.BeforeInstance(tc.context);
    EXPECT_EQ(SplashScreen(), nullptr);

    bool splashSeen = true, formMinimized = false;
    QTimer::singleShot(0, [&] {
        splashSeen = SplashScreen() != nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<TMainForm*>(w)) {
                // No tray offscreen: the window stands in, minimized.
                formMinimized = form->isMinimized();
                // Closing it only minimizes it again.
                form->close();
                EXPECT_TRUE(form->isVisible());
                form->actClose->trigger();
            }
        }
    });
    EXPECT_EQ(runTool(start, tc.context), 0);
    EXPECT_FALSE(splashSeen);
    EXPECT_TRUE(formMinimized);
}

// "--order" with no copy running: this one starts and runs the pass itself.
TEST_F(MainFormTest, OrderWithNoCopyRunningStartsTheToolAndRunsOnePass)
{
    ProgramStart start = OrderToolStart(card.routine(), QStringList({"ZlvOrder", OrderArgument}));
    start.BeforeInstance(tc.context);
    int passesAtClose = -1;
    card.body = [&](const std::function<void()>&) {
        QTimer::singleShot(0, [&] {
            passesAtClose = card.passes;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* form = qobject_cast<TMainForm*>(w))
                    form->actClose->trigger();
            }
        });
    };
    EXPECT_EQ(runTool(start, tc.context), 0);
    EXPECT_EQ(passesAtClose, 1);
    EXPECT_EQ(card.passes, 1);
}

// The windows take their texts from the shipped language file, under the
// tool's own keys.
TEST_F(MainFormTest, TheWindowsSpeakTheChosenLanguage)
{
    QDir().mkpath(GetSettingsFolder());
    QFile::remove(GetLanguageFilePath());
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZLV_SOURCE_DIR "/data/locals.ini"), GetLanguageFilePath()));
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage("English");

    TMainForm form(tc.context, card.routine());
    EXPECT_EQ(form.pmOrder->text(), "Order the books on the card (Alt-Shift-F9)");
    EXPECT_EQ(form.pmAutorun->text(), "Start at log-in");
    EXPECT_EQ(form.pmClose->text(), "Quit");
    EXPECT_EQ(form.WaitDialogForm->lblWait->text(), "Please wait. Processing");
    EXPECT_EQ(form.AboutForm->windowTitle(), "About...");
    EXPECT_EQ(form.AboutForm->lblDescription->text(), "The program puts the audio books on a removable card in order.");

    // Chosen in the main program's settings while the tool runs: the next
    // pass's window speaks it.
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QString::fromUtf8("Русский"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return form.WaitDialogForm->lblWait->text() == QString::fromUtf8("Пожалуйста подождите. Идет обработка");
        },
        5000))
        << form.WaitDialogForm->lblWait->text().toStdString();
}

namespace
{

// The order tool's section of a help file as read: from its heading to the
// next section's, its tags gone and its blanks one each.
QString OrderToolSection(const QString& help)
{
    QString text = help;
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    const qsizetype from = text.indexOf(QStringLiteral("11. Zelvor Order"));
    const qsizetype to = text.indexOf(QStringLiteral("12. "), from);
    return from < 0 || to < 0 ? QString() : text.mid(from, to - from).simplified();
}

} // namespace

// The help names the commands of the tool's menu and the buttons of its
// window (the stand-in for the tray) as they show in each language: the
// buttons show the commands without the menu's "...".
TEST_F(MainFormTest, TheHelpNamesTheMenuCommandsAndTheButtonsAsTheyShow)
{
    QDir().mkpath(GetSettingsFolder());
    QFile::remove(GetLanguageFilePath());
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZLV_SOURCE_DIR "/data/locals.ini"), GetLanguageFilePath()));
    const struct {
        const char *Language, *Text, *Page, *ButtonsWord, *Open, *Close;
    } cases[] = {{"English", "readme-en.txt", "help-en.htm", "buttons", "\"", "\""},
                 {"Русский", "readme.txt", "help.htm", "кнопок", "«", "»"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QString::fromUtf8(c.Language));
        tc.context.Texts().Load();
        TMainForm form(tc.context, card.routine());
        QStringList commands;
        for (const QAction* action : form.PopupMenu->actions())
            if (!action->isSeparator())
                commands << action->text();
        QStringList buttons;
        for (const QToolButton* button : form.findChildren<QToolButton*>())
            buttons << button->text();
        ASSERT_EQ(commands.size(), 4);
        ASSERT_EQ(buttons.size(), 4);
        const QString quote = QString::fromUtf8(c.Open), unquote = QString::fromUtf8(c.Close);
        for (const char* file : {c.Text, c.Page}) {
            SCOPED_TRACE(file);
            const QString section =
                OrderToolSection(QString::fromUtf8(readBytes(QStringLiteral(ZLV_SOURCE_DIR "/data/") + file)));
            ASSERT_FALSE(section.isEmpty());
            const qsizetype named = section.indexOf(QString::fromUtf8(c.ButtonsWord));
            ASSERT_GE(named, 0) << section.toStdString();
            for (const QString& command : std::as_const(commands))
                EXPECT_TRUE(section.left(named).contains(quote + command + unquote)) << command.toStdString();
            for (const QString& button : std::as_const(buttons))
                EXPECT_TRUE(section.mid(named).contains(quote + button + unquote)) << button.toStdString();
        }
    }
}

// Without a tray the tool's window starts minimized, in every language: it is
// made wide enough for its commands before it is shown, because a window
// widened by its layout once on the desktop asks the window manager again,
// which puts a minimized window back on screen. Its wait window has one name.
TEST_F(MainFormTest, TheWindowFitsItsCommandsBeforeItIsShownAndTheWaitWindowHasOneName)
{
    QDir().mkpath(GetSettingsFolder());
    QFile::remove(GetLanguageFilePath());
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZLV_SOURCE_DIR "/data/locals.ini"), GetLanguageFilePath()));
    for (const QString& language : {QString::fromUtf8("Русский"), QStringLiteral("English")}) {
        TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(language);
        tc.context.Texts().Load();
        TMainForm form(tc.context, card.routine());
        const QSize fitting = form.sizeHint();
        EXPECT_GE(form.width(), fitting.width()) << language.toStdString();
        EXPECT_GE(form.height(), fitting.height()) << language.toStdString();
        EXPECT_EQ(form.WaitDialogForm->windowTitle(), "Zelvor Order") << language.toStdString();
    }
}

namespace
{

// Notes whether the wait window was up at each box.
struct WaitWatchingPrompts : FakePromptService {
    std::function<bool()> waitVisible;
    QList<bool> waitAtBox;

    TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TMsgDlgBtn defaultButton) override
    {
        waitAtBox << waitVisible();
        return FakePromptService::MessageDlg(text, type, buttons, defaultButton);
    }
};

} // namespace

// The wait window stays on top of everything: it must make room for the
// boxes the pass shows (its result, the card routines' questions), and be
// back afterwards while the pass goes on.
TEST_F(MainFormTest, TheWaitWindowMakesRoomForTheBoxesOfThePass)
{
    auto prompts = std::make_shared<WaitWatchingPrompts>();
    ProgramContext context({"ZlvTest", "org.varnholt.ZlvTest", "Zelvor test"}, prompts,
                           std::make_shared<FakeRemovableMedia>());
    TMainForm* form = nullptr;
    QList<bool> waitAfterBox;
    form = new TMainForm(context, [&](PromptService& passPrompts, const std::function<void()>&) {
        ShowMessage(passPrompts, "first");
        waitAfterBox << form->WaitDialogForm->isVisible();
        ShowMessage(passPrompts, "second");
        waitAfterBox << form->WaitDialogForm->isVisible();
    });
    std::unique_ptr<TMainForm> owner(form);
    prompts->waitVisible = [&] { return form->WaitDialogForm->isVisible(); };

    form->actStartOrderExecute();
    EXPECT_EQ(prompts->texts(), QStringList({"first", "second"}));
    EXPECT_EQ(prompts->waitAtBox, QList<bool>({false, false}));
    EXPECT_EQ(waitAfterBox, QList<bool>({true, true}));
    EXPECT_FALSE(form->WaitDialogForm->isVisible());
}

// The session's end or a service manager stops the tool through SIGTERM.
TEST_F(MainFormTest, TheToolEndsOnSigterm)
{
    ProgramStart start = OrderToolStart(card.routine(), QStringList({"ZlvOrder"}));
    start.BeforeInstance(tc.context);
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    EXPECT_EQ(runTool(start, tc.context), 0);
    EXPECT_EQ(card.passes, 0);
}
