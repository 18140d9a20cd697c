// Frames shown through buffers that a compositor keeps for a while: what each buffer shows, and
// what changed on screen.
#include "view/pixels/swap_chain.h"

namespace kelmora {

// The size must match exactly, and a buffer without pixels never matches, so the caller knows to
// make them first.
bool SwapChain::HasPixels(int buffer, int width, int height) const {
    const PixelSurface& pixels = m_buffers[static_cast<std::size_t>(buffer)].pixels;
    return pixels.pixels != nullptr && pixels.width == width && pixels.height == height;
}

int SwapChain::Choose(int width, int height) const {
    int best = -1, spare = -1;
    for (int k = 0; k < MAX_BUFFERS; ++k) {
        const Buffer& buffer = m_buffers[static_cast<std::size_t>(k)];
        if (buffer.busy) continue;
        if (HasPixels(k, width, height)) {
            // Of free buffers last drawn as frames 7 and 9, 9 wins: its pixels are the more
            // recent, so usually fewer cells need rewriting.
            if (best < 0 || buffer.drawn > m_buffers[static_cast<std::size_t>(best)].drawn)
                best = k;
        } else if (spare < 0) {
            spare = k;
        }
    }
    return best >= 0 ? best : spare;
}

void SwapChain::SetPixels(int buffer, const PixelSurface& pixels) {
    Buffer& b = m_buffers[static_cast<std::size_t>(buffer)];
    b.pixels = pixels;
    b.busy = false;
    b.drawn = 0;
    // The new memory holds none of the cells tracked for the old pixels.
    b.shows.Invalidate();
}

SwapChain::Damage SwapChain::Draw(int buffer, const MazeGrid& grid, const ColorTable& colors,
                                  int cellSize) {
    Buffer& b = m_buffers[static_cast<std::size_t>(buffer)];
    b.shows.FindChanges(grid, b.pixels.width, b.pixels.height, cellSize);
    b.shows.Draw(grid, colors, b.pixels, cellSize);
    b.drawn = ++m_frames;
    // A second comparison, against the last attached frame instead of this buffer's own contents;
    // it stands left of the || so that it runs even while unmapped.
    const bool whole =
        m_presented.FindChanges(grid, b.pixels.width, b.pixels.height, cellSize) || !m_mapped;
    const std::span<const PixelBand> bands = m_presented.Bands();
    return {!whole && bands.empty(), whole, whole ? std::span<const PixelBand>{} : bands};
}

// Pass the grid just drawn: Draw leaves m_presented unaccepted, so a frame never attached still
// counts as undisplayed change.
void SwapChain::Attached(int buffer, const MazeGrid& grid) {
    m_buffers[static_cast<std::size_t>(buffer)].busy = true;
    m_presented.Accept(grid);
    m_mapped = true;
}

void SwapChain::Forget() {
    for (Buffer& buffer : m_buffers) {
        // Only the pointer is dropped; freeing the memory is the caller's job.
        buffer.pixels = {};
        buffer.busy = false;
        buffer.drawn = 0;
        buffer.shows.Invalidate();
    }
    Unmapped();
}

}  // namespace kelmora
