// Writing the store back: every changed file is rewritten whole, then the store is
// freed. The platform replaces a file only once its new contents are complete, so a
// failed or interrupted flush leaves the old file as it was.
#include <cstring>

#include "frame/kvstore.h"

namespace nvx {
namespace {

// Gathers the file's text in a fixed buffer and hands it to the platform in large
// pieces; remembers the first failure and writes nothing after it.
class StoreWriter {
  public:
    explicit StoreWriter(os::File* file) : file_(file) {}

    void Put(const char* text) { Put(text, std::strlen(text)); }

    void Put(const char* data, size_t len) {
        while (len > 0 && ok_) {
            if (used_ == sizeof(buf_)) Drain();
            size_t n = len < sizeof(buf_) - used_ ? len : sizeof(buf_) - used_;
            std::memcpy(buf_ + used_, data, n);
            used_ += n;
            data += n;
            len -= n;
        }
    }

    // Writes what is left; true when every write succeeded.
    bool Finish() {
        Drain();
        return ok_;
    }

  private:
    void Drain() {
        if (ok_ && used_ > 0 && os::WriteFile(file_, buf_, used_) != 0) ok_ = false;
        used_ = 0;
    }

    os::File* file_;
    char buf_[4096];
    size_t used_ = 0;
    bool ok_ = true;
};

bool WriteSections(os::File* file, const StoreNode* first_section) {
    const char* eol = os::LineEnd();
    StoreWriter out(file);
    for (const StoreNode* s = first_section; s; s = s->next) {
        out.Put("[");
        out.Put(s->name);
        out.Put("]");
        out.Put(eol);
        for (const StoreNode* e = s->child; e; e = e->next) {
            out.Put(e->name);
            out.Put("=");
            out.Put(e->value);
            out.Put(eol);
        }
    }
    return out.Finish();
}

}  // namespace

os::File* OpenSharedWithRetry(const char* path, uint32_t budget_ms, uint32_t* tries) {
    uint32_t remaining = budget_ms;
    uint32_t attempts = 0;
    os::File* file = nullptr;
    for (;;) {
        ++attempts;
        if (os::OpenExclusiveForWrite(path, &file) != os::OpenResult::kSharingViolation) break;
        uint32_t step = remaining < kStoreOpenStepMs ? remaining : kStoreOpenStepMs;
        if (step == 0) break;
        SleepMs(static_cast<int32_t>(step));
        remaining -= step;
        if (remaining == 0) break;
    }
    if (tries) *tries = attempts;
    return file;
}

int64_t GetFileModTime(const char* path) {
    return os::FileModTime(path);
}

int FlushStoreFile(StoreNode* file, uint32_t open_budget_ms) {
    StoreFileState* state = file->state;
    if (!state || state->dirty == 0) return 0;
    os::File* out = OpenSharedWithRetry(file->name, open_budget_ms);
    if (!out) return 1;
    bool written = WriteSections(out, file->child);
    // Closing puts the new contents in place, or drops them if anything failed.
    if (os::CloseFile(out) != 0 || !written) return 1;
    state->dirty = 0;
    state->mod_time = GetFileModTime(file->name);
    return 0;
}

void FlushKeyValueStore() {
    FlushKeyValueStore(kStoreOpenBudgetMs);
}

void FlushKeyValueStore(uint32_t open_budget_ms) {
    Lock** slot = StoreLockSlot();
    // Without memory for the lock the flush still runs: clean-up is serialised anyway,
    // and skipping it would lose every change.
    if (!*slot) CreateLock(slot);
    Lock* lock = *slot;
    if (lock) EnterLock(lock);
    for (StoreNode* f = StoreHead()->child; f; f = f->next) FlushStoreFile(f, open_budget_ms);
    FreeStoreFiles();
    if (!lock) return;
    LeaveLock(lock);
    DestroyLock(lock);
    *slot = nullptr;
}

}  // namespace nvx
