// TempRegistry on Windows: the INI text names keys under HKEY_LOCAL_MACHINE and their
// string values, written to the real registry and removed again.
#include <windows.h>

#include <cctype>
#include <sstream>

#include "support/temp_registry.h"

namespace nvx::test {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Null stands for every failure, denied access as well as a missing key. The caller closes a key
// it gets.
HKEY Open(const std::string& path, REGSAM access) {
    HKEY key = nullptr;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) == ERROR_SUCCESS
               ? key
               : nullptr;
}

// The string values of a key; nullopt when the key does not exist.
std::optional<Values> ReadKey(const std::string& path) {
    HKEY key = Open(path, KEY_READ);
    if (!key) return std::nullopt;
    Values values;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // RegEnumValueA overwrites both lengths with what it stored, so they are set to the buffer
        // sizes again in each round.
        DWORD name_len = sizeof name;
        BYTE data[4096];
        // One byte is held back for the null written below, since string data in the registry need
        // not end in one.
        DWORD data_len = sizeof data - 1;
        if (RegEnumValueA(key, i, name, &name_len, nullptr, nullptr, data, &data_len) !=
            ERROR_SUCCESS) {
            break;
        }
        data[data_len] = 0;
        values.emplace_back(std::string(name, name_len),
                            std::string(reinterpret_cast<char*>(data)));
    }
    RegCloseKey(key);
    return values;
}

void WriteKey(const std::string& path, const Values& values) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    for (const auto& [name, value] : values) {
        // The size of a REG_SZ value includes its terminating null: "abc" is stored as 4 bytes.
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    }
    RegCloseKey(key);
}

void RemoveKey(const std::string& path) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
}

}  // namespace

TempRegistry::TempRegistry() {
    // Takes an existing configuration key out of the way, so that the test starts without one; its
    // string values wait in memory for the destructor.
    saved_key_ = ReadKey(kConfigSection);
    if (saved_key_) RemoveKey(kConfigSection);
}

TempRegistry::~TempRegistry() {
    // The written sections go first, because one of them may be the configuration key itself; its
    // earlier values are then written to a new key.
    for (const std::string& section : sections_) RemoveKey(section);
    if (saved_key_) WriteKey(kConfigSection, *saved_key_);
}

void TempRegistry::Write(const std::string& contents) const {
    for (const std::string& section : sections_) RemoveKey(section);
    sections_.clear();
    std::istringstream lines(contents);
    std::string line;
    std::optional<std::string> section;
    Values values;
    // Values gather under the current header and are written when the next header or the end of
    // the text closes the section. For "[A]", "x=1", "[B]", the header B writes A with x, and the
    // call after the loop creates B with no values. Lines before the first header are dropped.
    auto flush = [&] {
        if (!section) return;
        WriteKey(*section, values);
        sections_.push_back(*section);
        values.clear();
    };
    while (std::getline(lines, line)) {
        const std::string t = Trim(line);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            flush();
            section = Trim(t.substr(1, t.size() - 2));
            continue;
        }
        const size_t eq = t.find('=');
        if (section && eq != std::string::npos) {
            values.emplace_back(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
        }
    }
    flush();
}

std::optional<std::string> TempRegistry::Read() const {
    std::string text;
    bool any = false;
    // Reads the keys back from the registry instead of repeating the text given to Write, so
    // changes made by other code show up.
    for (const std::string& section : sections_) {
        const std::optional<Values> values = ReadKey(section);
        if (!values) continue;
        any = true;
        text += "[" + section + "]\n";
        for (const auto& [name, value] : *values) text += name + "=" + value + "\n";
    }
    return any ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<std::string> TempRegistry::Value(const std::string& section,
                                               const std::string& name) const {
    // The registry itself compares key and value names without regard to case, so no search
    // through the text is needed here.
    HKEY key = Open(section, KEY_READ);
    if (!key) return std::nullopt;
    char data[4096];
    DWORD len = sizeof data - 1;
    DWORD type = 0;
    const LSTATUS rc =
        RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &len);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // len now holds the number of bytes stored, at most 4095, so the null still fits in the
    // buffer.
    data[len] = 0;
    return Trim(data);
}

}  // namespace nvx::test
