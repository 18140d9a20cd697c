// kelmora-sim: the real engine with a windowless host and fixed entropy, driven from the command line.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tools/simulation.h"

namespace {

constexpr const char* USAGE =
    "usage: kelmora-sim [--time T] [--counter C] [--counter-step D] [--no-counter]\n"
    "                   [--os-random HEX32] [--no-os-random] [--ticks N] [--key T:NAME]...\n"
    "                   [--result ok|cancel] [--trace] [--check] [--grid-out FILE]\n";

// Writes the raw cells in index order with no header. A stream that failed to open or write stays
// failed, so the one check after the flush covers every step; without the flush, an error in
// buffered data would go unnoticed.
bool WriteGrid(const std::string& path, const kelmora::MazeGrid& grid) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(grid.cells.data()),
               static_cast<std::streamsize>(grid.cells.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace

// Bad options and an unwritable grid file both exit with 2, while a failed run passes on its own
// code and writes no grid.
int main(int argc, char** argv) {
    // Help is recognised here only as the sole argument.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << USAGE;
        return 0;
    }
    kelmora::SimOptions options;
    std::string error;
    if (!kelmora::ParseSimOptions(argc, argv, options, error)) {
        std::cerr << "kelmora-sim: " << error << '\n';
        return 2;
    }
    kelmora::MazeGrid grid;
    const kelmora::SimResult result = kelmora::RunSimulation(options, std::cout, &grid);
    // Pushes the run's output out before any error message follows on the other stream.
    std::cout.flush();
    if (result.exitCode != 0) {
        std::cerr << "kelmora-sim: " << result.error << '\n';
        return result.exitCode;
    }
    if (!options.gridOut.empty() && !WriteGrid(options.gridOut, grid)) {
        std::cerr << "kelmora-sim: cannot write --grid-out " << options.gridOut << '\n';
        return 2;
    }
    return 0;
}
