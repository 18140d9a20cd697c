// kelmora-sim: the real engine with a windowless host and fixed entropy, driven from the command
// line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "headless/command_line.h"
#include "headless/simulation.h"
#include "view/pixels/renderer.h"

namespace {

bool WriteFile(const std::string& path, const char* data, std::size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(file.flush());
}

// The view after the last tick, at its zoom, in a zero-filled buffer of W x H device
// pixels at the given pixel ratio: each cell edge is the zoom times the ratio, rounded.
std::string RenderFrame(const kelmora::MazeGrid& grid, int zoom, double scale, int width,
                        int height) {
    kelmora::ColorTable colors;
    kelmora::BuildColorTable(colors);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height));
    kelmora::RenderCells(grid, colors, pixels.data(), width, height,
                         kelmora::DeviceCellSize(zoom, scale));
    return kelmora::EncodePpm(pixels.data(), width, height);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << kelmora::SimUsage();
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
    std::cout.flush();
    if (result.exitCode != 0) {
        std::cerr << "kelmora-sim: " << result.error << '\n';
        return result.exitCode;
    }
    if (!options.gridOut.empty() &&
        !WriteFile(options.gridOut, reinterpret_cast<const char*>(grid.cells.data()),
                   grid.cells.size())) {
        std::cerr << "kelmora-sim: cannot write --grid-out "
                  << kelmora::QuoteArgument(options.gridOut) << '\n';
        return 2;
    }
    if (!options.frameOut.empty()) {
        const std::string ppm = RenderFrame(grid, result.zoom, options.renderScale.value_or(1),
                                            options.renderWidth, options.renderHeight);
        if (!WriteFile(options.frameOut, ppm.data(), ppm.size())) {
            std::cerr << "kelmora-sim: cannot write --frame-out "
                      << kelmora::QuoteArgument(options.frameOut) << '\n';
            return 2;
        }
    }
    return 0;
}
