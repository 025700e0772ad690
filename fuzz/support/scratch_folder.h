// A private folder for the files a target writes, removed when the program ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace nvx::fuzz {

// Creates the folder "<prefix><random number>", memory-backed where the host has
// /dev/shm (a target that writes each input flushes it to disk otherwise). One per
// program.
inline std::filesystem::path ScratchFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    static fs::path folder;
    std::random_device random;
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    folder = base / (prefix + std::to_string(random()));
    fs::create_directories(folder);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });
    return folder;
}

}  // namespace nvx::fuzz
