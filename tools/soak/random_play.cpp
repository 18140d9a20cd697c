// What the soak's driver chooses at random: keys, stage plans and entropy, all from one seeded
// generator.
#include "tools/soak/random_play.h"

#include "headless/test_keys.h"
#include "world/keys.h"

namespace kelmora {
namespace {

// How often the driver presses a key, by what it does. Keys the game ignores weigh
// IGNORED_KEY_WEIGHT, but the zero digit is drawn as often as the other digits.
// Codes wider than a byte weigh nothing: the fuzzer presses those, and leaving them
// out keeps the soak's sequence, and so its recorded figures, as they were.
struct CommandWeight {
    KeyCommand command;
    int weight;
};
constexpr CommandWeight COMMAND_WEIGHTS[] = {
    {KeyCommand::GiveUp, 1},       {KeyCommand::Nothing, 6},     {KeyCommand::StepLeft, 6},
    {KeyCommand::StepUp, 6},       {KeyCommand::StepRight, 6},   {KeyCommand::StepDown, 6},
    {KeyCommand::Digit, 2},        {KeyCommand::AuthorNotes, 1}, {KeyCommand::ModeRandom, 4},
    {KeyCommand::ModeCorridor, 4}, {KeyCommand::ModeManual, 3},  {KeyCommand::CompleteMaze, 1},
    {KeyCommand::Version, 1},      {KeyCommand::ModeMemory, 4},
};
constexpr int IGNORED_KEY_WEIGHT = 1;

constexpr int KeyWeight(std::uint32_t virtualKey) {
    if (virtualKey > 0xFF) return 0;
    const KeyBinding* binding = FindKeyBinding(virtualKey == '0' ? '1' : virtualKey);
    if (binding == nullptr) return IGNORED_KEY_WEIGHT;
    for (const CommandWeight& row : COMMAND_WEIGHTS) {
        if (row.command == binding->command) return row.weight;
    }
    return IGNORED_KEY_WEIGHT;
}

constexpr int TotalKeyWeight() {
    int total = 0;
    for (const std::uint32_t key : KEYS_TO_PRESS) total += KeyWeight(key);
    return total;
}

struct StagePlanRow {
    StageStyle style;
    std::uint64_t weight;
    std::uint64_t sFrom, sTo;
    std::uint64_t giveUpFrom, giveUpTo;
    std::uint64_t keyOneIn;  // 0: one of RANDOM_KEY_RATES
};
// Explore walks depth-first (W); SeekGoal takes the arrow toward the goal every tick.
// Slow growth gives the maze time to grow complete: about 2,730 play ticks.
constexpr StagePlanRow STAGE_PLANS[] = {
    // style                 weight  S at      give up at         keys: one tick in
    {StageStyle::EarlyS, 4, 1, 100, 200, 4000, 0},
    {StageStyle::LateS, 2, 300, 2500, 2600, 6000, 0},
    {StageStyle::SlowGrowth, 2, 0, 0, 2800, 9000, 0},
    {StageStyle::Explore, 1, 1, 1, 50'000, 150'000, 2000},
    {StageStyle::SeekGoal, 1, 1, 1, 50'000, 150'000, 256},
};
constexpr std::uint64_t RANDOM_KEY_RATES[] = {2, 8, 32, 256};

}  // namespace

std::uint32_t RandomKey(Rng& rng) {
    int pick = static_cast<int>(rng.Below(TotalKeyWeight()));
    for (const std::uint32_t key : KEYS_TO_PRESS) {
        if (pick < KeyWeight(key)) return key;
        pick -= KeyWeight(key);
    }
    return VK_SPACE;
}

StagePlan PlanStage(Rng& rng) {
    std::uint64_t total = 0;
    for (const StagePlanRow& row : STAGE_PLANS) total += row.weight;
    std::uint64_t pick = rng.Below(total);
    const StagePlanRow* row = STAGE_PLANS;
    while (pick >= row->weight) pick -= (row++)->weight;
    const auto at = [&](std::uint64_t low, std::uint64_t high) {
        return static_cast<std::int32_t>(rng.Between(low, high));
    };
    const std::uint64_t keyOneIn =
        row->keyOneIn != 0 ? row->keyOneIn : RANDOM_KEY_RATES[rng.Below(4)];
    return {row->style, at(row->sFrom, row->sTo), at(row->giveUpFrom, row->giveUpTo), keyOneIn};
}

FixedEntropy RandomEntropy(Rng& rng) {
    FixedEntropy entropy;
    entropy.time =
        static_cast<std::int64_t>(rng.OneIn(4) ? rng.Next() : rng.Between(0, 4'000'000'000));
    entropy.hasCounter = !rng.OneIn(8);
    entropy.counterFirst = rng.Next();
    constexpr std::uint64_t STEPS[] = {0, 1, 1000};
    entropy.counterStep = rng.OneIn(2) ? STEPS[rng.Below(3)] : rng.Next();
    entropy.hasOsRandom = !rng.OneIn(8);
    for (std::uint8_t& b : entropy.osRandom) b = static_cast<std::uint8_t>(rng.Next());
    return entropy;
}

}  // namespace kelmora
