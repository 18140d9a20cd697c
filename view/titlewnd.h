// The title screen: six lines of text drawn straight over the game view.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>

namespace kelmora {

class CTitleWnd : public QWidget {
public:
    explicit CTitleWnd(QWidget* parent);

    struct TitleLine {
        QRect rect;  // fixed pixels from the overlay's top-left; nothing scales
        QFont font;
        QString text;
        int flags;  // Qt alignment
    };
    static constexpr int LINE_COUNT = 6;
    const std::array<TitleLine, LINE_COUNT>& Lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<TitleLine, LINE_COUNT> m_lines;
};

}  // namespace kelmora
