// A windowless host and fixed entropy, for the simulator, the fuzzer and the tests.
#include "tools/headless.h"

#include <cstring>

namespace kelmora {

bool FixedEntropy::ReadCounter(std::uint64_t& count) {
    if (!hasCounter) return false;
    count = counterFirst + counterStep * m_counterQueries++;
    return true;
}

bool FixedEntropy::ReadOsRandom(std::uint8_t (&bytes)[OS_RANDOM_BYTES]) {
    if (!hasOsRandom) return false;
    std::memcpy(bytes, osRandom, sizeof bytes);
    return true;
}

}  // namespace kelmora
