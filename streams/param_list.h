// The parameter list of a stream context: a growable array of owned strings that
// always ends with a null entry.
#pragma once

#include <cstdint>

#include "nvx.h"

namespace nvx {

inline constexpr int32_t kParamListInitialCapacity = 30;

// An empty list of capacity 30; null when memory ran out.
ParamList* CreateParamList();
// Releases every string, the array and the record.
void ReleaseParamList(ParamList* list);
// Releases every string and leaves the list empty, keeping its array.
void EmptyParamList(ParamList* list);

}  // namespace nvx
