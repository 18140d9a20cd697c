// A shared-memory Wayland buffer: the pixels mapped here and the wl_buffer the compositor reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct wl_buffer;
struct wl_shm;

namespace kelmora {

// A width x height buffer in memory shared with the compositor (memfd_create, mmap,
// wl_shm_pool): XRGB8888 when opaque, which tells the compositor nothing shows through
// it, else ARGB8888. Owns the mapping and the wl_buffer; movable, not copyable. The
// compositor may read it until it releases it, so destroy it only once released, or
// with the surface it was attached to.
class ShmBuffer {
public:
    ShmBuffer() = default;
    ~ShmBuffer() { Reset(); }
    ShmBuffer(ShmBuffer&& other) noexcept { *this = std::move(other); }
    ShmBuffer& operator=(ShmBuffer&& other) noexcept;
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    // An empty buffer when the memory cannot be had; error then says why, e.g.
    // "mmap: Cannot allocate memory".
    static ShmBuffer Make(wl_shm& shm, int width, int height, bool opaque, std::string& error);

    explicit operator bool() const { return m_handle != nullptr; }
    wl_buffer* Handle() const { return m_handle; }
    std::uint32_t* Pixels() const { return m_pixels; }
    void Reset();

private:
    wl_buffer* m_handle = nullptr;
    std::uint32_t* m_pixels = nullptr;
    std::size_t m_bytes = 0;
};

}  // namespace kelmora
