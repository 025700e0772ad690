// Appending to a text in a fixed buffer, the companion of BoundedCopy.
#pragma once

#include <cstddef>

namespace nvx {

// Appends as much of addition as fits: the text stays at most size - 1 characters
// and terminated. A text that already fills the buffer, or a size of 0, is left as
// it is. Returns text.
char* BoundedAppend(char* text, const char* addition, size_t size);

}  // namespace nvx
