// The key/value store: filling, the written format, which files are written, and the
// release of the store and its lock after a flush.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "frame/alloc.h"
#include "frame/kvstore.h"
#include "frame/kvstore_fill.h"
#include "kvstore_test_util.h"
#include "support/files.h"
#include "support/timing.h"

namespace {

using kvtest::Lines;
using kvtest::Section;
using nvx::test::ReadTextFile;
using nvx::test::WriteTextFile;

// Budget for tests where nothing holds the file: a wrong retry shows as a failure,
// not as a ten-second wait.
constexpr uint32_t kShortBudgetMs = 300;

class KvStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { kvtest::ResetStore(); }
    void TearDown() override {
        nvx::testing::FailAllocation(0);
        kvtest::ResetStore();
    }
    nvx::test::TempDir dir_;
};

TEST_F(KvStoreTest, HeadIsNamedAndStartsEmpty) {
    EXPECT_STREQ(nvx::StoreHead()->name, "(dbListHead)");
    EXPECT_EQ(nvx::StoreHead()->child, nullptr);
    EXPECT_EQ(nvx::StoreHead()->state, nullptr);
}

TEST_F(KvStoreTest, NodesKeepTheirOrderAndOwnCopies) {
    std::string path = dir_.File("a.ini");
    std::string key = "k1";
    nvx::StoreNode* file = nvx::AddStoreFile(path.c_str());
    ASSERT_NE(file, nullptr);
    nvx::StoreNode* s1 = nvx::AddStoreSection(file, "one");
    nvx::StoreNode* s2 = nvx::AddStoreSection(file, "two");
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    ASSERT_NE(nvx::AddStoreEntry(s1, key.c_str(), "v1"), nullptr);
    ASSERT_NE(nvx::AddStoreEntry(s1, "k2", "v2"), nullptr);
    key = "changed";
    ASSERT_NE(nvx::AddStoreFile(dir_.File("b.ini").c_str()), nullptr);

    ASSERT_EQ(nvx::StoreHead()->child, file);
    EXPECT_STREQ(file->next->name, dir_.File("b.ini").c_str());
    EXPECT_EQ(file->child, s1);
    EXPECT_EQ(s1->next, s2);
    EXPECT_STREQ(s1->child->name, "k1");
    EXPECT_STREQ(s1->child->value, "v1");
    EXPECT_STREQ(s1->child->next->name, "k2");
    EXPECT_EQ(file->state->dirty, 0);
    nvx::MarkStoreFileChanged(file);
    EXPECT_NE(file->state->dirty, 0);
}

// Line breaks would let one stored text turn into further sections or entries on disk.
TEST_F(KvStoreTest, FillingRefusesWhatWouldNotStayOneLine) {
    nvx::StoreNode* file = nvx::AddStoreFile(dir_.File("a.ini").c_str());
    ASSERT_NE(file, nullptr);
    nvx::StoreNode* section = nvx::AddStoreSection(file, "s");
    ASSERT_NE(section, nullptr);

    EXPECT_EQ(nvx::AddStoreFile(nullptr), nullptr);
    EXPECT_EQ(nvx::AddStoreFile("x\ny"), nullptr);
    EXPECT_EQ(nvx::AddStoreSection(file, "a]\n[b"), nullptr);
    EXPECT_EQ(nvx::AddStoreSection(file, nullptr), nullptr);
    EXPECT_EQ(nvx::AddStoreEntry(section, "k\r", "v"), nullptr);
    EXPECT_EQ(nvx::AddStoreEntry(section, "k", "v\n[evil]"), nullptr);
    EXPECT_EQ(nvx::AddStoreEntry(section, "k", nullptr), nullptr);
    // An entry belongs under a section, not under a file or another entry.
    EXPECT_EQ(nvx::AddStoreEntry(file, "k", "v"), nullptr);
    nvx::StoreNode* entry = nvx::AddStoreEntry(section, "k", "v");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(nvx::AddStoreEntry(entry, "k", "v"), nullptr);
    EXPECT_EQ(nvx::AddStoreSection(section, "s2"), nullptr);

    EXPECT_EQ(kvtest::FileNodeCount(), 1);
    EXPECT_EQ(section->next, nullptr);
    EXPECT_EQ(entry->next, nullptr);
    EXPECT_EQ(entry->child, nullptr);
}

// Every allocation of the filling operations may fail; nothing half-made is linked in.
TEST_F(KvStoreTest, FillingSurvivesEveryFailedAllocation) {
    std::string path = dir_.File("a.ini");
    bool completed = false;
    for (long n = 1; n <= 20 && !completed; ++n) {
        kvtest::ResetStore();
        nvx::testing::FailAllocation(n);
        nvx::StoreNode* file = nvx::AddStoreFile(path.c_str());
        nvx::StoreNode* section = file ? nvx::AddStoreSection(file, "s") : nullptr;
        nvx::StoreNode* entry = section ? nvx::AddStoreEntry(section, "k", "v") : nullptr;
        long used = nvx::testing::AllocationCount();
        nvx::testing::FailAllocation(0);
        completed = used < n;
        EXPECT_EQ(entry != nullptr, completed) << "failing allocation " << n;
        if (!file) {
            EXPECT_EQ(kvtest::FileNodeCount(), 0) << "failing allocation " << n;
        } else if (!section) {
            EXPECT_EQ(file->child, nullptr) << "failing allocation " << n;
        } else if (!entry) {
            EXPECT_EQ(section->child, nullptr) << "failing allocation " << n;
        }
    }
    EXPECT_TRUE(completed);
}

struct FormatCase {
    const char* label;
    std::vector<Section> sections;
    const char* expected;  // "\n" stands for the platform's line end
};

class KvStoreFormatTest : public KvStoreTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(KvStoreFormatTest, ChangedFileIsWrittenExactly) {
    const FormatCase& c = GetParam();
    std::string path = dir_.File("store.ini");
    // Longer than any expected text, so a file that is not replaced whole shows.
    ASSERT_TRUE(WriteTextFile(path, std::string(5000, '#') + "\n[old]\nold=1\n"));
    nvx::StoreNode* file = kvtest::AddFile(path, c.sections, true);
    ASSERT_NE(file, nullptr);

    std::time_t before = std::time(nullptr);
    EXPECT_EQ(nvx::FlushStoreFile(file, kShortBudgetMs), 0);
    std::time_t after = std::time(nullptr);

    EXPECT_EQ(ReadTextFile(path), Lines(c.expected));
    EXPECT_EQ(file->state->dirty, 0);
    // File times may lag the calendar clock by a tick of the file system's clock.
    EXPECT_GE(file->state->mod_time, static_cast<int64_t>(before) - 2);
    EXPECT_LE(file->state->mod_time, static_cast<int64_t>(after) + 1);
    EXPECT_EQ(file->state->mod_time, nvx::GetFileModTime(path.c_str()));
    EXPECT_EQ(kvtest::NamesIn(dir_.path()).size(), 1u) << "a file was left beside the store file";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, KvStoreFormatTest,
    ::testing::Values(
        // The canonical case: entries under the first section, none under the second.
        FormatCase{"TwoSections",
                   {{"first", {{"a", "1"}, {"b", "2"}}}, {"second", {}}},
                   "[first]\na=1\nb=2\n[second]\n"},
        // A changed file with nothing in it becomes empty.
        FormatCase{"NoSections", {}, ""},
        // An empty section before a full one; no blank lines anywhere.
        FormatCase{"EmptySectionFirst", {{"a", {}}, {"b", {{"x", "y"}}}}, "[a]\n[b]\nx=y\n"},
        // Texts are written as stored: blanks, '=' and ']' are not quoted or trimmed.
        FormatCase{"TextsVerbatim",
                   {{" sp ace ]", {{" k ", " v=w "}, {"", ""}}}},
                   "[ sp ace ]]\n k = v=w \n=\n"}),
    kvtest::ByLabel());

// More text than the writer holds at once: every piece reaches the file in order.
TEST_F(KvStoreTest, LargeFileIsWrittenWhole) {
    std::string path = dir_.File("big.ini");
    std::vector<Section> sections;
    std::string expected;
    for (int s = 0; s < 30; ++s) {
        Section sec{"section" + std::to_string(s), {}};
        expected += "[" + sec.name + "]\n";
        for (int e = 0; e < 40; ++e) {
            std::string key = "key" + std::to_string(e);
            std::string value =
                std::string(static_cast<size_t>(e % 7) * 13, 'v') + std::to_string(s * 1000 + e);
            sec.entries.emplace_back(key, value);
            expected += key + "=" + value + "\n";
        }
        sections.push_back(sec);
    }
    ASSERT_GT(expected.size(), 3 * 4096u);
    nvx::StoreNode* file = kvtest::AddFile(path, sections, true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(nvx::FlushStoreFile(file, kShortBudgetMs), 0);
    EXPECT_EQ(ReadTextFile(path), Lines(expected));
}

// Only the dirty flag decides: contents that differ from the disk are not written.
TEST_F(KvStoreTest, UnchangedFileIsNotRewritten) {
    std::string existing = dir_.File("existing.ini");
    std::string missing = dir_.File("missing.ini");
    ASSERT_TRUE(WriteTextFile(existing, "untouched\n"));
    nvx::StoreNode* a = kvtest::AddFile(existing, {{"s", {{"k", "v"}}}}, false);
    nvx::StoreNode* b = kvtest::AddFile(missing, {{"s", {{"k", "v"}}}}, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    int64_t mtime = nvx::GetFileModTime(existing.c_str());

    EXPECT_EQ(nvx::FlushStoreFile(a, kShortBudgetMs), 0);
    EXPECT_EQ(nvx::FlushStoreFile(b, kShortBudgetMs), 0);

    EXPECT_EQ(ReadTextFile(existing), "untouched\n");
    EXPECT_EQ(nvx::GetFileModTime(existing.c_str()), mtime);
    EXPECT_EQ(a->state->mod_time, 0);
    EXPECT_FALSE(kvtest::fs::exists(missing));
}

TEST_F(KvStoreTest, FlushWritesChangedFilesThenFreesTheStoreAndItsLock) {
    std::string changed = dir_.File("changed.ini");
    std::string unchanged = dir_.File("unchanged.ini");
    std::string lost = dir_.File("no-such-folder/lost.ini");
    ASSERT_TRUE(WriteTextFile(unchanged, "keep\n"));
    ASSERT_NE(kvtest::AddFile(lost, {{"s", {{"k", "v"}}}}, true), nullptr);
    ASSERT_NE(kvtest::AddFile(changed, {{"s", {{"k", "v"}}}}, true), nullptr);
    ASSERT_NE(kvtest::AddFile(unchanged, {{"s", {{"k", "v"}}}}, false), nullptr);

    nvx::FlushKeyValueStore(kShortBudgetMs);

    EXPECT_EQ(ReadTextFile(changed), Lines("[s]\nk=v\n"));
    EXPECT_EQ(ReadTextFile(unchanged), "keep\n");
    EXPECT_FALSE(kvtest::fs::exists(dir_.File("no-such-folder")));
    EXPECT_EQ(nvx::StoreHead()->child, nullptr);
    EXPECT_STREQ(nvx::StoreHead()->name, "(dbListHead)");
    EXPECT_EQ(*nvx::StoreLockSlot(), nullptr);
}

// The flush creates its lock when absent and destroys it either way; the second lock
// is not the flush's to touch, and clean-up empties its slot.
TEST_F(KvStoreTest, LockSlotsAfterFlush) {
    ASSERT_EQ(nvx::CreateLock(nvx::StoreLockSlot()), 0);
    ASSERT_EQ(nvx::CreateLock(nvx::SecondStoreLockSlot()), 0);
    nvx::Lock* second = *nvx::SecondStoreLockSlot();

    nvx::FlushKeyValueStore(kShortBudgetMs);
    EXPECT_EQ(*nvx::StoreLockSlot(), nullptr);
    EXPECT_EQ(*nvx::SecondStoreLockSlot(), second);

    nvx::FlushKeyValueStore(kShortBudgetMs);
    EXPECT_EQ(*nvx::StoreLockSlot(), nullptr);

    nvx::DestroySecondStoreLock();
    EXPECT_EQ(*nvx::SecondStoreLockSlot(), nullptr);
    nvx::DestroySecondStoreLock();
    EXPECT_EQ(*nvx::SecondStoreLockSlot(), nullptr);
}

struct SkipCase {
    const char* label;
    const char* relative_path;
    bool make_directory;  // the path itself is a folder
};

class KvStoreSkipTest : public KvStoreTest, public ::testing::WithParamInterface<SkipCase> {};

// A file that cannot be opened is skipped at once, keeps its flag and costs no wait.
TEST_P(KvStoreSkipTest, FileThatCannotBeOpenedIsSkipped) {
    const SkipCase& c = GetParam();
    std::string path = dir_.File(c.relative_path);
    if (c.make_directory) kvtest::fs::create_directory(path);
    nvx::StoreNode* file = kvtest::AddFile(path, {{"s", {{"k", "v"}}}}, true);
    ASSERT_NE(file, nullptr);

    uint32_t tries = 0;
    nvx::test::Stopwatch watch;
    EXPECT_EQ(nvx::OpenSharedWithRetry(path.c_str(), nvx::kStoreOpenBudgetMs, &tries), nullptr);
    EXPECT_EQ(tries, 1u);
    EXPECT_LT(watch.ElapsedMs(), 90);

    EXPECT_EQ(nvx::FlushStoreFile(file, nvx::kStoreOpenBudgetMs), 1);
    EXPECT_NE(file->state->dirty, 0);
    EXPECT_EQ(kvtest::fs::is_directory(path), c.make_directory);

    nvx::FlushKeyValueStore(nvx::kStoreOpenBudgetMs);
    EXPECT_EQ(nvx::StoreHead()->child, nullptr);
    EXPECT_LT(watch.ElapsedMs(), 500);
}

INSTANTIATE_TEST_SUITE_P(Skips, KvStoreSkipTest,
                         ::testing::Values(SkipCase{"MissingFolder", "absent/store.ini", false},
                                           SkipCase{"PathIsAFolder", "folder.ini", true}),
                         kvtest::ByLabel());

class KvStoreAllocationTest : public KvStoreTest, public ::testing::WithParamInterface<bool> {};

// Run out of memory at every allocation of a flush in turn: the store is still
// freed, the lock slot emptied, and the file is either as before (old, or absent)
// or new, never partial.
TEST_P(KvStoreAllocationTest, FlushSurvivesEveryFailedAllocation) {
    const bool had_file = GetParam();
    std::string path = dir_.File("store.ini");
    const std::string old_text = "[old]\nold=1\n";
    const std::string new_text = Lines("[first]\na=1\n");
    bool completed = false;
    for (long n = 1; n <= 50 && !completed; ++n) {
        std::error_code ec;
        kvtest::fs::remove(path, ec);
        if (had_file) WriteTextFile(path, old_text);
        ASSERT_NE(kvtest::AddFile(path, {{"first", {{"a", "1"}}}}, true), nullptr);
        nvx::testing::FailAllocation(n);
        nvx::FlushKeyValueStore(kShortBudgetMs);
        completed = nvx::testing::AllocationCount() < n;
        nvx::testing::FailAllocation(0);

        EXPECT_EQ(nvx::StoreHead()->child, nullptr) << "failing allocation " << n;
        EXPECT_EQ(*nvx::StoreLockSlot(), nullptr) << "failing allocation " << n;
        bool exists = kvtest::fs::exists(path);
        std::string now = ReadTextFile(path);
        bool as_before = had_file ? now == old_text : !exists;
        EXPECT_TRUE(as_before || now == new_text) << "failing allocation " << n;
        EXPECT_EQ(kvtest::NamesIn(dir_.path()).size(), exists ? 1u : 0u)
            << "failing allocation " << n;
        if (completed) {
            EXPECT_EQ(now, new_text);
        }
    }
    EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(FileBefore, KvStoreAllocationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "Existing" : "Missing");
                         });

}  // namespace
