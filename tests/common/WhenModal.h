#pragma once
// Acts on a modal dialog that the code under test opens with exec(): the
// action runs from the dialog's own event loop once the dialog is the active
// modal widget, so the test never waits on a window. Past the limit the
// action is dropped and the dialog stays for the test to fail on.

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs Action on the first active modal widget that Wanted accepts (any
// modal widget without Wanted).
inline void WhenModal(std::function<void(QWidget*)> action, std::function<bool(QWidget*)> wanted = {},
                      int limitMs = 5000)
{
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(limitMs);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, action, wanted] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool found = modal && (!wanted || wanted(modal));
        if (!found && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (found)
            action(modal);
    });
    timer->start(2);
}
