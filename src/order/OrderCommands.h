#pragma once
// The order tool's commands on the session bus: the running copy answers
// OrderNow on /Order under its bus name, and "ZlvOrder --order" is the caller.
// Desktops without an X11 key grab (a Wayland session) bind that command line
// to a shortcut in place of the hot key.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class OrderCommands : public QObject
{
    Q_OBJECT
public:
    static inline const QString ObjectPath = QStringLiteral("/Order");

    explicit OrderCommands(QObject* parent = nullptr);
    ~OrderCommands() override;

    // Registers the object on Bus; do it before the program takes its bus
    // name, so that a caller who finds the name owned finds the object too.
    bool Register(const QDBusConnection& bus);

public Q_SLOTS:
    // Called over the bus. The pass is queued to the event loop, so the caller
    // gets its answer before any window of the pass appears.
    void OrderNow();

Q_SIGNALS:
    void OrderRequested();

private:
    QDBusConnection FBus{QString()};
    bool FRegistered = false;
};

// From a second start: asks the copy that owns BusName to run one pass.
// False, with the reason in Error, when no copy answers.
bool RequestOrderPass(const QDBusConnection& bus, const QString& busName, QString* error = nullptr,
                      int timeoutMs = 5000);
