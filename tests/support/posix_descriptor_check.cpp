/*
 * Takes the descriptor count on construction and again on destruction, and reports a difference as
 * a non-fatal failure at the caller's file and line.
 */
#include "support/posix_descriptor_check.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/posix_fds.h"

namespace nvx::test {

NoDescriptorLeak::NoDescriptorLeak(std::string what, const char* file, int line)
    : what_(std::move(what)), file_(file), line_(line), before_(CountOpenDescriptors()) {}

NoDescriptorLeak::~NoDescriptorLeak() {
    const int change = Change();
    if (change != 0) {
        // A negative number prints its own sign, so only a rise needs the plus.
        ADD_FAILURE_AT(file_, line_)
            << what_ << ": " << (change > 0 ? "+" : "") << change << " descriptors open at the end";
    }
}

int NoDescriptorLeak::Change() const {
    return CountOpenDescriptors() - before_;
}

}  // namespace nvx::test
