/*
 * Gives a test its own INI file by pointing an environment variable at a path in a fresh
 * directory, and undoes both in the destructor. The constructor only names the file; Write creates
 * or replaces it, and Value goes through Read, which loads the file anew on each call and so sees
 * later changes to it. The variable belongs to the whole process, so two objects must end in the
 * reverse order of their creation.
 */
#include "support/temp_registry.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nvx::test {
namespace {

constexpr char kEnvName[] = "NVX_REGISTRY_FILE";

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

TempRegistry::TempRegistry() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nvx-registry-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so tmpl holds the real directory
    // name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    path_ = dir_ + "/registry.ini";
    if (const char* old = getenv(kEnvName)) saved_env_ = old;
    setenv(kEnvName, path_.c_str(), 1);
}

TempRegistry::~TempRegistry() {
    if (saved_env_) {
        setenv(kEnvName, saved_env_->c_str(), 1);
    } else {
        unsetenv(kEnvName);
    }
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void TempRegistry::Write(const std::string& contents) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::optional<std::string> TempRegistry::Read() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::optional<std::string> TempRegistry::Value(const std::string& section,
                                               const std::string& name) const {
    auto text = Read();
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    bool in_section = false;
    while (std::getline(lines, line)) {
        std::string t = Trim(line);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            in_section = SameNoCase(Trim(t.substr(1, t.size() - 2)), section);
            continue;
        }
        size_t eq = t.find('=');
        // Only the first equals sign splits the line, so "a = b=c" gives "b=c" for a. The first
        // match in the file wins.
        if (in_section && eq != std::string::npos && SameNoCase(Trim(t.substr(0, eq)), name))
            return Trim(t.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace nvx::test
