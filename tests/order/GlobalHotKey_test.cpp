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
