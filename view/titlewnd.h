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

    static constexpr int LINE_COUNT = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TitleLine {
        QRect rect;  // fixed pixels from the overlay's top-left; nothing scales
        QFont font;
        QString text;
        int flags;  // Qt alignment
    };
    std::array<TitleLine, LINE_COUNT> m_lines;
};

}  // namespace kelmora
