// The error codes the library gives on every platform beside the platform's own (errno
// values on Linux, Winsock's on Windows): the name service's four answers, in
// Winsock's numbers, which no errno value reaches, and a stream failure that came
// with no socket error.
#pragma once

namespace nvx {

inline constexpr int kHostNotFound = 11001;  // the name has no host
inline constexpr int kTryAgain = 11002;      // no answer from the name service yet
inline constexpr int kNoRecovery = 11003;    // the name service failed
inline constexpr int kNoData = 11004;        // the name has no address of the kind asked
inline constexpr int kErrorWithoutCode = 9999;

// The text of any code the library gives (NVX_strerror): never null.
const char* ErrorText(int code);

}  // namespace nvx
