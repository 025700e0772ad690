// Sharing between processes: waiting for a file another process holds, excluding
// other openers while a rewrite is under way, and what a crash in mid-write leaves.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "frame/kvstore.h"
#include "kvstore_test_util.h"
#include "posix_kvstore_util.h"
#include "support/files.h"
#include "support/posix_process.h"
#include "support/timing.h"

namespace {

using kvtest::LockHolder;
using nvx::test::ReadTextFile;
using nvx::test::WriteTextFile;

class KvStoreLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kvtest::ResetStore();
        path_ = dir_.File("store.ini");
        ASSERT_TRUE(WriteTextFile(path_, "old\n"));
    }
    void TearDown() override { kvtest::ResetStore(); }

    nvx::test::TempDir dir_;
    std::string path_;
};

enum Probe { kFree = 0, kLocked = 1, kOpenFailed = 2 };

// What another process gets when it tries to lock the file as an opener would.
int ProbeFromOtherProcess(const std::string& path, int operation) {
    return nvx::test::RunInChildProcess(
        [&] {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return int{kOpenFailed};
            bool got = flock(fd, operation | LOCK_NB) == 0;
            close(fd);
            return int{got ? kFree : kLocked};
        },
        10000);
}

// Tries again at once rather than after a step, so that the writers below overlap as
// much as they can. Null at the deadline.
nvx::os::File* OpenSpinning(const std::string& path,
                            std::chrono::steady_clock::time_point deadline) {
    nvx::os::File* f = nullptr;
    while (std::chrono::steady_clock::now() < deadline) {
        if (nvx::os::OpenExclusiveForWrite(path.c_str(), &f) !=
            nvx::os::OpenResult::kSharingViolation) {
            return f;
        }
        sched_yield();
    }
    return nullptr;
}

struct RetryCase {
    const char* label;
    uint32_t budget_ms;
    uint32_t tries;  // one at once, then one after each full step the budget allows
};

class KvStoreRetryTest : public KvStoreLockTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(KvStoreRetryTest, HeldFileIsTriedEveryStepUntilTheBudgetIsSpent) {
    const RetryCase& c = GetParam();
    LockHolder holder(path_, 20000);
    ASSERT_TRUE(holder.locked());

    uint32_t tries = 0;
    nvx::test::Stopwatch watch;
    nvx::os::File* f = nvx::OpenSharedWithRetry(path_.c_str(), c.budget_ms, &tries);
    long long elapsed_ms = watch.ElapsedMs();

    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(tries, c.tries);
    EXPECT_GE(elapsed_ms, static_cast<long long>(c.budget_ms) - 5);
    EXPECT_LT(elapsed_ms, static_cast<long long>(c.budget_ms) + 500);
    EXPECT_EQ(ReadTextFile(path_), "old\n");
}

INSTANTIATE_TEST_SUITE_P(Budgets, KvStoreRetryTest,
                         ::testing::Values(RetryCase{"Zero", 0, 1},  // one try, no sleep
                                           RetryCase{"BelowOneStep", 50, 1},
                                           RetryCase{"OneStep", 100, 1},
                                           RetryCase{"StepAndAHalf", 150, 2},
                                           RetryCase{"PartLastStep", 250, 3},
                                           RetryCase{"TenSteps", 1000, 10}),
                         kvtest::ByLabel());

TEST_F(KvStoreLockTest, FileReleasedDuringTheWaitIsWritten) {
    LockHolder holder(path_, 350);
    ASSERT_TRUE(holder.locked());
    nvx::StoreNode* file = kvtest::AddFile(path_, {{"s", {{"k", "v"}}}}, true);
    ASSERT_NE(file, nullptr);

    nvx::test::Stopwatch watch;
    EXPECT_EQ(nvx::FlushStoreFile(file, 5000), 0);
    long long elapsed_ms = watch.ElapsedMs();

    EXPECT_GE(elapsed_ms, 300);
    EXPECT_LT(elapsed_ms, 2000);
    EXPECT_EQ(ReadTextFile(path_), kvtest::Lines("[s]\nk=v\n"));
    EXPECT_EQ(file->state->dirty, 0);
}

TEST_F(KvStoreLockTest, HeldFileIsSkippedAndKeepsItsFlag) {
    LockHolder holder(path_, 20000);
    ASSERT_TRUE(holder.locked());
    nvx::StoreNode* file = kvtest::AddFile(path_, {{"s", {{"k", "v"}}}}, true);
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(nvx::FlushStoreFile(file, 250), 1);
    EXPECT_NE(file->state->dirty, 0);
    EXPECT_EQ(ReadTextFile(path_), "old\n");
}

// While a rewrite is open, other openers can neither write nor read the file; once it
// is closed they can, and see the new contents whole.
TEST_F(KvStoreLockTest, OpenRewriteExcludesOtherOpeners) {
    nvx::os::File* f = nullptr;
    ASSERT_EQ(nvx::os::OpenExclusiveForWrite(path_.c_str(), &f), nvx::os::OpenResult::kOk);
    ASSERT_EQ(nvx::os::WriteFile(f, "new\n", 4), 0);

    EXPECT_EQ(ProbeFromOtherProcess(path_, LOCK_EX), kLocked);
    EXPECT_EQ(ProbeFromOtherProcess(path_, LOCK_SH), kLocked);
    nvx::os::File* second = nullptr;
    EXPECT_EQ(nvx::os::OpenExclusiveForWrite(path_.c_str(), &second),
              nvx::os::OpenResult::kSharingViolation);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(ReadTextFile(path_), "old\n");

    ASSERT_EQ(nvx::os::CloseFile(f), 0);
    EXPECT_EQ(ProbeFromOtherProcess(path_, LOCK_EX), kFree);
    EXPECT_EQ(ReadTextFile(path_), "new\n");
}

// A process that dies in mid-write leaves the old file whole, and its lock goes with it.
TEST_F(KvStoreLockTest, CrashInMidWriteLeavesTheOldContents) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        nvx::os::File* f = nullptr;
        if (nvx::os::OpenExclusiveForWrite(path_.c_str(), &f) != nvx::os::OpenResult::kOk) {
            _exit(1);
        }
        std::string half(10000, 'x');
        if (nvx::os::WriteFile(f, half.data(), half.size()) != 0) _exit(2);
        raise(SIGKILL);
        _exit(3);
    }
    int status = kvtest::WaitChild(pid, 10000);
    // Killed means it got as far as writing.
    ASSERT_TRUE(status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(ReadTextFile(path_), "old\n");

    nvx::os::File* f = nullptr;
    ASSERT_EQ(nvx::os::OpenExclusiveForWrite(path_.c_str(), &f), nvx::os::OpenResult::kOk);
    EXPECT_EQ(nvx::os::CloseFile(f), 0);
}

// Several processes rewrite one file as fast as they can, each replacing it (and its
// inode) in turn. Each checks that it is alone while it holds the file (a marker only
// one can create); the file ends as one whole text with nothing left beside it.
TEST_F(KvStoreLockTest, WritersReplacingTheFileExcludeEachOther) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 150;
    // What a writer found, as its exit code.
    enum { kAllHeld = 0, kNotOpened = 1, kTwoInside = 2, kWriteFailed = 3, kCloseFailed = 4 };
    std::string marker = dir_.File("inside");
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (int r = 0; r < kRounds; ++r) {
                nvx::os::File* f = OpenSpinning(path_, deadline);
                if (!f) _exit(kNotOpened);
                int m = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (m < 0) _exit(kTwoInside);
                std::string text = "writer " + std::to_string(w) + " round " + std::to_string(r) +
                                   std::string(200, '.') + "\n";
                if (nvx::os::WriteFile(f, text.data(), text.size()) != 0) _exit(kWriteFailed);
                close(m);
                unlink(marker.c_str());
                if (nvx::os::CloseFile(f) != 0) _exit(kCloseFailed);
            }
            _exit(kAllHeld);
        }
        pids.push_back(pid);
    }
    for (int w = 0; w < kWriters; ++w) {
        int status = kvtest::WaitChild(pids[w], 60000);
        ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << "writer " << w << " did not end";
        EXPECT_EQ(WEXITSTATUS(status), kAllHeld) << "writer " << w;
    }
    std::string last = ReadTextFile(path_);
    EXPECT_EQ(last.size(), std::string("writer 0 round 149").size() + 201) << last;
    EXPECT_EQ(last.rfind("writer ", 0), 0u) << last;
    EXPECT_EQ(kvtest::NamesIn(dir_.path()).size(), 1u) << "a writer left a file behind";
}

}  // namespace
