// The key/value store's write-back against Windows' own file sharing: a file that
// any other opener holds, even one that only reads, is waited for and then skipped,
// and is written as soon as it is let go.
#include <gtest/gtest.h>

#include <share.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "frame/kvstore.h"
#include "frame/kvstore_fill.h"
#include "frame/platform.h"
#include "support/files.h"
#include "support/timing.h"

namespace nvx::testing {
namespace {

class StoreSharingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.File("store.ini");
        ASSERT_TRUE(test::WriteTextFile(path_, "[old]\r\nold=1\r\n"));
        file_ = AddStoreFile(path_.c_str());
        ASSERT_NE(file_, nullptr);
        StoreNode* section = AddStoreSection(file_, "new");
        ASSERT_NE(section, nullptr);
        ASSERT_NE(AddStoreEntry(section, "k", "v"), nullptr);
        MarkStoreFileChanged(file_);
    }
    void TearDown() override { FreeStoreFiles(); }

    // Another opener that only reads and shares everything.
    FILE* HoldForReading() { return _fsopen(path_.c_str(), "rb", _SH_DENYNO); }

    test::TempDir dir_;
    std::string path_;
    StoreNode* file_ = nullptr;
};

TEST_F(StoreSharingTest, FileHeldByAReaderIsTriedWithinTheBudgetThenSkipped) {
    FILE* reader = HoldForReading();
    ASSERT_NE(reader, nullptr);
    uint32_t tries = 0;
    test::Stopwatch watch;
    EXPECT_EQ(OpenSharedWithRetry(path_.c_str(), 300, &tries), nullptr);
    EXPECT_EQ(tries, 3u) << "one try per 100 ms step, none after the last sleep";
    EXPECT_GE(watch.ElapsedMs(), 290);
    EXPECT_EQ(FlushStoreFile(file_, 300), 1);
    std::fclose(reader);
    EXPECT_NE(file_->state->dirty, 0);
    EXPECT_EQ(test::ReadTextFile(path_), "[old]\r\nold=1\r\n");
}

TEST_F(StoreSharingTest, FileLetGoWithinTheBudgetIsWritten) {
    FILE* reader = HoldForReading();
    ASSERT_NE(reader, nullptr);
    std::thread release([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::fclose(reader);
    });
    EXPECT_EQ(FlushStoreFile(file_, 5000), 0);
    release.join();
    EXPECT_EQ(file_->state->dirty, 0);
    EXPECT_EQ(test::ReadTextFile(path_), "[new]\r\nk=v\r\n");
}

}  // namespace
}  // namespace nvx::testing
