#include "sharedport/live_bindings.h"

#include <mutex>

namespace nvx {
namespace {

std::mutex g_listed;
SharedPortBinding* g_head = nullptr;

}  // namespace

void ListBinding(SharedPortBinding* b) {
    std::lock_guard<std::mutex> hold(g_listed);
    b->next_live = g_head;
    g_head = b;
}

void UnlistBinding(SharedPortBinding* b) {
    std::lock_guard<std::mutex> hold(g_listed);
    for (SharedPortBinding** p = &g_head; *p; p = &(*p)->next_live) {
        if (*p != b) continue;
        *p = b->next_live;
        break;
    }
    b->next_live = nullptr;
}

void ReleaseLiveBindings() {
    SharedPortBinding* list = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_listed);
        list = g_head;
        g_head = nullptr;
    }
    while (list) {
        SharedPortBinding* next = list->next_live;
        list->next_live = nullptr;
        StopAndLeave(list);
        list = next;
    }
}

}  // namespace nvx
