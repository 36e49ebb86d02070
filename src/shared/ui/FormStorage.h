#pragma once
// TFormStorage keeps a window's placement in the window-state file: one
// remembered placement per screen size ("NormPos(1920x1080)"), the window
// state, and whatever the window stores itself through OnStore/OnRestore
// (splitter positions, column widths). Give every window one:
//
//     FormStorage1 = new TFormStorage(this, context);
//     FormStorage1->OnStore = [this](TExRegIniFile& s, const QString& sec) { ... };
//
// The placement is restored when the window is first shown (before it
// appears) and saved whenever a close of the window is accepted, and when a
// dialog finishes. A close that the window refuses saves nothing; a window
// freed without closing is not saved. The state file, the screen size and the
// error handler are the context's WindowStates(), read at every use.

#include "shared/app/ProgramContext.h"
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
    TFormStorage(QWidget* owner, const ProgramContext& context);
    ~TFormStorage() override;

    bool Active() const { return FActive; }
    void SetActive(bool active);
    QWidget* Form() const { return FForm; }

    TStoreRestoreEvent OnStore;
    TStoreRestoreEvent OnRestore;

    void RestorePlacement();
    void SavePlacement();

    // The screen size that names the placement key: the context's, else the
    // primary screen's.
    QSize ScreenSize() const;

    // The key of the placement at the current screen size, "NormPos(WxH)".
    QString PlacementKey() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hook();
    void unhook();
    void saveAfterClose();
    void reportError(const std::exception& e) const;

    const ProgramContext& FContext;
    bool FActive = false;
    QPointer<QWidget> FForm;
    bool FRestored = false;
    bool FSavedForThisClose = false;
    QMetaObject::Connection FFinished;
};
