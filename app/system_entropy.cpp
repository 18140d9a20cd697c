// The Linux entropy sources: wall clock, monotonic clock and getrandom().
#include "app/system_entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <ctime>

namespace kelmora {

std::int64_t SystemEntropy::WallClockSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool SystemEntropy::ReadCounter(std::uint64_t& count) {
    timespec ts;
    // On failure count is left unwritten, so only a true result makes it usable.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    count = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
            static_cast<std::uint64_t>(ts.tv_nsec);
    return true;
}

bool SystemEntropy::ReadOsRandom(std::uint8_t (&bytes)[OS_RANDOM_BYTES]) {
    ssize_t got;
    do {
        // With flags 0 this may wait for the kernel's pool to be ready, and a signal can interrupt
        // that wait.
        got = getrandom(bytes, sizeof bytes, 0);
    } while (got < 0 && errno == EINTR);
    // A short read counts as failure, like -1.
    return got == static_cast<ssize_t>(sizeof bytes);
}

}  // namespace kelmora
