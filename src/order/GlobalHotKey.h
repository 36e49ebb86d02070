#pragma once
// A global hot key on an X11 display: a passive key grab on the root window,
// so the key reaches us whichever window has the focus. The grab is taken for
// the key with its modifiers and also with Caps Lock and Num Lock on (the
// server matches the modifier state exactly, so a librarian with Num Lock on
// would press in vain otherwise). The presses come in through Qt's native
// event filter.
//
// Only one client of a display can grab a key combination: when another
// program holds it, Grab answers Taken and nothing stays grabbed.

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

#include <xcb/xcb.h>

#include <memory>

class GlobalHotKey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // Modifiers as xcb masks (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 for
    // Alt+Shift); KeySym an X keysym (0xffc6 for F9).
    GlobalHotKey(xcb_connection_t* connection, xcb_window_t root, quint32 keySym, quint16 modifiers,
                 QObject* parent = nullptr);
    ~GlobalHotKey() override;

    enum class GrabResult {
        Grabbed,
        Taken,  // another program holds the key (BadAccess)
        Failed, // the keyboard has no such key, or the server refused otherwise
    };
    GrabResult Grab();
    void Ungrab();
    bool IsGrabbed() const { return !FGrabbed.isEmpty(); }
    // The key's codes on this display, after Grab.
    const QList<xcb_keycode_t>& KeyCodes() const { return FKeyCodes; }

    // The hot key's presses on our root window; everything else passes on.
    // A key held down repeats, as a release and a press of the same time or
    // (with detectable auto-repeat) as presses without a release between:
    // neither is a new press.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The X11 connection and root window of this application when it runs on
    // the xcb platform; null otherwise (offscreen, Wayland).
    static std::unique_ptr<GlobalHotKey> ForApplication(quint32 keySym, quint16 modifiers, QObject* parent = nullptr);

Q_SIGNALS:
    // ServerTime: the X server's time of the press in milliseconds, which
    // tells presses apart even when they reach us late together.
    void Activated(quint32 serverTime);

private:
    QList<xcb_keycode_t> keyCodesOf(quint32 keySym) const;
    quint16 numLockMask() const;

    struct Grabbed {
        xcb_keycode_t KeyCode;
        quint16 Modifiers;
    };

    xcb_connection_t* FConnection;
    xcb_window_t FRoot;
    quint32 FKeySym;
    quint16 FModifiers;
    quint16 FIgnoredMask = XCB_MOD_MASK_LOCK;
    QList<xcb_keycode_t> FKeyCodes;
    QList<Grabbed> FGrabbed;
    bool FKeyDown = false;
    bool FReleaseSeen = false;
    xcb_timestamp_t FLastRelease = 0;
};

// Alt+Shift+F9.
constexpr quint32 HotKeyOrderKeySym = 0xffc6; // XK_F9
constexpr quint16 HotKeyOrderModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1;
