// Linked into every test program of the Windows build: Winsock must be started
// before any socket call, where Linux needs nothing. Tests of the platform contract
// call it directly, below the library's own start-up, so the harness starts it once
// for the whole program (Winsock counts its start-ups, so the library's own start
// and stop still work as they do for an application).
#include <gtest/gtest.h>

#include "frame/platform.h"

namespace {

class SocketsStarted : public ::testing::Environment {
  public:
    void SetUp() override {
        uint16_t granted = 0;
        ASSERT_EQ(nvx::os::StartSockets(2, 2, &granted), 0) << "Winsock did not start";
    }
    void TearDown() override { nvx::os::StopSockets(); }
};

const ::testing::Environment* const kSocketsStarted =
    ::testing::AddGlobalTestEnvironment(new SocketsStarted);

}  // namespace
