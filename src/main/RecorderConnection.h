#pragma once
// The main program's link to the recorder program: the first showing of the
// main window makes sure the recorder can be reached before anything else.
// The recorder is a D-Bus service that the bus starts on demand; the window
// asks through this interface so that tests put a fake in its place.

#include <QDBusConnection>
#include <QString>

enum class RecorderState {
    Ready,
    // The bus cannot start the recorder (no service file, or its start failed).
    ClassNotRegistered,
    // The recorder runs but does not offer the interface that takes jobs with
    // book GUIDs and a slot number (an older recorder).
    NoRecorderServer2,
};

class RecorderConnection
{
public:
    virtual ~RecorderConnection() = default;
    // Starts the recorder when it does not run and checks its interfaces.
    virtual RecorderState Connect() = 0;
};

inline const QString RecorderBusName = QStringLiteral("org.varnholt.ZlvRecorder");
inline const QString RecorderObjectPath = QStringLiteral("/RecorderServer");
inline const QString RecorderServer2Interface = QStringLiteral("org.varnholt.ZlvRecorder.RecorderServer2");

// The recorder on a D-Bus connection (the session bus in the program).
class DBusRecorderConnection : public RecorderConnection
{
public:
    explicit DBusRecorderConnection(QDBusConnection bus) : FBus(std::move(bus)) {}
    RecorderState Connect() override;

private:
    QDBusConnection FBus;
};

// Whether introspection data of an object names the interface.
bool IntrospectionHasInterface(const QString& xml, const QString& interfaceName);
