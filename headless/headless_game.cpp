// An engine on the windowless host, driven tick by tick: the one loop of the simulator, the fuzzer,
// the soak and the tests.
#include "headless/headless_game.h"

namespace kelmora {

HeadlessGame::HeadlessGame(const FixedEntropy& startEntropy, bool check)
    : entropy(startEntropy), engine(std::make_unique<Engine>(host, entropy)) {
    host.Attach(*engine);
    if (check) {
        m_checker = std::make_unique<InvariantChecker>();
        host.checkEndingStage = [this] { return m_checker->CheckEndingStage(*engine); };
    }
}

std::string HeadlessGame::Start() {
    engine->NewStage();
    return Check();
}

std::string HeadlessGame::Tick() {
    engine->OnTimer();
    ++m_ticks;
    return Check();
}

std::string HeadlessGame::Check() {
    return m_checker != nullptr ? m_checker->Check(*engine, host) : std::string();
}

}  // namespace kelmora
