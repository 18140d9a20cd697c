// libFuzzer target: bytes choose the entropy, ticks, keys and dialog answers of one engine run.
//
// Input layout, little-endian; bytes past the end of the input read as zero:
//
//   offset  size  meaning
//   0       2     ticks to run, modulo 3001, title ticks included
//   2       1     bit 0: no counter; bit 1: no OS random; bit 2: dialogs deliver nested ticks
//   3       2     result dialogs: bit i set closes dialog i (cycling every 16) with Esc, else OK
//   5       8     wall-clock seconds, signed
//   13      8     first counter value
//   21      8     counter step
//   29      16    the OS random bytes
//   45      3 k   keys, three bytes each: the gap in ticks after the previous key (the
//                 first key's gap counts from tick 1), an index into KEYS_TO_PRESS modulo
//                 its size, the modifiers held as it is pressed (bit 0 Shift, bit 1 Ctrl)
//
// A key is pressed just before its tick, so a gap of 0 presses it before the same tick as
// the key before it. Keys past the last tick are never pressed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "headless/headless_game.h"
#include "headless/test_keys.h"

namespace kelmora {
namespace {

constexpr std::uint64_t MAX_TICKS = 3000;
constexpr int NESTED_TICKS_PER_DIALOG = 3;
constexpr int CANCEL_BITS = 16;

constexpr std::uint8_t FLAG_NO_COUNTER = 0x01;
constexpr std::uint8_t FLAG_NO_OS_RANDOM = 0x02;
constexpr std::uint8_t FLAG_NESTED_TICKS = 0x04;

constexpr std::size_t FUZZ_KEY_COUNT = KEYS_TO_PRESS.size();
static_assert(FUZZ_KEY_COUNT == 40,
              "the seeds in corpus/ and make_seeds.py index a list of 40 keys");

[[noreturn]] void Fail(std::uint64_t tick, const std::string& what) {
    std::fprintf(stderr, "kelmora_fuzz: after tick %llu: %s\n",
                 static_cast<unsigned long long>(tick), what.c_str());
    __builtin_trap();
}

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_pos >= m_size; }
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint64_t Little(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= std::uint64_t{Byte()} << (8 * i);
        return value;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Reads the key records one at a time, in tick order.
class KeyScript {
public:
    explicit KeyScript(ByteReader& reader) : m_reader(reader) { Advance(); }

    bool HasKeyBefore(std::uint64_t tick) const { return m_hasNext && m_next.tick == tick; }
    ScriptedKey Take() {
        const ScriptedKey key = m_next;
        Advance();
        return key;
    }

private:
    void Advance() {
        m_hasNext = !m_reader.AtEnd();
        if (!m_hasNext) return;
        m_next.tick += m_reader.Byte();
        m_next.virtualKey = KEYS_TO_PRESS[m_reader.Byte() % FUZZ_KEY_COUNT];
        const std::uint8_t held = m_reader.Byte();
        m_next.modifiers = {.shift = (held & 1) != 0, .ctrl = (held & 2) != 0};
    }

    ByteReader& m_reader;
    ScriptedKey m_next{1, 0, {}};
    bool m_hasNext = false;
};

FixedEntropy ReadEntropy(std::uint8_t flags, ByteReader& reader) {
    FixedEntropy entropy;
    entropy.hasCounter = (flags & FLAG_NO_COUNTER) == 0;
    entropy.hasOsRandom = (flags & FLAG_NO_OS_RANDOM) == 0;
    entropy.time = static_cast<std::int64_t>(reader.Little(8));
    entropy.counterFirst = reader.Little(8);
    entropy.counterStep = reader.Little(8);
    for (std::uint8_t& b : entropy.osRandom) b = reader.Byte();
    return entropy;
}

// Result dialogs close as the input says and, if asked, every dialog delivers ticks
// while it is open; the checker sees to the rest after every tick.
void RunInput(const std::uint8_t* data, std::size_t size) {
    ByteReader reader(data, size);
    const std::uint64_t ticks = reader.Little(2) % (MAX_TICKS + 1);
    const std::uint8_t flags = reader.Byte();
    const auto cancelBits = static_cast<std::uint16_t>(reader.Little(2));
    HeadlessGame game(ReadEntropy(flags, reader), /*check=*/true);
    KeyScript keys(reader);

    const bool nestTicks = (flags & FLAG_NESTED_TICKS) != 0;
    HeadlessHost& host = game.host;
    host.whileDialogOpen = [&host, nestTicks, cancelBits](const StageReport* report) {
        if (nestTicks) host.DeliverNestedTicks(NESTED_TICKS_PER_DIALOG);
        if (report != nullptr)
            host.answerWithOk = ((cancelBits >> (host.resultDialogs % CANCEL_BITS)) & 1) == 0;
    };

    std::string problem = game.Start();
    while (problem.empty() && game.TicksRun() < ticks) {
        const std::uint64_t tick = game.TicksRun() + 1;
        while (keys.HasKeyBefore(tick)) game.Press(keys.Take());
        problem = game.Tick();
    }
    if (!problem.empty()) Fail(game.TicksRun(), problem);
}

}  // namespace
}  // namespace kelmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelmora::RunInput(data, size);
    return 0;
}
