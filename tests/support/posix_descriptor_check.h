// A check that a piece of a test leaves as many descriptors open as it found: for
// failing set-up, bind and probe calls, which must close whatever they opened.
//
//   {
//       NoDescriptorLeak check("bind refused");
//       EXPECT_EQ(NVX_BindToSharedPort(s, port, nullptr, &h), -1);
//   }  // fails the test here if a descriptor was left open (or one was closed)
//
// or, for one statement, NVX_EXPECT_NO_DESCRIPTOR_LEAK(statement). Counts the whole
// process: no other thread of the test may open or close descriptors meanwhile.
#pragma once

#include <string>

namespace nvx::test {

class NoDescriptorLeak {
  public:
    explicit NoDescriptorLeak(std::string what, const char* file = __builtin_FILE(),
                              int line = __builtin_LINE());
    ~NoDescriptorLeak();
    NoDescriptorLeak(const NoDescriptorLeak&) = delete;
    NoDescriptorLeak& operator=(const NoDescriptorLeak&) = delete;

    // Descriptors opened (positive) or closed (negative) since the scope began.
    int Change() const;

  private:
    std::string what_;
    const char* file_;
    int line_;
    int before_;
};

}  // namespace nvx::test

#define NVX_EXPECT_NO_DESCRIPTOR_LEAK(statement)                                            \
    do {                                                                                    \
        ::nvx::test::NoDescriptorLeak nvx_descriptor_check(#statement, __FILE__, __LINE__); \
        statement;                                                                          \
    } while (0)
