// The caller's variable arguments, passed between the engine's parts by reference.
#pragma once

#include <cstdarg>

namespace nvx {

struct ArgCursor {
    va_list list;
};

}  // namespace nvx
