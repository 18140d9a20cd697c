// A shared-memory Wayland buffer: the pixels mapped here and the wl_buffer the compositor reads.
#include "platform/shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kelmora {
namespace {

// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        // memfd_create gives -1 on failure, and then there is nothing to close.
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads errno, so call it straight after the failed call, before another can change it.
std::string Failed(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

}  // namespace

// The source is left empty, so its destructor's Reset does nothing. Without the self check, Reset
// would destroy the very buffer being kept.
ShmBuffer& ShmBuffer::operator=(ShmBuffer&& other) noexcept {
    if (this != &other) {
        Reset();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_pixels = std::exchange(other.m_pixels, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

ShmBuffer ShmBuffer::Make(wl_shm& shm, int width, int height, bool opaque, std::string& error) {
    ShmBuffer buffer;
    // Four bytes a pixel with no row padding: 1920 x 1080 gives a stride of 7680 and 8294400
    // bytes. The protocol carries the pool size as a signed 32-bit number, hence the upper limit.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    if (width <= 0 || height <= 0 || bytes > static_cast<std::size_t>(INT32_MAX)) {
        error = "wl_shm takes 1 to 2^31 - 1 bytes, not " + std::to_string(bytes);
        return buffer;
    }
    // Closed on every return; the mapping and the compositor's pool keep the memory alive without
    // it.
    const Fd fd(memfd_create("kelmora-frame", MFD_CLOEXEC));
    if (fd.Get() < 0) {
        error = Failed("memfd_create");
        return buffer;
    }
    // A new memfd is empty, and touching mapped pages past its end would raise SIGBUS.
    if (ftruncate(fd.Get(), static_cast<off_t>(bytes)) != 0) {
        error = Failed("ftruncate");
        return buffer;
    }
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (pixels == MAP_FAILED) {
        error = Failed("mmap");
        return buffer;
    }
    wl_shm_pool* pool = wl_shm_create_pool(&shm, fd.Get(), static_cast<std::int32_t>(bytes));
    buffer.m_handle =
        wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride),
                                  opaque ? WL_SHM_FORMAT_XRGB8888 : WL_SHM_FORMAT_ARGB8888);
    // The wl_buffer keeps the pool's memory in use, so the pool object can go at once.
    wl_shm_pool_destroy(pool);
    buffer.m_pixels = static_cast<std::uint32_t*>(pixels);
    buffer.m_bytes = bytes;
    return buffer;
}

void ShmBuffer::Reset() {
    // The handle stands for all three fields, so a second Reset, or one on an empty buffer, does
    // nothing.
    if (m_handle == nullptr) return;
    wl_buffer_destroy(m_handle);
    munmap(m_pixels, m_bytes);
    m_handle = nullptr;
    m_pixels = nullptr;
    m_bytes = 0;
}

}  // namespace kelmora
