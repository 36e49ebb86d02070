// The main program's check of the recorder on a private bus: the three
// answers the first showing acts on.

#include "common/PrivateBus.h"
#include "main/RecorderConnection.h"

#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

// A recorder that only describes itself; it lives in a thread of its own so
// that the check's blocking calls reach it.
class DescribedObject : public QDBusVirtualObject
{
public:
    explicit DescribedObject(QString interfaces) : FInterfaces(std::move(interfaces)) {}
    QString introspect(const QString&) const override { return FInterfaces; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return false; }

private:
    QString FInterfaces;
};

QString InterfaceXml(const QString& name)
{
    return QStringLiteral("<interface name=\"%1\"><method name=\"Call\"/></interface>").arg(name);
}

struct FakeRecorder {
    FakeRecorder(PrivateBus& bus, const QString& interfaces) : object(interfaces), connection(bus.Connect("recorder"))
    {
        thread.start();
        object.moveToThread(&thread);
        registered = connection.registerVirtualObject(RecorderObjectPath, &object) &&
                     connection.registerService(RecorderBusName);
    }
    ~FakeRecorder()
    {
        connection.unregisterObject(RecorderObjectPath);
        thread.quit();
        thread.wait();
    }
    QThread thread;
    DescribedObject object;
    QDBusConnection connection;
    bool registered = false;
};

} // namespace

TEST(RecorderConnection, TellsWhatTheFirstShowingNeedsToKnow)
{
    const QString first = InterfaceXml("org.varnholt.ZlvRecorder.RecorderServer");
    const QString second = InterfaceXml(RecorderServer2Interface);
    const struct {
        const char* name;
        bool running;
        QString interfaces;
        RecorderState expected;
    } cases[] = {
        {"nothing can start it", false, {}, RecorderState::ClassNotRegistered},
        {"an old recorder", true, first, RecorderState::NoRecorderServer2},
        // A longer name that begins with the wanted one is another interface.
        {"a look-alike interface", true, first + InterfaceXml(RecorderServer2Interface + "Beta"),
         RecorderState::NoRecorderServer2},
        {"the current recorder", true, first + second, RecorderState::Ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        ASSERT_TRUE(bus.IsRunning());
        std::unique_ptr<FakeRecorder> recorder;
        if (c.running) {
            recorder = std::make_unique<FakeRecorder>(bus, c.interfaces);
            ASSERT_TRUE(recorder->registered);
        }
        DBusRecorderConnection connection(bus.Connect("main"));
        EXPECT_EQ(connection.Connect(), c.expected);
    }
}

TEST(RecorderConnection, WithoutABusTheRecorderCannotBeStarted)
{
    DBusRecorderConnection connection(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
    EXPECT_EQ(connection.Connect(), RecorderState::ClassNotRegistered);
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}
