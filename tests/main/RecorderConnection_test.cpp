// The main program's link to the recorder on a private bus: the three
// answers the first showing acts on, and the two calls of the record action.

#include "common/PrivateBus.h"
#include "main/RecorderConnection.h"
#include "shared/base/Exceptions.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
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
    // Returning false for every message leaves this object handling only introspection, through
    // introspect.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return false; }

private:
    QString FInterfaces;
};

QString InterfaceXml(const QString& name)
{
    // One method is enough for the interface element to appear in the introspection text.
    return QStringLiteral("<interface name=\"%1\"><method name=\"Call\"/></interface>").arg(name);
}

// A recorder that answers the record action's calls: its busy slots, and
// every AddNewRecording2 kept (or refused with Refusal).
class AnsweringObject : public DescribedObject
{
public:
    // Its introspection text is empty, so this object describes no interfaces.
    AnsweringObject() : DescribedObject({}) {}
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // The lock guards BusySlots, Refusal and Calls, which the test reads and writes from its
        // own thread while this method runs in the recorder's thread.
        QMutexLocker lock(&mutex);
        // The busy slots are answered whatever the interface, as a single string.
        if (message.member() == "GetBusySlotNumbers")
            return connection.send(message.createReply(BusySlots));
        // Only AddNewRecording2 on RecorderServer2Interface is recorded; any other call is left
        // unhandled.
        if (message.member() != "AddNewRecording2" || message.interface() != RecorderServer2Interface)
            return false;
        Calls.append(message.arguments());
        // An empty Refusal gives a plain reply. Otherwise the caller gets a Failed error carrying
        // the Refusal text.
        return connection.send(Refusal.isEmpty() ? message.createReply()
                                                 : message.createErrorReply(QDBusError::Failed, Refusal));
    }
    QMutex mutex;
    QString BusySlots, Refusal;
    QList<QVariantList> Calls;
};

// Holds the object, the thread it runs in and the recorder's connection; the object is registered
// at its path before the bus name is taken.
struct FakeRecorder {
    FakeRecorder(PrivateBus& bus, const QString& interfaces)
        : FakeRecorder(bus, std::make_unique<DescribedObject>(interfaces))
    {
    }
    FakeRecorder(PrivateBus& bus, std::unique_ptr<DescribedObject> described)
        : owned(std::move(described)), object(*owned), connection(bus.Connect("recorder"))
    {
        thread.start();
        // Moved before registering, so that no call is ever delivered to it in the test's thread.
        object.moveToThread(&thread);
        registered = connection.registerVirtualObject(RecorderObjectPath, &object) &&
                     connection.registerService(RecorderBusName);
    }
    ~FakeRecorder()
    {
        // The object is unregistered before its thread is stopped, so no call arrives at a stopped
        // thread.
        connection.unregisterObject(RecorderObjectPath);
        thread.quit();
        thread.wait();
    }
    QThread thread;
    // Declared before object, because object is bound to *owned in the initializer list, and
    // members are initialized in declaration order.
    std::unique_ptr<DescribedObject> owned;
    DescribedObject& object;
    QDBusConnection connection;
    // Stays false if either the object path or the bus name could not be registered.
    bool registered = false;
};

} // namespace

TEST(RecorderConnection, TellsWhatTheFirstShowingNeedsToKnow)
{
    // This interface alone describes a recorder that lacks RecorderServer2.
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
    // Every case gets its own private bus, so no name owner carries over from the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        ASSERT_TRUE(bus.IsRunning());
        std::unique_ptr<FakeRecorder> recorder;
        if (c.running) {
            recorder = std::make_unique<FakeRecorder>(bus, c.interfaces);
            ASSERT_TRUE(recorder->registered);
        }
        // The main side connects after the recorder registered, so the check sees the current name
        // owner.
        DBusRecorderConnection connection(bus.Connect("main"));
        EXPECT_EQ(connection.Connect(), c.expected);
    }
}

TEST(RecorderConnection, WithoutABusTheRecorderCannotBeStarted)
{
    // A bus address that cannot be reached gives a connection that is not connected.
    DBusRecorderConnection connection(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
    EXPECT_EQ(connection.Connect(), RecorderState::ClassNotRegistered);
    // The named connection stays registered until it is disconnected by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

TEST(RecorderConnection, PassesTheJobAndTheSlotsAsTheRecorderTakesThem)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.IsRunning());
    auto answering = std::make_unique<AnsweringObject>();
    AnsweringObject& object = *answering;
    // Slots are sent as one CRLF-separated string, and the final line break must not add an entry:
    // the result is 2, 4.
    object.BusySlots = "2\r\n4\r\n";
    FakeRecorder recorder(bus, std::move(answering));
    ASSERT_TRUE(recorder.registered);
    DBusRecorderConnection connection(bus.Connect("main"));

    EXPECT_EQ(connection.GetBusySlotNumbers(), QList<int>({2, 4}));
    // The book and path lists are CRLF-joined strings. All five arguments must reach the recorder
    // unchanged and in this order.
    connection.AddNewRecording2("{A}\r\n{B}\r\n", "/s/1/\r\n/s/2/\r\n", "{R}", "/media/card", 3);
    {
        // Calls is written in the recorder's thread, so it is read and Refusal is set under the
        // object's lock.
        QMutexLocker lock(&object.mutex);
        ASSERT_EQ(object.Calls.size(), 1);
        EXPECT_EQ(object.Calls[0], QVariantList({"{A}\r\n{B}\r\n", "/s/1/\r\n/s/2/\r\n", "{R}", "/media/card", 3}));
        object.Refusal = "Not now";
    }
    // An error answer reaches the caller with its text.
    try {
        connection.AddNewRecording2("{A}\r\n", "/s/1/\r\n", "{R}", "/media/card", 3);
        // Reached only if the refused call returned normally.
        ADD_FAILURE() << "no error";
    } catch (const ZelvorError& e) {
        EXPECT_EQ(e.Message(), QString("Not now"));
    }
}

TEST(RecorderConnection, ARecorderThatIsGoneIsAnError)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.IsRunning());
    DBusRecorderConnection connection(bus.Connect("main"));
    // With no recorder on the bus, both calls raise ZelvorError rather than returning empty
    // results.
    EXPECT_THROW(connection.GetBusySlotNumbers(), ZelvorError);
    EXPECT_THROW(connection.AddNewRecording2("", "", "{R}", "/media/card", 1), ZelvorError);
}

TEST(RecorderConnection, ReadsSlotNumbersWhateverTheLineEnds)
{
    // Empty text gives an empty list.
    EXPECT_EQ(ParseSlotNumbers(""), QList<int>());
    EXPECT_EQ(ParseSlotNumbers("1\r\n3\r\n"), QList<int>({1, 3}));
    // A bare LF works as a separator, the missing final line break is fine, and the order is kept,
    // not sorted: 4 comes before 2.
    EXPECT_EQ(ParseSlotNumbers("4\n2"), QList<int>({4, 2}));
}
