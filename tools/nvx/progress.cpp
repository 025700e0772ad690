#include "progress.h"

#include <cstdio>

namespace nvx::tool {

// Carriage return and blanks work on every terminal, without control sequences.
void ProgressLine::Show(const std::string& text) {
    if (!enabled_) return;
    std::string line = "\r" + text;
    if (text.size() < shown_) line += std::string(shown_ - text.size(), ' ') + "\r" + text;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = text.size();
}

void ProgressLine::Clear() {
    if (!enabled_ || shown_ == 0) return;
    std::fputs(("\r" + std::string(shown_, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    shown_ = 0;
}

}  // namespace nvx::tool
