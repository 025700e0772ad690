// The version query and the compatibility no-op; both work before start-up.
#include "nvx.h"

namespace {
constexpr uint32_t kMinimumSize = 16;  // size word and the three version words
constexpr uint32_t kBuildSize = 20;    // ... and the build word
}  // namespace

extern "C" NVX_API int NVX_Version(NVX_VersionRecord* record) {
    if (!record) return 1;
    if (record->size < kMinimumSize) return 0;
    record->major = 3;
    record->minor = 0;
    record->release = 50;
    if (record->size >= kBuildSize) record->build = 166;
    return 1;
}

// Sends never raise the signal on any platform, so there is nothing left to mask.
extern "C" NVX_API void NVX_MaskSigPipeErrors(void) {}
