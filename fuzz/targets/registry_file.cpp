// The registry file from outside: any bytes as the INI file, any key, value name and
// value. Checks that every span the reader finds lies inside the text, that a value
// written reads back as written while every other value of the key reads as before,
// and that the start-up's switch reading never replaces a value that was there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

#include "frame/platform.h"
#include "frame/posix/ini_text.h"
#include "frame/registry_switches.h"
#include "support/check.h"
#include "support/fuzz_input.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using nvx::fuzz::FuzzInput;
using nvx::os::KeyAccess;
using nvx::os::RegistryKey;

constexpr size_t kValueRoom = 512;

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

// What the reader finds lies inside the text, and does not depend on the pieces in
// which the text arrives.
nvx::os::posix::IniFindings ScanInPieces(std::string_view text, const std::string& section,
                                         const std::string& name, size_t piece, char* copy,
                                         size_t room) {
    nvx::os::posix::IniScanner scanner(section, name, copy, room);
    for (size_t at = 0; at < text.size(); at += piece) {
        scanner.Feed(text.data() + at, std::min(piece, text.size() - at));
    }
    return scanner.Finish();
}

void CheckSpans(std::string_view text, const std::string& section, const std::string& name,
                size_t piece) {
    char whole_copy[64];
    char piece_copy[64];
    const auto whole = ScanInPieces(text, section, name, text.size() + 1, whole_copy, 64);
    const auto pieces = ScanInPieces(text, section, name, piece, piece_copy, 64);
    NVX_FUZZ_CHECK(whole.section == pieces.section && whole.value == pieces.value);
    NVX_FUZZ_CHECK(whole.insertion == pieces.insertion && whole.crlf == pieces.crlf);
    NVX_FUZZ_CHECK(whole.size == text.size() && pieces.size == text.size());
    NVX_FUZZ_CHECK(std::strcmp(whole_copy, piece_copy) == 0);
    if (!whole.section) return;
    NVX_FUZZ_CHECK(whole.insertion <= text.size());
    if (whole.value) {
        NVX_FUZZ_CHECK(whole.value_span.begin == pieces.value_span.begin &&
                       whole.value_span.end == pieces.value_span.end);
        NVX_FUZZ_CHECK(whole.value_span.begin <= whole.value_span.end &&
                       whole.value_span.end <= text.size());
        NVX_FUZZ_CHECK(
            whole.value_copied <= 63 &&
            std::memcmp(whole_copy, text.data() + whole.value_span.begin, whole.value_copied) == 0);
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

// One value as a key opened afresh reads it: an open key holds the file it opened,
// and with full access its lock.
Reading ReadFresh(const char* name) {
    RegistryKey* key = nvx::os::OpenMachineKey(nvx::kConfigKeyPath, nullptr);
    NVX_FUZZ_CHECK(key != nullptr);
    const Reading r = Read(key, name);
    nvx::os::CloseKey(key);
    return r;
}

// The start-up's reading: a value that is there is taken (cut to 127 characters)
// and stays in the file; only a missing or empty one becomes "Enable".
void CheckSwitches(bool writable) {
    const Reading dns = ReadFresh(nvx::kDnsLookupValue);
    const Reading arp = ReadFresh(nvx::kArpRouteExecutionValue);
    nvx::SwitchTexts texts;
    const bool read = nvx::ReadSwitchTexts(&texts);
    // A value that is there but cannot be read fails the reading, never reads as unset.
    const bool unreadable =
        dns.result == nvx::os::kValueUnreadable || arp.result == nvx::os::kValueUnreadable;
    NVX_FUZZ_CHECK(read == !unreadable);
    if (!read) {
        if (dns.result == 0 && !dns.text.empty()) {
            NVX_FUZZ_CHECK(ReadFresh(nvx::kDnsLookupValue) == dns);
        }
        return;
    }
    auto expected = [&](const Reading& r) {
        if (r.result == 0 && !r.text.empty()) return r.text.substr(0, nvx::kSwitchTextSize - 1);
        return std::string(writable ? nvx::kEnableWord : "");
    };
    NVX_FUZZ_CHECK(std::memchr(texts.dns_lookup, '\0', sizeof texts.dns_lookup) != nullptr);
    NVX_FUZZ_CHECK(texts.dns_lookup == expected(dns));
    NVX_FUZZ_CHECK(texts.arp_route_execution == expected(arp));
    if (dns.result == 0 && !dns.text.empty()) {
        NVX_FUZZ_CHECK(ReadFresh(nvx::kDnsLookupValue) == dns);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    g_file = nvx::fuzz::ScratchFolder("nvx-fuzz-registry-") / "registry.ini";
    setenv("NVX_REGISTRY_FILE", g_file.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const std::string section =
        (mode & 1) ? std::string(nvx::kConfigKeyPath) : CText(in.Counted(40));
    const std::string name = CText(in.Counted(40));
    const std::string value = CText(in.Counted(200));
    const size_t piece = 1 + (mode >> 3);
    const std::string_view contents = in.Rest();
    CheckSpans(contents, section, name, piece);
    WriteFile(contents);
    KeyAccess access = KeyAccess::kReadOnly;
    RegistryKey* key = nvx::os::OpenMachineKey(section.c_str(), &access);
    if (!key) return 0;
    if (mode & 2) CheckWrite(key, name, value, CandidateNames(contents));
    nvx::os::CloseKey(key);
    if ((mode & 1) && (mode & 4)) CheckSwitches(access == KeyAccess::kFull);
    return 0;
}
