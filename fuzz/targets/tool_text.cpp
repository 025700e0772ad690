// The tool's address files from outside: any bytes as the file. Checks that every
// address kept is at most one line's limit long and holds no control character but a
// tab, that an address is one word and its labels' names are label names, that a
// refused file names a line that exists, and that what the tool prints
// of any text (Printable, JsonString) lets no control character through.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "address_list.h"
#include "output.h"
#include "prometheus_text.h"
#include "support/check.h"
#include "support/scratch_folder.h"

namespace {

using nvx::tool::FirstControl;

constexpr size_t kLongestLine = 4096;

std::string g_file;

bool OnlyTabsAsControls(std::string_view text) {
    for (size_t at = FirstControl(text); at != std::string_view::npos;) {
        if (text[at] != '\t') return false;
        const size_t next = FirstControl(text.substr(at + 1));
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return true;
}

void CheckList(std::string_view bytes) {
    {
        std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<nvx::tool::ListedAddress> listed;
    std::string error;
    const bool ok = nvx::tool::ReadAddressFile(g_file, &listed, &error);
    const size_t lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    for (const auto& a : listed) {
        NVX_FUZZ_CHECK(!a.text.empty() && a.text.size() <= kLongestLine);
        NVX_FUZZ_CHECK(OnlyTabsAsControls(a.text));
        NVX_FUZZ_CHECK(a.origin.rfind(g_file + ":", 0) == 0);
        NVX_FUZZ_CHECK(a.text.find_first_of(" \t") == std::string::npos);
        for (const auto& label : a.labels) NVX_FUZZ_CHECK(nvx::tool::IsPromLabelName(label.name));
    }
    if (ok) return;
    // "FILE:LINE: why", the line within the file.
    NVX_FUZZ_CHECK(error.rfind(g_file + ":", 0) == 0);
    const size_t line = std::strtoul(error.c_str() + g_file.size() + 1, nullptr, 10);
    NVX_FUZZ_CHECK(line >= 1 && line <= lines);
}

void CheckPrinted(std::string_view text) {
    NVX_FUZZ_CHECK(FirstControl(nvx::tool::Printable(text)) == std::string_view::npos);
    const std::string json = nvx::tool::JsonString(text);
    NVX_FUZZ_CHECK(FirstControl(json) == std::string_view::npos);
    NVX_FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    g_file = (nvx::fuzz::ScratchFolder("nvx-fuzz-tool-") / "list.txt").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckList(bytes);
    CheckPrinted(bytes);
    return 0;
}
