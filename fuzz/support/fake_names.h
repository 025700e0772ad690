// A name service behind the host look-up seams that never leaves the process: every
// name has a fixed answer derived from its text, so a fuzz target knows what the
// library must report. It also moves the calendar and tick clocks on at each run, so
// that cached answers expire and a back-off ends instead of piling up.
#pragma once

#include <cstdint>

namespace nvx::fuzz {

enum class NameAnswer { kAddress, kNotFound, kServiceFailure };

class FakeNames {
  public:
    static void Install();
    // Moves both clocks past the cache's lifetime and the back-off's pause.
    static void NextRun();

    static NameAnswer AnswerFor(const char* name);
    // The address (network order) of a name whose answer is kAddress.
    static uint32_t AddressFor(const char* name);
    static int Questions();  // look-ups asked since Install
};

}  // namespace nvx::fuzz
