// Frames shown through buffers that a compositor keeps for a while: what each buffer shows, and
// what changed on screen.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "view/pixels/frame_tracker.h"
#include "view/pixels/renderer.h"
#include "world/world.h"

namespace kelmora {

// A compositor reads a buffer it was given until it gives it back, so frames
// are drawn in turn into several buffers of the caller's. Each keeps a tracker
// of what its pixels show, so bringing it up to date rewrites only the cells
// that differ there (as EGL's buffer age allows); the compositor, which keeps
// the last frame it was given, is told only the rows that changed since then.
// No pixel memory of its own: the caller makes each buffer's pixels and
// attaches them.
class SwapChain {
public:
    static constexpr int MAX_BUFFERS = 4;

    // What a frame drawn into a buffer changed on screen.
    struct Damage {
        bool none;   // nothing: the buffer need not be attached at all
        bool whole;  // everything (a first frame, a new size or cell size, many cells)
        std::span<const PixelBand> bands;  // otherwise these whole-width rows
    };

    // The buffer to draw a width x height frame into: of the free ones, one of
    // that size drawn most recently; else a free one whose pixels the caller
    // must make (again) with SetPixels; -1 while the compositor holds them all.
    int Choose(int width, int height) const;
    bool HasPixels(int buffer, int width, int height) const;
    void SetPixels(int buffer, const PixelSurface& pixels);

    // Brings the buffer up to the grid, and says what the frame changed on
    // screen since the last one attached.
    Damage Draw(int buffer, const MazeGrid& grid, const ColorTable& colors, int cellSize);
    // The buffer went to the compositor with that frame.
    void Attached(int buffer, const MazeGrid& grid);
    // The compositor gave it back.
    void Released(int buffer) { m_buffers[static_cast<std::size_t>(buffer)].busy = false; }
    bool Busy(int buffer) const { return m_buffers[static_cast<std::size_t>(buffer)].busy; }

    // The screen shows nothing of ours any more (the surface was taken down):
    // the next frame attached is whole.
    void Unmapped() {
        m_presented.Invalidate();
        m_mapped = false;
    }
    // Every buffer is gone with its pixels.
    void Forget();

private:
    struct Buffer {
        PixelSurface pixels{};
        bool busy = false;
        std::uint64_t drawn = 0;  // the frame that last drew it
        FrameTracker shows;
    };

    std::array<Buffer, MAX_BUFFERS> m_buffers;
    FrameTracker m_presented;  // what the compositor was last given
    bool m_mapped = false;
    std::uint64_t m_frames = 0;
};

}  // namespace kelmora
