// Counts the paints a widget gets once it is watched (as an event filter on it).
#pragma once

#include <QEvent>
#include <QObject>

class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};
