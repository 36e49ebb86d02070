#pragma once
// TFormStorage keeps a window's placement in the window-state file: one
// remembered placement per screen size ("NormPos(1920x1080)"), the window
// state, and whatever the window stores itself through OnStore/OnRestore
// (splitter positions, column widths). Give every window one:
//
//     FormStorage1 = new TFormStorage(this);
//     FormStorage1->OnStore = [this](TExRegIniFile& s, const QString& sec) { ... };
//
// The placement is restored when the window is first shown (before it
// appears) and saved whenever a close of the window is accepted, and when a
// dialog finishes. A close that the window refuses saves nothing; a window
// freed without closing is not saved.

#include "shared/ini/RegIniUtils.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <exception>
#include <functional>

// Store and restore handlers: the store and the window's section (its name).
using TStoreRestoreEvent = std::function<void(TExRegIniFile& ARegIniFile, const QString& Section)>;

class TFormStorage : public QObject
{
    Q_OBJECT
public:
    // The owner is the window; a widget that is no window leaves the
    // component inactive.
    explicit TFormStorage(QWidget* owner);
    ~TFormStorage() override;

    bool Active() const { return FActive; }
    void SetActive(bool active);
    QWidget* Form() const { return FForm; }

    TStoreRestoreEvent OnStore;
    TStoreRestoreEvent OnRestore;

    void RestorePlacement();
    void SavePlacement();

    // The screen size that names the placement key; the primary screen's
    // unless set (tests and a program that wants one size for all).
    static QSize ScreenSize();
    static void SetScreenSizeOverride(const QSize& size);

    // The key of the placement at the current screen size, "NormPos(WxH)".
    static QString PlacementKey();

    // Where an error while saving goes (the window still closes). The default
    // logs "Exception: " and the text; the main program shows it as well.
    static void SetErrorHandler(std::function<void(const std::exception&)> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hook();
    void unhook();
    void saveAfterClose();

    bool FActive = false;
    QPointer<QWidget> FForm;
    bool FRestored = false;
    bool FSavedForThisClose = false;
    QMetaObject::Connection FFinished;
};
