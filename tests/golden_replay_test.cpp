// Golden replays: fixed entropy and keys in, the final state line and a digest of the grid out.
// Run with KELMORA_UPDATE_GOLDEN=1 to rewrite the expected lines after an intended change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "headless/hex.h"
#include "headless/simulation.h"
#include "random/sha1.h"

namespace kelmora {
namespace {

// Each replay file holds simulator arguments together with the state line and grid digest they
// should produce. The test parses a file, runs the simulation in process with those arguments, and
// either compares both results or writes them back into the same file. Comment lines are carried
// along so that a rewrite keeps them.
struct Replay {
    std::vector<std::string> comments;
    std::string args, state, grid;
};

// A line matching no prefix is dropped, so an update loses it; if a key is repeated, the last one
// wins.
Replay ReadReplay(const std::filesystem::path& path) {
    Replay replay;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("#", 0) == 0) replay.comments.push_back(line);
        if (line.rfind("args ", 0) == 0) replay.args = line.substr(5);
        if (line.rfind("state ", 0) == 0) replay.state = line.substr(6);
        if (line.rfind("grid ", 0) == 0) replay.grid = line.substr(5);
    }
    return replay;
}

// Comments go first, so one placed between the keys moves to the top on an update.
void WriteReplay(const std::filesystem::path& path, const Replay& replay) {
    std::ofstream file(path, std::ios::trunc);
    for (const std::string& c : replay.comments) file << c << '\n';
    file << "args " << replay.args << '\n';
    file << "state " << replay.state << '\n';
    file << "grid " << replay.grid << '\n';
}

// The whole cell array is hashed, marks as well as walls, so one differing bit in any cell changes
// the digest.
std::string GridDigest(const MazeGrid& grid) {
    Sha1State sha;
    Sha1Init(sha);
    Sha1Update(sha, grid.cells.data(), grid.cells.size());
    std::uint8_t digest[SHA1_DIGEST_BYTES];
    Sha1Final(sha, digest);
    return HexBytes(digest, sizeof digest);
}

TEST(GoldenReplay, FinalStatesMatchTheRecordedOnes) {
    // Being set is enough: any value, even an empty one, turns on rewriting.
    const bool update = std::getenv("KELMORA_UPDATE_GOLDEN") != nullptr;
    int replays = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KELMORA_GOLDEN_DIR)) {
        if (entry.path().extension() != ".replay") continue;
        ++replays;
        Replay replay = ReadReplay(entry.path());
        std::vector<std::string> words{"kelmora-sim"};
        std::istringstream split(replay.args);
        for (std::string w; split >> w;) words.push_back(w);
        // The pointers are taken only once words is complete, since growing the vector would move
        // its strings and leave them dangling.
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());

        SimOptions options;
        std::string error;
        ASSERT_TRUE(ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error))
            << entry.path() << ": " << error;
        // Set after parsing, so it holds whatever the recorded arguments say.
        options.check = true;
        std::ostringstream out;
        auto grid = std::make_unique<MazeGrid>();
        const SimResult result = RunSimulation(options, out, grid.get());
        ASSERT_EQ(result.exitCode, 0) << entry.path() << ": " << result.error;
        std::string state = out.str();
        // ReadReplay stores the line without its newline, so the output must lose its own before
        // the comparison.
        if (!state.empty() && state.back() == '\n') state.pop_back();

        if (update) {
            replay.state = state;
            replay.grid = GridDigest(*grid);
            WriteReplay(entry.path(), replay);
            continue;
        }
        EXPECT_EQ(state, replay.state) << entry.path();
        EXPECT_EQ(GridDigest(*grid), replay.grid) << entry.path();
    }
    // An empty folder would otherwise pass without comparing anything.
    EXPECT_GT(replays, 0) << "no replays in " << KELMORA_GOLDEN_DIR;
}

}  // namespace
}  // namespace kelmora
