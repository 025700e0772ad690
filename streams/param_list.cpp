#include "streams/param_list.h"

#include <cstring>

#include "frame/alloc.h"

namespace nvx {
namespace {

size_t StoredCount(const ParamList* list) {
    return static_cast<size_t>(list->next - list->array);
}

// Doubles the array, keeping the stored entries in place; false (list unchanged) when
// the capacity cannot grow or memory ran out.
bool Grow(ParamList* list) {
    if (list->capacity > INT32_MAX / 2) return false;
    int32_t capacity = list->capacity * 2;
    auto* array = static_cast<char**>(Allocate(sizeof(char*) * static_cast<size_t>(capacity)));
    if (!array) return false;
    size_t count = StoredCount(list);
    std::memcpy(array, list->array, sizeof(char*) * count);
    for (size_t i = count; i < static_cast<size_t>(capacity); ++i) array[i] = nullptr;
    Release(list->array);
    list->array = array;
    list->capacity = capacity;
    list->next = array + count;
    return true;
}

}  // namespace

ParamList* CreateParamList() {
    auto* list = static_cast<ParamList*>(Allocate(sizeof(ParamList)));
    if (!list) return nullptr;
    auto* array = static_cast<char**>(
        Allocate(sizeof(char*) * static_cast<size_t>(kParamListInitialCapacity)));
    if (!array) {
        Release(list);
        return nullptr;
    }
    for (int32_t i = 0; i < kParamListInitialCapacity; ++i) array[i] = nullptr;
    list->array = array;
    list->capacity = kParamListInitialCapacity;
    list->next = array;
    return list;
}

void EmptyParamList(ParamList* list) {
    for (char** entry = list->array; entry != list->next; ++entry) {
        Release(*entry);
        *entry = nullptr;
    }
    list->next = list->array;
    *list->next = nullptr;
}

void ReleaseParamList(ParamList* list) {
    if (!list) return;
    EmptyParamList(list);
    Release(list->array);
    Release(list);
}

}  // namespace nvx

extern "C" NVX_API void NVXS_PutParam(ParamList* list, const char* value) {
    if (!list || !value) return;
    char* copy = nvx::DuplicateText(value);
    if (!copy) return;
    // Grow before storing, so that a growth that fails leaves the list whole: the
    // stored string must never take the place of the terminating null.
    if (nvx::StoredCount(list) + 1 >= static_cast<size_t>(list->capacity) && !nvx::Grow(list)) {
        nvx::Release(copy);
        return;
    }
    *list->next++ = copy;
    *list->next = nullptr;
}
