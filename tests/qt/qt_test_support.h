// Helpers for the QtTest tests of the game window.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

// Runs action once a modal dialog is open (inside its exec()), polling the event loop,
// so it does not matter whether the dialog opens before or after the next event round.
inline void WhenModalOpens(std::function<void(QDialog*)> action) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(dialog);
        }
    });
    poll->start(0);
}
