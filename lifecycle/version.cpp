// The version query and the compatibility no-op; both work before start-up.
#include "nvx.h"
#include "nvx_version.h"

namespace {
constexpr uint32_t kMinimumSize = 16;  // size word and the three version words
constexpr uint32_t kBuildSize = 20;    // ... and the build word
}  // namespace

extern "C" NVX_API int NVX_Version(NVX_VersionRecord* record) {
    if (!record) return 1;
    if (record->size < kMinimumSize) return 0;
    record->major = NVX_VERSION_MAJOR;
    record->minor = NVX_VERSION_MINOR;
    record->release = NVX_VERSION_RELEASE;
    if (record->size >= kBuildSize) record->build = NVX_VERSION_BUILD;
    return 1;
}

// Sends never raise the signal on any platform, so there is nothing left to mask.
extern "C" NVX_API void NVX_MaskSigPipeErrors(void) {}
