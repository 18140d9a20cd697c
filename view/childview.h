// The game view: owns the engine, hosts it (timer, dialogs, painting) and shows the torus.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "game/engine.h"
#include "random/entropy.h"
#include "view/frame_presenter.h"
#include "view/pixels/renderer.h"
#include "view/tick_source.h"
#include "view/titlewnd.h"

namespace kelmora {

class CChildView : public QWidget, private GameHost {
public:
    // The game draws its random numbers from entropy, which must outlive the view. Its
    // ticks come from a timer of its own, or from ticks where given (which must outlive it).
    explicit CChildView(EntropySource& entropy, QWidget* parent = nullptr,
                        TickSource* ticks = nullptr);
    ~CChildView() override;

    // Builds the colour table, sets up the first stage (which starts the
    // timer) and creates the hidden title overlay. False if the colour table
    // is wrong, which only a broken build can cause.
    bool OnCreate();

    const Engine& Game() const { return *m_engine; }
    FramePresenter& Presenter() { return m_presenter; }
    bool TitleShown() const { return m_title != nullptr; }
    int TimerPeriod() const { return m_ticks->Period(); }

    // A close of the main window that arrives during a tick (from inside a
    // dialog) must wait until the tick has unwound: the view and its engine
    // are on the stack. This closes the open dialog, refuses further ones,
    // and closes the window when the tick returns.
    bool InsideTick() const { return m_engine->TickBusy(); }
    void CloseWindowAfterTick();

    // The keys and ticks as the window system delivers them; public so tests can drive them.
    void OnKeyDown(std::uint32_t virtualKey, HeldModifiers held = {});
    void OnTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void OnSize(int cx, int cy);
    int RunDialog(QDialog& dialog);

    // What the engine asks of its host.
    void StopTimer() override;
    void StartTimer(int periodMs) override;
    bool RunStageResultDialog(const StageReport& report) override;
    void RunAuthorNotesDialog() override;
    void RunVersionDialog() override;
    void RepaintView() override;
    bool TitleExists() override;
    void RepaintTitle() override;
    void MinimiseTitle() override;
    void DestroyTitle() override;

    std::unique_ptr<Engine> m_engine;
    ColorTable m_colors{};  // as the game defines them
    FramePresenter m_presenter;
    QPointer<CTitleWnd> m_title;     // gone for good after the title phase
    QPointer<QDialog> m_openDialog;  // the dialog a tick is waiting on
    bool m_closeAfterTick = false;
    TimerTickSource m_timer;
    TickSource* m_ticks;  // m_timer, or the source the view was given
    bool m_xkbKeycodes;
};

}  // namespace kelmora
