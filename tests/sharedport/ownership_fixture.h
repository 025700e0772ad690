// The fixture of the ownership tests: a library started and a free shared port, and
// what the tests build their control messages from.
#pragma once

#include "binder.h"
#include "wire_bytes.h"

namespace nvx::sptest {

inline constexpr uint32_t kLo = 0x7F000001u;

class Ownership : public FreePortTest {};

}  // namespace nvx::sptest
