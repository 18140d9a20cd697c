// Runs the fuzz target once on each input file named on the command line, or on each file in a
// named folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

// Replays saved inputs through the fuzz target one after another in a single process. All
// arguments are resolved to a file list before the first run, so a bad argument stops the program
// before any input is replayed. Each file is then loaded into one shared buffer and handed to the
// target. The exit code is 2 for bad arguments, 1 for an empty list or a read error, and 0 once
// every input has returned.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files to replay, in name order within each folder; false if an argument names nothing.
bool CollectInputs(int argc, char** argv, std::vector<fs::path>& inputs) {
    for (int i = 1; i < argc; ++i) {
        const fs::path path = argv[i];
        std::error_code error;
        // The error_code overload yields false for a missing path instead of throwing, so such a
        // path reaches the message below.
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> files;
            for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
                // Subfolders are not descended into.
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            // Directory iteration has no specified order; sorting makes runs repeatable, while the
            // arguments keep their own order.
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(path, error)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "kelmora_fuzz_replay: no such file or folder: %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

bool ReadFile(const fs::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    if (argc < 2 || !CollectInputs(argc, argv, inputs)) {
        std::fprintf(stderr, "usage: kelmora_fuzz_replay FILE-OR-FOLDER...\n");
        return 2;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "kelmora_fuzz_replay: no input files\n");
        return 1;
    }
    std::vector<std::uint8_t> bytes;
    for (const fs::path& input : inputs) {
        if (!ReadFile(input, bytes)) {
            std::fprintf(stderr, "kelmora_fuzz_replay: cannot read %s\n", input.c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", input.filename().c_str(), bytes.size());
        // Without the flush, a crash in the target could lose the buffered name of the input that
        // caused it.
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
