// How many descriptors the test process has open, to show that a call left none
// behind.
#pragma once

namespace nvx_test {

// The number of open descriptors of this process; -1 when it cannot be told.
int CountOpenDescriptors();

}  // namespace nvx_test
