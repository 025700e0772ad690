// The store at the library's last clean-up: written, freed and its locks gone, with
// nothing reported to the caller even when a file stays locked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frame/kvstore.h"
#include "kvstore_test_util.h"
#include "nvx.h"
#include "posix_kvstore_util.h"
#include "support/files.h"
#include "support/timing.h"

namespace {

using nvx::test::ReadTextFile;
using nvx::test::WriteTextFile;

class KvStoreCleanupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kvtest::ResetStore();
        ASSERT_FALSE(dir_.path().empty());
        // The configuration file is the test's own, and absent: nothing under /etc is read.
        const char* old = getenv("NVX_REGISTRY_FILE");
        if (old) saved_registry_ = old;
        had_registry_ = old != nullptr;
        setenv("NVX_REGISTRY_FILE", dir_.File("registry.ini").c_str(), 1);
        ASSERT_EQ(NVX_startup(), 0);
    }
    void TearDown() override {
        for (int i = 0; i < 10 && NVX_cleanup() == 0; ++i) {
        }
        kvtest::ResetStore();
        if (had_registry_) {
            setenv("NVX_REGISTRY_FILE", saved_registry_.c_str(), 1);
        } else {
            unsetenv("NVX_REGISTRY_FILE");
        }
    }

    nvx::test::TempDir dir_;
    std::string saved_registry_;
    bool had_registry_ = false;
};

TEST_F(KvStoreCleanupTest, EmptyStoreCreatesNoFile) {
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    int rc = NVX_cleanup();
    std::filesystem::current_path(saved);

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(kvtest::NamesIn(dir_.path()).empty());
    EXPECT_EQ(nvx::StoreHead()->child, nullptr);
    EXPECT_EQ(*nvx::StoreLockSlot(), nullptr);
}

// Only the clean-up that ends the library writes the store; the second lock goes with it.
TEST_F(KvStoreCleanupTest, LastCleanupWritesTheStoreAndEmptiesBothLockSlots) {
    std::string path = dir_.File("store.ini");
    ASSERT_EQ(NVX_startup(), 0);
    ASSERT_NE(kvtest::AddFile(path, {{"first", {{"a", "1"}, {"b", "2"}}}, {"second", {}}}, true),
              nullptr);
    ASSERT_EQ(nvx::CreateLock(nvx::SecondStoreLockSlot()), 0);

    EXPECT_EQ(NVX_cleanup(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(kvtest::FileNodeCount(), 1);
    EXPECT_NE(*nvx::SecondStoreLockSlot(), nullptr);

    EXPECT_EQ(NVX_cleanup(), 0);
    EXPECT_EQ(ReadTextFile(path), kvtest::Lines("[first]\na=1\nb=2\n[second]\n"));
    EXPECT_EQ(nvx::StoreHead()->child, nullptr);
    EXPECT_EQ(*nvx::StoreLockSlot(), nullptr);
    EXPECT_EQ(*nvx::SecondStoreLockSlot(), nullptr);
    EXPECT_EQ(NVX_cleanup(), -1);
}

// The one test with the real budget: a file another process keeps locked is given up
// ten seconds after the first try, and the files after it are still written.
TEST_F(KvStoreCleanupTest, FileLockedThroughoutIsSkippedAfterTenSeconds) {
    std::string locked = dir_.File("locked.ini");
    std::string next = dir_.File("next.ini");
    ASSERT_TRUE(WriteTextFile(locked, "old\n"));
    kvtest::LockHolder holder(locked, 20000);
    ASSERT_TRUE(holder.locked());
    ASSERT_NE(kvtest::AddFile(locked, {{"s", {{"k", "v"}}}}, true), nullptr);
    ASSERT_NE(kvtest::AddFile(next, {{"s", {{"k", "v"}}}}, true), nullptr);

    nvx::test::Stopwatch watch;
    EXPECT_EQ(NVX_cleanup(), 0);
    long long elapsed_ms = watch.ElapsedMs();

    EXPECT_GE(elapsed_ms, 9500);
    EXPECT_LE(elapsed_ms, 12000);
    EXPECT_EQ(ReadTextFile(locked), "old\n");
    EXPECT_EQ(ReadTextFile(next), kvtest::Lines("[s]\nk=v\n"));
    EXPECT_EQ(nvx::StoreHead()->child, nullptr);
    EXPECT_EQ(*nvx::StoreLockSlot(), nullptr);
}

}  // namespace
