// The display check every program makes before Qt opens a window: without a
// display Qt aborts with a message about reinstalling the application.

#include "shared/ui/ProgramStart.h"

#include <gtest/gtest.h>

TEST(ProgramStart, MissingDisplayIsToldBeforeQtStarts)
{
    // Each case gives the command-line arguments, the values of DISPLAY, WAYLAND_DISPLAY and the
    // platform setting, and whether a display should be reported missing.
    struct Case {
        const char* name;
        QStringList arguments;
        QString display, wayland, platform;
        bool missing;
    } cases[] = {
        {"an X11 session", {"Zelvor"}, ":0", "", "", false},
        {"a Wayland session", {"Zelvor"}, "", "wayland-0", "", false},
        {"no session at all", {"Zelvor"}, "", "", "", true},
        {"a platform that needs a display", {"Zelvor"}, "", "", "xcb", true},
        {"offscreen", {"Zelvor"}, "", "", "offscreen", false},
        {"vnc with options", {"Zelvor"}, "", "", "vnc:size=800x600", false},
        {"a display-less fallback", {"Zelvor"}, "", "", "xcb;offscreen", false},
        {"minimal on the command line", {"Zelvor", "-platform", "minimal"}, "", "", "", false},
        {"the command line wins", {"Zelvor", "-platform", "xcb"}, "", "", "offscreen", true},
        {"platform= form", {"Zelvor", "--platform=offscreen"}, "", "", "", false},
    };
    // An empty text means a display is available. A non-empty text is the message to show before
    // Qt starts.
    for (const Case& c : cases) {
        // In "the command line wins", "-platform xcb" overrides the offscreen setting, so the
        // display is reported missing. In "xcb;offscreen", the fallback needs no display, so
        // nothing is missing.
        const QString text = MissingDisplayText("ZlvImport", c.arguments, c.display, c.wayland, c.platform);
        EXPECT_EQ(!text.isEmpty(), c.missing) << c.name;
        if (c.missing) {
            // The message starts with the program name given here, names both display variables,
            // and points to a desktop session or QT_QPA_PLATFORM=offscreen.
            EXPECT_TRUE(text.startsWith("ZlvImport: no graphical display found")) << text.toStdString();
            EXPECT_TRUE(text.contains("DISPLAY") && text.contains("WAYLAND_DISPLAY")) << c.name;
            EXPECT_TRUE(text.contains("desktop session") && text.contains("QT_QPA_PLATFORM=offscreen")) << c.name;
        }
    }
}
