// The platform's own printf text for a format and its arguments: what the stream
// formatting engine promises to produce for each conversion.
#pragma once

#include <string>

namespace nvx::test {

std::string Printed(const char* format, ...);

}  // namespace nvx::test
