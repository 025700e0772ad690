// The fixture of the ownership tests: a library started and a free shared port, and
// what the tests build their control messages from.
#pragma once

#include "binder.h"

namespace nvx::sptest {

inline constexpr uint32_t kLo = 0x7F000001u;

class Ownership : public FreePortTest {};

inline Bytes Big16(uint16_t v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

}  // namespace nvx::sptest
