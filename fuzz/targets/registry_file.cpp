// The registry file from outside: any bytes as the INI file, any key, value name and
// value. Checks that every span the reader finds lies inside the text, that a value
// written reads back as written while every other value of the key reads as before,
// and that the start-up's switch reading never replaces a value that was there.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

#include "frame/platform.h"
#include "frame/posix/ini_text.h"
#include "frame/registry_switches.h"
#include "support/check.h"
#include "support/fuzz_input.h"

namespace {

namespace fs = std::filesystem;
using nvx::fuzz::FuzzInput;
using nvx::os::KeyAccess;
using nvx::os::RegistryKey;

constexpr size_t kValueRoom = 512;

fs::path g_folder;
fs::path g_file;

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// What a value name may be as a C text: up to its first zero byte.
std::string CText(std::string_view bytes) {
    return std::string(bytes.substr(0, bytes.find('\0')));
}

void WriteFile(std::string_view contents) {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Every "name=" of the text, blanks trimmed: the names whose values must survive a
// write of another value. Some are no values at all (comments, other sections); they
// must read the same before and after all the same.
std::vector<std::string> CandidateNames(std::string_view text) {
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < text.size() && names.size() < 16) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view line = text.substr(pos, nl - pos);
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos) {
            std::string_view name = line.substr(0, eq);
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) {
                name.remove_prefix(1);
            }
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
                name.remove_suffix(1);
            }
            names.push_back(CText(name));
        }
        pos = nl + 1;
    }
    return names;
}

struct Reading {
    int result;
    std::string text;
    bool operator==(const Reading&) const = default;
};

Reading Read(RegistryKey* key, const std::string& name) {
    char buf[kValueRoom];
    std::memset(buf, 0x5A, sizeof buf);
    Reading r{nvx::os::ReadStringValue(key, name.c_str(), buf, sizeof buf), {}};
    if (r.result == 0) {
        NVX_FUZZ_CHECK(std::memchr(buf, '\0', sizeof buf) != nullptr);
        r.text = buf;
    }
    return r;
}

// The reader's spans never leave the text, whatever it holds.
void CheckSpans(std::string_view text, std::string_view section, std::string_view name) {
    nvx::os::posix::TextSpan body;
    if (!nvx::os::posix::FindIniSection(text, section, &body)) return;
    NVX_FUZZ_CHECK(body.begin <= body.end && body.end <= text.size());
    const size_t at = nvx::os::posix::IniInsertionPoint(text, body);
    NVX_FUZZ_CHECK(at >= body.begin && at <= body.end);
    nvx::os::posix::TextSpan value;
    if (nvx::os::posix::FindIniValue(text, body, name, &value)) {
        NVX_FUZZ_CHECK(value.begin >= body.begin && value.begin <= value.end &&
                       value.end <= body.end);
    }
}

void CheckWrite(RegistryKey* key, const std::string& name, const std::string& value,
                const std::vector<std::string>& others) {
    std::vector<Reading> before;
    for (const auto& other : others) before.push_back(Read(key, other));
    if (nvx::os::WriteStringValue(key, name.c_str(), value.c_str()) != 0) return;
    const Reading written = Read(key, name);
    NVX_FUZZ_CHECK(written.result == 0 && written.text == value);
    for (size_t i = 0; i < others.size(); ++i) {
        if (SameNoCase(others[i], name)) continue;
        NVX_FUZZ_CHECK(Read(key, others[i]) == before[i]);
    }
}

// The start-up's reading: a value that is there is taken (cut to 127 characters)
// and stays in the file; only a missing or empty one becomes "Enable".
void CheckSwitches(RegistryKey* key, bool writable) {
    const Reading dns = Read(key, nvx::kDnsLookupValue);
    const Reading arp = Read(key, nvx::kArpRouteExecutionValue);
    nvx::SwitchTexts texts;
    nvx::ReadSwitchTexts(&texts);
    auto expected = [&](const Reading& r) {
        if (r.result == 0 && !r.text.empty()) return r.text.substr(0, nvx::kSwitchTextSize - 1);
        return std::string(writable ? nvx::kEnableWord : "");
    };
    NVX_FUZZ_CHECK(std::memchr(texts.dns_lookup, '\0', sizeof texts.dns_lookup) != nullptr);
    NVX_FUZZ_CHECK(texts.dns_lookup == expected(dns));
    NVX_FUZZ_CHECK(texts.arp_route_execution == expected(arp));
    if (dns.result == 0 && !dns.text.empty()) {
        NVX_FUZZ_CHECK(Read(key, nvx::kDnsLookupValue) == dns);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    std::random_device random;
    // Memory-backed where the host has it: every write-back flushes to disk.
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    g_folder = base / ("nvx-fuzz-registry-" + std::to_string(random()));
    fs::create_directories(g_folder);
    g_file = g_folder / "registry.ini";
    setenv("NVX_REGISTRY_FILE", g_file.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const std::string section =
        (mode & 1) ? std::string(nvx::kConfigKeyPath) : CText(in.Counted(40));
    const std::string name = CText(in.Counted(40));
    const std::string value = CText(in.Counted(200));
    const std::string_view contents = in.Rest();
    CheckSpans(contents, section, name);
    WriteFile(contents);
    KeyAccess access = KeyAccess::kReadOnly;
    RegistryKey* key = nvx::os::OpenMachineKey(section.c_str(), &access);
    if (!key) return 0;
    if (mode & 2) CheckWrite(key, name, value, CandidateNames(contents));
    if ((mode & 1) && (mode & 4)) CheckSwitches(key, access == KeyAccess::kFull);
    nvx::os::CloseKey(key);
    return 0;
}
