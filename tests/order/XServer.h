#pragma once
// A private X server (Xvfb) for one test, with a connection of the test's own
// that feeds its events to native event filters as Qt's xcb platform would,
// and xdotool to press keys on it (its XTest presses are seen by passive
// grabs like a keyboard's). The test process itself stays offscreen.

#include <QAbstractNativeEventFilter>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

class XServer
{
public:
    XServer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return;
        // -displayfd 1: the server picks a free display and prints its number.
        FServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("640x480x24")});
        if (!FServer.waitForStarted(5000))
            return;
        while (!FServer.canReadLine() && FServer.waitForReadyRead(10000)) {
        }
        const QString number = QString::fromLatin1(FServer.readLine()).trimmed();
        if (number.isEmpty())
            return;
        FDisplay = u':' + number;
        Connection = xcb_connect(FDisplay.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(Connection)) {
            xcb_disconnect(Connection);
            Connection = nullptr;
            return;
        }
        Root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    }

    ~XServer()
    {
        FReader.reset();
        if (Connection)
            xcb_disconnect(Connection);
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            if (!FServer.waitForFinished(5000))
                FServer.kill();
            FServer.waitForFinished(5000);
        }
    }

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool IsRunning() const { return Connection != nullptr; }
    const QString& Display() const { return FDisplay; }

    // The events of Connection go to Filter from the event loop on.
    void FeedEventsTo(QAbstractNativeEventFilter* filter)
    {
        xcb_flush(Connection);
        FReader = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(Connection), QSocketNotifier::Read);
        QObject::connect(FReader.get(), &QSocketNotifier::activated, [this, filter] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(Connection)) {
                filter->nativeEventFilter("xcb_generic_event_t", event, nullptr);
                std::free(event);
            }
        });
    }

    // Before the filter goes away.
    void StopFeeding() { FReader.reset(); }

    // Runs xdotool with Arguments on the display; true when it succeeded.
    bool XDoTool(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), FDisplay);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    xcb_connection_t* Connection = nullptr;
    xcb_window_t Root = 0;

private:
    QProcess FServer;
    QString FDisplay;
    std::unique_ptr<QSocketNotifier> FReader;
};
