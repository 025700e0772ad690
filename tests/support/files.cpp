/*
 * Makes uniquely named scratch folders and moves whole files in and out as unchanged bytes, using
 * binary mode.
 */
#include "support/files.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace nvx::test {
namespace {

std::string UniqueName() {
    // The counter keeps names apart within one process even if the random value repeats.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    std::ostringstream name;
    name << "nvx-test-" << std::hex << rd() << '-' << counter.fetch_add(1) << '-'
         << std::chrono::steady_clock::now().time_since_epoch().count();
    return name.str();
}

}  // namespace

TempDir::TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = base / UniqueName();
        // False means the folder already exists, so another name is tried and no foreign folder is
        // adopted.
        if (std::filesystem::create_directory(path_)) return;
    }
    path_.clear();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error code overload keeps the destructor from throwing, and an empty path means nothing
    // was created.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing first brings buffered write errors into the result.
    return static_cast<bool>(out.flush());
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace nvx::test
