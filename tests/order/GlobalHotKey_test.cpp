// The hot key on a real X server: the grab with its lock-key variants, the
// press seen through the native event filter, and a combination another
// program holds.

#include "order/GlobalHotKey.h"
#include "order/XServer.h"

#include "common/WaitUntil.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

class GlobalHotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!x.IsRunning())
            GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }

    XServer x;
};

} // namespace

// The press must arrive whatever state Caps Lock and Num Lock are in, and a
// press with other modifiers is not the hot key.
TEST_F(GlobalHotKeyTest, PressesWithEveryLockStateAndOnlyWithItsModifiers)
{
    GlobalHotKey hotKey(x.Connection, x.Root, HotKeyOrderKeySym, HotKeyOrderModifiers);
    ASSERT_EQ(hotKey.Grab(), GlobalHotKey::GrabResult::Grabbed);
    x.FeedEventsTo(&hotKey);
    QSignalSpy presses(&hotKey, &GlobalHotKey::Activated);

    struct Case {
        const char* locks; // keys toggled before the press
        const char* keys;
        int expected;
    };
    const Case cases[] = {
        {"", "alt+shift+F9", 1},          {"Caps_Lock", "alt+shift+F9", 1},
        {"Num_Lock", "alt+shift+F9", 1},  // both locks on
        {"Caps_Lock", "alt+shift+F9", 1}, // Num Lock alone
        {"Num_Lock", "alt+F9", 0},        // no lock again
        {"", "ctrl+alt+shift+F9", 0},     {"", "alt+shift+F8", 0},
    };
    for (const Case& c : cases) {
        if (*c.locks) {
            ASSERT_TRUE(x.XDoTool({QStringLiteral("key"), QString::fromLatin1(c.locks)}));
        }
        presses.clear();
        ASSERT_TRUE(x.XDoTool({QStringLiteral("key"), QString::fromLatin1(c.keys)}));
        if (c.expected > 0) {
            ASSERT_TRUE(WaitUntil([&] { return presses.size() >= c.expected; }, 5000)) << c.locks << " " << c.keys;
        }
        // A press that should not count has had its time to arrive when a
        // marker press that does count has come.
        ASSERT_TRUE(x.XDoTool({QStringLiteral("key"), QStringLiteral("alt+shift+F9")}));
        ASSERT_TRUE(WaitUntil([&] { return presses.size() >= c.expected + 1; }, 5000)) << c.keys;
        EXPECT_EQ(presses.size(), c.expected + 1) << c.locks << " " << c.keys;
    }
}

TEST_F(GlobalHotKeyTest, AKeyAnotherProgramHoldsIsTakenAndFreedWithItsHolder)
{
    xcb_connection_t* other = xcb_connect(x.Display().toLatin1().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    auto holder = std::make_unique<GlobalHotKey>(other, x.Root, HotKeyOrderKeySym, HotKeyOrderModifiers);
    ASSERT_EQ(holder->Grab(), GlobalHotKey::GrabResult::Grabbed);

    GlobalHotKey hotKey(x.Connection, x.Root, HotKeyOrderKeySym, HotKeyOrderModifiers);
    EXPECT_EQ(hotKey.Grab(), GlobalHotKey::GrabResult::Taken);
    EXPECT_FALSE(hotKey.IsGrabbed());

    // The holder's grab ends with it.
    holder.reset();
    xcb_disconnect(other);
    EXPECT_EQ(hotKey.Grab(), GlobalHotKey::GrabResult::Grabbed);
}

// A key held down repeats in one of two ways, depending on the client's
// auto-repeat mode; a press after a real release counts again.
TEST_F(GlobalHotKeyTest, AKeyHeldDownIsOnePress)
{
    GlobalHotKey hotKey(x.Connection, x.Root, HotKeyOrderKeySym, HotKeyOrderModifiers);
    ASSERT_EQ(hotKey.Grab(), GlobalHotKey::GrabResult::Grabbed);
    QSignalSpy presses(&hotKey, &GlobalHotKey::Activated);
    auto send = [&](quint8 type, xcb_timestamp_t time) {
        xcb_key_press_event_t e{};
        e.response_type = type;
        e.detail = hotKey.KeyCodes().first();
        e.time = time;
        e.root = x.Root;
        e.event = x.Root;
        e.state = HotKeyOrderModifiers;
        hotKey.nativeEventFilter("xcb_generic_event_t", &e, nullptr);
    };
    const quint8 P = XCB_KEY_PRESS, R = XCB_KEY_RELEASE;
    struct Case {
        const char* name;
        QList<std::pair<quint8, xcb_timestamp_t>> events;
        QList<quint32> activations;
    };
    const Case cases[] = {
        {"two presses", {{P, 100}, {R, 200}, {P, 300}, {R, 400}}, {100, 300}},
        {"held, releases between repeats",
         {{P, 1100}, {R, 1700}, {P, 1700}, {R, 1740}, {P, 1740}, {R, 1900}, {P, 2500}, {R, 2600}},
         {1100, 2500}},
        {"held, detectable repeat", {{P, 3100}, {P, 3700}, {P, 3740}, {R, 3900}, {P, 4500}, {R, 4600}}, {3100, 4500}},
    };
    for (const Case& c : cases) {
        presses.clear();
        for (const auto& [type, time] : c.events)
            send(type, time);
        QList<quint32> times;
        for (const QList<QVariant>& args : presses)
            times << args.at(0).toUInt();
        EXPECT_EQ(times, c.activations) << c.name;
    }
}
