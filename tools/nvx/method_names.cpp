#include "method_names.h"

namespace nvx::tool {

// The names come from the library's own table, so that the list cannot fall behind
// it; only the data file is shared, the tool still reaches the library through nvx.h.
const char* const kMethodNames[] = {
#define NVX_METHOD_ROW(name, family, type, protocol, port) name,
#include "../../addressing/method_rows.h"
#undef NVX_METHOD_ROW
};
const size_t kMethodNameCount = sizeof kMethodNames / sizeof kMethodNames[0];

}  // namespace nvx::tool
