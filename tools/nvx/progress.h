// A progress line on stderr, redrawn in place, for terminals only: when stderr is not a
// terminal every call does nothing, so logs and pipes never see it.
#pragma once

#include <cstddef>
#include <string>

namespace nvx::tool {

class ProgressLine {
  public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Replaces the line with text.
    void Show(const std::string& text);
    // Blanks the line, so that other output starts at the beginning of a clean line.
    void Clear();

  private:
    bool enabled_;
    size_t shown_ = 0;  // characters on the line now
};

}  // namespace nvx::tool
