#include "frame/bounded_append.h"

#include <cstring>

namespace nvx {

char* BoundedAppend(char* text, const char* addition, size_t size) {
    if (size == 0) return text;
    // Never look past the buffer for the end of the text.
    const void* end = std::memchr(text, '\0', size);
    const size_t used = end ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
    if (used >= size - 1) return text;
    size_t n = std::strlen(addition);
    if (n > size - 1 - used) n = size - 1 - used;
    std::memcpy(text + used, addition, n);
    text[used + n] = '\0';
    return text;
}

}  // namespace nvx
