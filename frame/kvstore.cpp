// The store tree: its static head, its two lock slots, filling and freeing.
#include "frame/kvstore.h"

#include <cstring>

#include "frame/alloc.h"
#include "frame/kvstore_fill.h"

namespace nvx {
namespace {

// A static array, not an allocation: the head must never reach FreeNode, which would release this
// name and the node itself.
char g_head_name[] = "(dbListHead)";
StoreNode g_head{g_head_name, nullptr, nullptr, nullptr, nullptr};
Lock* g_store_lock = nullptr;
Lock* g_second_store_lock = nullptr;

bool IsOneLine(const char* text) {
    return text && std::strpbrk(text, "\r\n") == nullptr;
}

// Following the links themselves treats an empty list like any other. The node's own next must be
// null, or its old siblings would come along.
void AppendChild(StoreNode* parent, StoreNode* node) {
    StoreNode** link = &parent->child;
    while (*link) link = &(*link)->next;
    *link = node;
}

// Frees a node, everything below it, and its texts; not its siblings.
void FreeNode(StoreNode* node) {
    StoreNode* child = node->child;
    while (child) {
        // Fetched first, since FreeNode destroys the child that holds the link. The recursion
        // stays shallow: the Add functions build only files, sections and entries.
        StoreNode* next = child->next;
        FreeNode(child);
        child = next;
    }
    Release(node->name);
    Release(node->value);
    Delete(node->state);
    Delete(node);
}

StoreNode* NewNode(const char* name) {
    if (!IsOneLine(name)) return nullptr;
    StoreNode* node = New<StoreNode>();
    if (!node) return nullptr;
    *node = StoreNode{};
    node->name = DuplicateText(name);
    // Nothing but the node exists yet, so Delete is enough here; later failures need FreeNode to
    // release the name too.
    if (!node->name) {
        Delete(node);
        return nullptr;
    }
    return node;
}

}  // namespace

StoreNode* StoreHead() {
    return &g_head;
}
Lock** StoreLockSlot() {
    return &g_store_lock;
}
Lock** SecondStoreLockSlot() {
    return &g_second_store_lock;
}

void FreeStoreFiles() {
    StoreNode* file = g_head.child;
    // The head lets go of the list first, so it never points at freed nodes.
    g_head.child = nullptr;
    while (file) {
        StoreNode* next = file->next;
        FreeNode(file);
        file = next;
    }
}

void DestroySecondStoreLock() {
    if (!g_second_store_lock) return;
    DestroyLock(g_second_store_lock);
    g_second_store_lock = nullptr;
}

StoreNode* AddStoreFile(const char* path) {
    StoreNode* node = NewNode(path);
    if (!node) return nullptr;
    node->state = New<StoreFileState>(StoreFileState{0, 0});
    if (!node->state) {
        // The node is linked only once complete, so a failure leaves the tree as it was.
        FreeNode(node);
        return nullptr;
    }
    AppendChild(&g_head, node);
    return node;
}

StoreNode* AddStoreSection(StoreNode* file, const char* name) {
    if (!file || !file->state) return nullptr;
    StoreNode* node = NewNode(name);
    if (node) AppendChild(file, node);
    return node;
}

StoreNode* AddStoreEntry(StoreNode* section, const char* key, const char* value) {
    // The head, file nodes (state set) and entries (value set, even to an empty text) are refused
    // as parents, which leaves sections.
    if (!section || section == &g_head || section->state || section->value || !IsOneLine(value))
        return nullptr;
    StoreNode* node = NewNode(key);
    if (!node) return nullptr;
    node->value = DuplicateText(value);
    if (!node->value) {
        FreeNode(node);
        return nullptr;
    }
    AppendChild(section, node);
    return node;
}

// The Add functions do not mark the file themselves. Without this call FlushStoreFile skips it,
// and the store is then freed with the additions unwritten.
void MarkStoreFileChanged(StoreNode* file) {
    if (file && file->state) file->state->dirty = 1;
}

}  // namespace nvx
