// The fixture of the ownership tests: a library started and a free shared port.
#pragma once

#include "binder.h"

namespace nvx::sptest {

inline constexpr uint32_t kLo = 0x7F000001u;

class Ownership : public SharedPortTest {
  protected:
    void SetUp() override {
        SharedPortTest::SetUp();
        port_ = PickSharedPort();
        ASSERT_NE(port_, 0) << "no free port pair";
    }
    uint16_t control() const { return static_cast<uint16_t>(port_ + 10000); }
    uint16_t port_ = 0;
};

inline Bytes Big16(uint16_t v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

}  // namespace nvx::sptest
