// Texts for the library's error codes: its own, then the platform's.
#include "frame/error_codes.h"
#include "frame/platform.h"
#include "nvx.h"

namespace nvx {

const char* ErrorText(int code) {
    switch (code) {
        case 0:
            return "no error";
        case -1:
            return "failed without an error code (or the library is not started)";
        case kErrorWithoutCode:
            return "the stream failed without a socket error (end of data or a time-out)";
        case kHostNotFound:
            return "host not found";
        case kTryAgain:
            return "the name service did not answer; try again later";
        case kNoRecovery:
            return "the name service failed";
        case kNoData:
            return "the name has no address of the kind asked for";
        default:
            break;
    }
    const char* text = os::ErrorText(code);
    return text ? text : "unknown error code";
}

}  // namespace nvx

extern "C" NVX_API const char* NVX_strerror(int code) {
    return nvx::ErrorText(code);
}
