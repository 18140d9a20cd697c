// The builder's list of pending links: unordered slots, filled from the top on removal.
#pragma once

#include <array>
#include <cstdint>

#include "world/world.h"

namespace kelmora {

// Each link enters a list at most once per build, so 32,768 slots always suffice.
inline constexpr std::uint32_t PENDING_SLOTS = 32768;

// Removal searches from the top down, as the simple form of the list does.
// Kept as the reference the indexed list must match slot for slot.
class LinearPendingList {
public:
    void Clear() { pendingCount = 0; }
    std::uint32_t Count() const { return pendingCount; }
    CellIndex At(std::uint32_t slot) const { return pending[slot]; }
    void Push(CellIndex link) { pending[pendingCount++] = link; }
    // A link that is not listed is left alone: the builder never asks for one, but a grid
    // opened by hand (the invariant checker's tests) can.
    void Remove(CellIndex link) {
        std::uint32_t slot = pendingCount;
        while (slot > 0 && pending[slot - 1] != link) --slot;
        if (slot == 0) return;
        pending[slot - 1] = pending[--pendingCount];
    }

    std::array<CellIndex, PENDING_SLOTS> pending;
    std::uint32_t pendingCount = 0;
};

// The same list and the same slot order, plus the slot of every listed link,
// so a removal is one lookup and one move of the top entry. Cells 2k and 2k+1
// of a row hold exactly one link, so c / 2 numbers the links compactly.
class IndexedPendingList {
public:
    void Clear() { pendingCount = 0; }
    std::uint32_t Count() const { return pendingCount; }
    CellIndex At(std::uint32_t slot) const { return pending[slot]; }
    void Push(CellIndex link) {
        slotOf[link >> 1] = static_cast<std::uint16_t>(pendingCount);
        pending[pendingCount++] = link;
    }
    void Remove(CellIndex link) {
        const std::uint16_t slot = slotOf[link >> 1];
        if (slot >= pendingCount || pending[slot] != link) return;  // not listed, as above
        const CellIndex top = pending[--pendingCount];
        pending[slot] = top;
        slotOf[top >> 1] = slot;
    }
    // Meaningful only for links that are in the list.
    std::uint16_t SlotOf(CellIndex link) const { return slotOf[link >> 1]; }

    std::array<CellIndex, PENDING_SLOTS> pending;
    std::uint32_t pendingCount = 0;

private:
    std::array<std::uint16_t, GRID_CELLS / 2> slotOf{};
};

}  // namespace kelmora
