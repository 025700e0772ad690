// The method names the library knows, in its table's order, for listing them; the
// library itself answers what each one stands for.
#pragma once

#include <cstddef>

namespace nvx::tool {

extern const char* const kMethodNames[];
extern const size_t kMethodNameCount;

}  // namespace nvx::tool
