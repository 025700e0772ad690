// Small helpers of the key/value store tests: building a store from a table, and
// looking at what a flush left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frame/kvstore.h"
#include "frame/kvstore_fill.h"

namespace kvtest {

namespace fs = std::filesystem;

// Names in a folder, for spotting files left behind.
inline std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

// Text with each "\n" turned into the platform's line end.
inline std::string Lines(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += nvx::os::LineEnd();
        } else {
            out += c;
        }
    }
    return out;
}

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};

// Adds a file node with the given sections to the store; null (and a test failure)
// if the store refused any of it.
inline nvx::StoreNode* AddFile(const std::string& path, const std::vector<Section>& sections,
                               bool changed) {
    nvx::StoreNode* file = nvx::AddStoreFile(path.c_str());
    if (!file) {
        ADD_FAILURE() << "could not add " << path;
        return nullptr;
    }
    for (const Section& s : sections) {
        nvx::StoreNode* section = nvx::AddStoreSection(file, s.name.c_str());
        if (!section) {
            ADD_FAILURE() << "could not add section " << s.name;
            return nullptr;
        }
        for (const auto& [key, value] : s.entries) {
            if (!nvx::AddStoreEntry(section, key.c_str(), value.c_str())) {
                ADD_FAILURE() << "could not add entry " << key;
                return nullptr;
            }
        }
    }
    if (changed) nvx::MarkStoreFileChanged(file);
    return file;
}

// Names parameterised cases by their label field.
struct ByLabel {
    template <typename P>
    std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.label;
    }
};

inline int FileNodeCount() {
    int n = 0;
    for (const nvx::StoreNode* f = nvx::StoreHead()->child; f; f = f->next) ++n;
    return n;
}

// Leaves the store as a process starts with it: no files, no locks.
inline void ResetStore() {
    nvx::FreeStoreFiles();
    nvx::Lock** slot = nvx::StoreLockSlot();
    if (*slot) nvx::DestroyLock(*slot);
    *slot = nullptr;
    nvx::DestroySecondStoreLock();
}

}  // namespace kvtest
