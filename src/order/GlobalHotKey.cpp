/*
 * Grabs one key combination on an X11 root window and reports its presses. keyCodesOf finds every
 * key code that carries the keysym, and numLockMask finds the modifier bit that Num Lock sits on.
 * Grab uses both to take a passive grab for each code with each lock variant, recording every grab
 * in FGrabbed for Ungrab. The native event filter is inert until a grab holds; it then filters out
 * repeats and emits Activated once per real press. ForApplication builds the object from Qt's own
 * X11 connection.
 */
#include "order/GlobalHotKey.h"

#include <QGuiApplication>

#include <cstdlib>

namespace
{

constexpr quint32 NumLockKeySym = 0xff7f; // XK_Num_Lock
// The X protocol's error code for a grab that another client already holds; Grab reports it as
// Taken.
constexpr quint8 BadAccess = 10;

// Replies and errors of xcb are malloc'ed by the library.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// The modifiers that take part in matching a press: the lock keys and the
// mouse buttons do not.
constexpr quint16 MatchedModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                                     XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

} // namespace

GlobalHotKey::GlobalHotKey(xcb_connection_t* connection, xcb_window_t root, quint32 keySym, quint16 modifiers,
                           QObject* parent)
    : QObject(parent), FConnection(connection), FRoot(root), FKeySym(keySym), FModifiers(modifiers)
{
}

GlobalHotKey::~GlobalHotKey()
{
    Ungrab();
}

QList<xcb_keycode_t> GlobalHotKey::keyCodesOf(quint32 keySym) const
{
    const xcb_setup_t* setup = xcb_get_setup(FConnection);
    // Key codes run from min_keycode to max_keycode inclusive, hence the plus one; for example, 8
    // to 255 gives 248 codes.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // This blocks on the server's reply; a null reply yields an empty list, and Grab then fails.
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        FConnection, xcb_get_keyboard_mapping(FConnection, setup->min_keycode, count), nullptr));
    QList<xcb_keycode_t> codes;
    if (!mapping)
        return codes;
    // The keysyms form a flat table with perCode entries per code, so code min_keycode + i owns
    // entries i * perCode up to i * perCode + perCode - 1.
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < perCode; ++j) {
            if (syms[i * perCode + j] == keySym) {
                codes.append(xcb_keycode_t(setup->min_keycode + i));
                // A code is listed once, even when the keysym fills several of its columns.
                break;
            }
        }
    }
    return codes;
}

// Num Lock is whichever of the eight modifiers the server maps its key to
// (Mod2 on most layouts, but not on all).
quint16 GlobalHotKey::numLockMask() const
{
    const QList<xcb_keycode_t> numLock = keyCodesOf(NumLockKeySym);
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(FConnection, xcb_get_modifier_mapping(FConnection), nullptr));
    if (!mapping || numLock.isEmpty())
        return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    // The map holds keycodes_per_modifier slots for each modifier in bit order (Shift, Lock,
    // Control, Mod1 to Mod5), with 0 marking an empty slot. For example, Num Lock found at m = 4
    // gives 1 << 4 = 0x10, which is Mod2.
    for (int m = 0; m < 8; ++m) {
        for (int k = 0; k < perModifier; ++k) {
            if (codes[m * perModifier + k] != 0 && numLock.contains(codes[m * perModifier + k]))
                return quint16(1u << m);
        }
    }
    return 0;
}

GlobalHotKey::GrabResult GlobalHotKey::Grab()
{
    // Earlier grabs are released first, so a second Grab leaves none behind.
    Ungrab();
    FKeyCodes = keyCodesOf(FKeySym);
    if (FKeyCodes.isEmpty())
        return GrabResult::Failed;
    const quint16 numLock = numLockMask();
    // nativeEventFilter strips these bits from a press's state before comparing.
    FIgnoredMask = quint16(XCB_MOD_MASK_LOCK | numLock);
    // With no Num Lock mask there are two variants, otherwise four. For example, one key code with
    // Num Lock on Mod2 gives four grabs: FModifiers alone, with Lock, with Mod2, and with Mod2 and
    // Lock.
    QList<quint16> variants = {0, XCB_MOD_MASK_LOCK};
    if (numLock != 0)
        variants << numLock << quint16(numLock | XCB_MOD_MASK_LOCK);

    GrabResult result = GrabResult::Grabbed;
    for (xcb_keycode_t code : FKeyCodes) {
        for (quint16 variant : variants) {
            const quint16 modifiers = FModifiers | variant;
            // xcb_request_check waits for this request's outcome, so a grab is recorded only once
            // the server has accepted it.
            XcbReply<xcb_generic_error_t> error(
                xcb_request_check(FConnection, xcb_grab_key_checked(FConnection, 1, FRoot, modifiers, code,
                                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
            if (!error) {
                FGrabbed.append({code, modifiers});
                continue;
            }
            // Only the first failure sets the result; later failures leave Taken or Failed as it
            // stands.
            if (result == GrabResult::Grabbed)
                result = error->error_code == BadAccess ? GrabResult::Taken : GrabResult::Failed;
        }
    }
    // Half a hot key would work only with some lock states: give the
    // combination back whole.
    if (result != GrabResult::Grabbed)
        Ungrab();
    return result;
}

void GlobalHotKey::Ungrab()
{
    for (const Grabbed& g : FGrabbed)
        xcb_ungrab_key(FConnection, g.KeyCode, FRoot, g.Modifiers);
    // The ungrab requests expect no reply, so the flush sends them now rather than whenever the
    // connection next flushes.
    if (!FGrabbed.isEmpty())
        xcb_flush(FConnection);
    FGrabbed.clear();
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    // Nothing is inspected until a grab holds, and only xcb events are examined.
    if (FGrabbed.isEmpty() || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client; masking it off treats such events like
    // the server's own.
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events have the same layout.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Releases are matched by key code alone, so a release counts whatever modifiers are down at
    // that moment.
    if (key->root != FRoot || !FKeyCodes.contains(key->detail))
        return false;
    if (type == XCB_KEY_RELEASE) {
        FKeyDown = false;
        FReleaseSeen = true;
        FLastRelease = key->time;
        return false;
    }
    // Lock bits and mouse buttons are dropped before the comparison. For example, Alt+Shift+F9
    // with Num Lock on still matches, while Alt+Shift+Control+F9 does not.
    if ((key->state & MatchedModifiers & ~FIgnoredMask) != FModifiers)
        return false;
    // For example, auto-repeat without detectable repeat sends a release at time T and then a
    // press at T; the press equals FLastRelease and is taken as a repeat.
    const bool repeats = FKeyDown || (FReleaseSeen && key->time == FLastRelease);
    FKeyDown = true;
    if (!repeats)
        Q_EMIT Activated(key->time);
    // A matching press is consumed even when it is a repeat, so Qt passes it no further.
    return true;
}

std::unique_ptr<GlobalHotKey> GlobalHotKey::ForApplication(quint32 keySym, quint16 modifiers, QObject* parent)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    // The first screen's root window; the grab holds only on that screen.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return nullptr;
    return std::make_unique<GlobalHotKey>(connection, screen->root, keySym, modifiers, parent);
}
