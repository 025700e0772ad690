/*
 * Answers host look-ups from a hash of the name alone, so a target can predict each outcome
 * through the same AnswerFor and AddressFor that ByName uses. Install must come before the
 * library's first look-up, or the real functions answer it. Both clocks stand still until NextRun
 * moves them, and their state is atomic and process-wide.
 */
#include "fake_names.h"

#include <atomic>
#include <cstring>

#include "frame/platform.h"
#include "support/host_record.h"

namespace nvx::fuzz {
namespace {

std::atomic<int64_t> g_calendar{1'000'000};
std::atomic<uint32_t> g_tick{5};
std::atomic<int> g_questions{0};

constexpr int kHostNotFound = 11001;
constexpr int kServiceDown = 110;  // a failure of the service itself, not an answer

// FNV-1a over the text, case-blind: the cache matches names without regard to case.
uint32_t Hash(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The cast stops bytes above 127 from being sign-extended where char is signed, which
        // would change the hash between platforms.
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return h;
}

struct hostent* ByName(const char* name) {
    g_questions.fetch_add(1);
    switch (FakeNames::AnswerFor(name)) {
        case NameAnswer::kNotFound:
            os::SetLastError(kHostNotFound);
            return nullptr;
        case NameAnswer::kServiceFailure:
            os::SetLastError(kServiceDown);
            return nullptr;
        case NameAnswer::kAddress:
            break;
    }
    const uint32_t addr = FakeNames::AddressFor(name);
    unsigned char bytes[4];
    std::memcpy(bytes, &addr, 4);
    test::HostRecordSpec spec;
    spec.name = name;
    spec.addr = bytes;
    return test::ThreadHostRecordFrom(spec);
}

struct hostent* ByAddr(const void* /*addr*/, int /*len*/, int /*type*/) {
    g_questions.fetch_add(1);
    os::SetLastError(kHostNotFound);
    return nullptr;
}

int64_t Calendar() {
    return g_calendar.load();
}
uint32_t Tick() {
    return g_tick.load();
}

}  // namespace

void FakeNames::Install() {
    os::seams::SetHostByName(ByName);
    os::seams::SetHostByAddr(ByAddr);
    os::seams::SetCalendarClock(Calendar);
    os::seams::SetTickClock(Tick);
}

void FakeNames::NextRun() {
    g_calendar.fetch_add(601);
    // Unsigned 32-bit, so the tick wraps past zero after about 71,600 runs.
    g_tick.fetch_add(60'001);
}

NameAnswer FakeNames::AnswerFor(const char* name) {
    // Remainders 2 to 7 resolve, about three names in four.
    switch (Hash(name) % 8) {
        case 0:
            return NameAnswer::kNotFound;
        case 1:
            return NameAnswer::kServiceFailure;
        default:
            return NameAnswer::kAddress;
    }
}

uint32_t FakeNames::AddressFor(const char* name) {
    // 10.x.y.z: never all ones, never a placeholder.
    const uint32_t h = Hash(name);
    // Uses the hash's top 24 bits, apart from the low three that picked the answer: 0x1234567A has
    // remainder 2 and becomes 10.18.52.86.
    return NVX_htonl(0x0A000000u | (h >> 8 & 0x00FFFFFFu));
}

int FakeNames::Questions() {
    return g_questions.load();
}

}  // namespace nvx::fuzz
