// Runs a fuzz target's logic over files, without a fuzzing engine: every corpus file
// (or every file in a folder given) is fed once to LLVMFuzzerTestOneInput in a buffer
// of its exact size. CTest runs this over each committed corpus. Exits non-zero when
// no file was found; a fault in the target ends the process as it would under a fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exactly the file's size, as a fuzzer hands it over.
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    size_t ran = 0;
    for (const auto& f : files) {
        if (!RunFile(f)) {
            std::fprintf(stderr, "cannot read %s\n", f.string().c_str());
            return 1;
        }
        ++ran;
    }
    std::printf("%zu inputs ran clean\n", ran);
    return ran > 0 ? 0 : 1;
}
