#pragma once

#include <cstddef>

namespace nvx {
// Copies the probe community into buf (cut to size - 1, terminated).
void CopyProbeCommunity(char* buf, size_t size);
}  // namespace nvx
