// An event filter that hands each event of the objects it watches to a function, and lets it
// through.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace kelmora {

class EventTap : public QObject {
public:
    explicit EventTap(std::function<void(const QEvent&)> onEvent) : m_onEvent(std::move(onEvent)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        m_onEvent(*event);
        return false;
    }

private:
    std::function<void(const QEvent&)> m_onEvent;
};

}  // namespace kelmora
