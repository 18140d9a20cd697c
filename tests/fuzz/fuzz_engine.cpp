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
//                 first key's gap counts from tick 1), an index into FUZZ_KEYS modulo its
//                 size, the modifiers held as it is pressed (bit 0 Shift, bit 1 Ctrl)
//
// A key is pressed just before its tick, so a gap of 0 presses it before the same tick as
// the key before it. Keys past the last tick are never pressed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "game/engine.h"
#include "game/keys.h"
#include "headless/headless_host.h"
#include "headless/invariants.h"

namespace kelmora {
namespace {

constexpr std::uint64_t MAX_TICKS = 3000;
constexpr int NESTED_TICKS_PER_DIALOG = 3;
constexpr int CANCEL_BITS = 16;
constexpr int MAX_PERIOD_MS = 900;

constexpr std::uint8_t FLAG_NO_COUNTER = 0x01;
constexpr std::uint8_t FLAG_NO_OS_RANDOM = 0x02;
constexpr std::uint8_t FLAG_NESTED_TICKS = 0x04;

constexpr std::uint32_t FUZZ_KEYS[] = {
    // The 22 accepted keys.
    VK_ESCAPE, VK_SPACE, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN,
    '1', '2', '3', '4', '5', '6', '7', '8', '9',
    'A', 'F', 'N', 'R', 'S', 'V', 'W',
    // Ignored: the zero digit, unbound letters, the keypad digits 0x60-0x69, no key,
    // Shift and Ctrl themselves, and accepted codes with a high byte set.
    '0', 'B', 'Z',
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x00, 0x10, 0x11,
    0x131, 0x153,
};
constexpr std::size_t FUZZ_KEY_COUNT = sizeof FUZZ_KEYS / sizeof FUZZ_KEYS[0];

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

struct FuzzKey {
    std::uint64_t tick;  // pressed just before this tick
    std::uint32_t virtualKey;
    HeldModifiers modifiers;
};

// Reads the key records one at a time, in tick order.
class KeyScript {
public:
    explicit KeyScript(ByteReader& reader) : m_reader(reader) { Advance(); }

    bool HasKeyBefore(std::uint64_t tick) const { return m_hasNext && m_next.tick == tick; }
    FuzzKey Take() {
        const FuzzKey key = m_next;
        Advance();
        return key;
    }

private:
    void Advance() {
        m_hasNext = !m_reader.AtEnd();
        if (!m_hasNext) return;
        m_next.tick += m_reader.Byte();
        m_next.virtualKey = FUZZ_KEYS[m_reader.Byte() % FUZZ_KEY_COUNT];
        const std::uint8_t held = m_reader.Byte();
        m_next.modifiers = {.shift = (held & 1) != 0, .ctrl = (held & 2) != 0};
    }

    ByteReader& m_reader;
    FuzzKey m_next{1, 0, {}};
    bool m_hasNext = false;
};

// Closes result dialogs as the input says and, if asked, delivers ticks from inside
// every dialog, which the busy engine must ignore entirely.
class FuzzHost final : public HeadlessHost {
public:
    FuzzHost(std::uint16_t cancelBits, bool nestTicks)
        : m_cancelBits(cancelBits), m_nestTicks(nestTicks) {}
    void Attach(Engine& engine) { m_engine = &engine; }
    void SetTick(std::uint64_t tick) { m_tick = tick; }

    bool RunStageResultDialog(const StageReport& report) override {
        CheckReport(report);
        DeliverNestedTicks();
        answerWithOk = ((m_cancelBits >> (resultDialogs % CANCEL_BITS)) & 1) == 0;
        return HeadlessHost::RunStageResultDialog(report);
    }
    void RunAuthorNotesDialog() override {
        DeliverNestedTicks();
        HeadlessHost::RunAuthorNotesDialog();
    }
    void RunVersionDialog() override {
        DeliverNestedTicks();
        HeadlessHost::RunVersionDialog();
    }

private:
    // The outcome follows the player's cell and hit points: the goal first, then exhaustion.
    void CheckReport(const StageReport& report) const {
        const PlayState& play = m_engine->Play();
        const bool onGoal = (m_engine->Grid()[play.m_playerPos] & CELL_GOAL) != 0;
        if ((report.outcome == OUTCOME_GOAL) != onGoal) {
            Fail(m_tick, "result dialog outcome " + std::to_string(report.outcome) +
                             " with the player " + (onGoal ? "on" : "off") + " the goal");
        }
        if (report.outcome == OUTCOME_EXHAUSTED && report.currentHp != 0) {
            Fail(m_tick, "exhausted with " + std::to_string(report.currentHp) + " hit points");
        }
    }

    void DeliverNestedTicks() {
        if (!m_nestTicks) return;
        if (!m_engine->TickBusy()) Fail(m_tick, "a dialog runs while the engine is not busy");
        const std::uint64_t repaints = viewRepaints;
        if (!NestedTicksChangeNothing(*m_engine, NESTED_TICKS_PER_DIALOG) ||
            viewRepaints != repaints || !m_engine->TickBusy()) {
            Fail(m_tick, "a tick delivered inside a dialog changed the game");
        }
    }

    Engine* m_engine = nullptr;
    std::uint16_t m_cancelBits;
    bool m_nestTicks;
    std::uint64_t m_tick = 0;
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

// The engine's invariants, and what only the host sees: the timer runs at a
// period a digit can set.
void CheckBetweenTicks(std::uint64_t tick, const Engine& engine, const HeadlessHost& host,
                       InvariantChecker& checker) {
    const std::string problem = checker.Check(engine);
    if (!problem.empty()) Fail(tick, problem);
    if (!host.timerRunning) Fail(tick, "the timer is stopped");
    if (host.periodMs < 1 || host.periodMs > MAX_PERIOD_MS) {
        Fail(tick, "timer period " + std::to_string(host.periodMs) + " ms");
    }
}

void RunInput(const std::uint8_t* data, std::size_t size) {
    ByteReader reader(data, size);
    const std::uint64_t ticks = reader.Little(2) % (MAX_TICKS + 1);
    const std::uint8_t flags = reader.Byte();
    const auto cancelBits = static_cast<std::uint16_t>(reader.Little(2));
    FixedEntropy entropy = ReadEntropy(flags, reader);
    KeyScript keys(reader);

    FuzzHost host(cancelBits, (flags & FLAG_NESTED_TICKS) != 0);
    auto engine = std::make_unique<Engine>(host, entropy);
    auto checker = std::make_unique<InvariantChecker>();
    host.Attach(*engine);

    engine->NewStage();
    CheckBetweenTicks(0, *engine, host, *checker);
    for (std::uint64_t tick = 1; tick <= ticks; ++tick) {
        host.SetTick(tick);
        while (keys.HasKeyBefore(tick)) {
            const FuzzKey key = keys.Take();
            engine->OnKeyDown(key.virtualKey, key.modifiers);
        }
        engine->OnTimer();
        CheckBetweenTicks(tick, *engine, host, *checker);
    }
}

}  // namespace
}  // namespace kelmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelmora::RunInput(data, size);
    return 0;
}
