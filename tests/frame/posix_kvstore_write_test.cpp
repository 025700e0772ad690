// Rewriting store files on Linux: failures while writing keep the old file and the
// dirty flag; files that cannot be written are skipped; what is replaced keeps its
// mode, owner and symbolic link.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "frame/kvstore.h"
#include "kvstore_test_util.h"
#include "support/files.h"
#include "support/posix_process.h"
#include "support/timing.h"

namespace {

using kvtest::Section;
using nvx::test::ReadTextFile;
using nvx::test::WriteTextFile;

constexpr uint32_t kShortBudgetMs = 300;
constexpr int kChildTimeoutMs = 20000;

// What a check run in a child found, as its exit code: a sum of broken promises, or
// one of the reasons to skip.
enum Problem {
    kReportedWritten = 1,  // the flush said the file was written
    kFlagCleared = 2,      // the dirty flag was cleared
    kContentsChanged = 4,  // old contents lost, or a file made where none was
    kLeftBehind = 8,       // another file was left in the folder
    kNotFreed = 16,        // the store still has file nodes
    kWaited = 32,          // the flush waited for a file nobody holds
    kSetUpFailed = 64,     // the check could not arrange its case
};
enum Skip { kSkipNotRoot = 100, kSkipNoNamespace, kSkipMountRefused, kSkipNoDevice };

bool IsSkip(int code) {
    return code >= kSkipNotRoot && code <= kSkipNoDevice;
}

const char* SkipReason(int code) {
    switch (code) {
        case kSkipNotRoot:
            return "needs root";
        case kSkipNoNamespace:
            return "no private mount namespace here";
        case kSkipMountRefused:
            return "the mount was refused";
        default:
            return "no device node can be made here";
    }
}

std::string Describe(int code) {
    if (code < 0) return "the child crashed or ran out of time";
    static const char* const kNames[] = {"reported as written", "dirty flag cleared",
                                         "contents changed",    "file left behind",
                                         "store not freed",     "waited",
                                         "set-up failed"};
    std::string text;
    for (int bit = 0; bit < 7; ++bit) {
        if (code & (1 << bit)) text += std::string(kNames[bit]) + "; ";
    }
    return text;
}

class KvStoreWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kvtest::ResetStore();
        ASSERT_FALSE(dir_.path().empty());
    }
    void TearDown() override { kvtest::ResetStore(); }

    // Runs check in a child and judges its exit code.
    void ExpectInChild(const std::function<int()>& check) {
        int code = nvx::test::RunInChildProcess(check, kChildTimeoutMs);
        if (IsSkip(code)) GTEST_SKIP() << SkipReason(code);
        EXPECT_EQ(code, 0) << Describe(code);
    }

    nvx::test::TempDir dir_;
};

// Many kilobytes of sections, more than any of the limits below lets through.
std::vector<Section> BigSections() {
    std::vector<Section> sections;
    for (int s = 0; s < 20; ++s) {
        Section sec{"section" + std::to_string(s), {}};
        for (int e = 0; e < 20; ++e) sec.entries.emplace_back("key" + std::to_string(e), "value");
        sections.push_back(sec);
    }
    return sections;
}

// In the child, once the failure is arranged: the write must fail, and the file, its
// flag and its folder must be as before ("old\n", or no file when had_file is false).
int FlushMustFailKeepingOld(const std::string& path, const std::string& folder,
                            size_t names_in_folder, bool had_file) {
    nvx::StoreNode* file = kvtest::AddFile(path, BigSections(), true);
    if (!file) return kSetUpFailed;
    int problems = 0;
    if (nvx::FlushStoreFile(file, kShortBudgetMs) != 1) problems |= kReportedWritten;
    if (file->state->dirty == 0) problems |= kFlagCleared;
    bool as_before = had_file ? ReadTextFile(path) == "old\n" : !kvtest::fs::exists(path);
    if (!as_before) problems |= kContentsChanged;
    if (kvtest::NamesIn(folder).size() != names_in_folder) problems |= kLeftBehind;
    nvx::FlushKeyValueStore(kShortBudgetMs);
    if (nvx::StoreHead()->child) problems |= kNotFreed;
    return problems;
}

// 0 once the child has a mount namespace of its own, or why not.
int PrivateMountNamespace() {
    if (!nvx::test::IsRoot()) return kSkipNotRoot;
    if (unshare(CLONE_NEWNS) != 0) return kSkipNoNamespace;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSetUpFailed;
    return 0;
}

struct WriteFailureCase {
    const char* label;
    int (*run)(const std::string& folder);  // in the child
};

// A file-size limit makes the kernel refuse writes past a few hundred bytes.
int SizeLimitFailure(const std::string& folder, bool had_file) {
    std::string path = folder + "/store.ini";
    if (had_file && !WriteTextFile(path, "old\n")) return kSetUpFailed;
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {700, 700};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kSetUpFailed;
    return FlushMustFailKeepingOld(path, folder, had_file ? 1 : 0, had_file);
}

int SizeLimitOnExisting(const std::string& folder) {
    return SizeLimitFailure(folder, true);
}

// A file that did not exist before is not left behind, empty, by the failure.
int SizeLimitOnNew(const std::string& folder) {
    return SizeLimitFailure(folder, false);
}

// A small file system of the child's own, filled to the last block.
int FullDiskFailure(const std::string& folder) {
    if (int skip = PrivateMountNamespace()) return skip;
    std::string mnt = folder + "/small";
    if (mkdir(mnt.c_str(), 0755) != 0) return kSetUpFailed;
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0) {
        return kSkipMountRefused;
    }
    std::string path = mnt + "/store.ini";
    if (!WriteTextFile(path, "old\n")) return kSetUpFailed;
    int fill = open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fill < 0) return kSetUpFailed;
    std::string block(4096, 'f');
    for (int i = 0; i < 1000 && write(fill, block.data(), block.size()) > 0; ++i) {
    }
    bool full = errno == ENOSPC;
    close(fill);
    if (!full) return kSetUpFailed;
    return FlushMustFailKeepingOld(path, mnt, 2, true);
}

class KvStoreWriteFailureTest : public KvStoreWriteTest,
                                public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(KvStoreWriteFailureTest, FailedWriteKeepsOldContentsAndDirtyFlag) {
    std::string folder = dir_.path().string();
    auto run = GetParam().run;
    ExpectInChild([&] { return run(folder); });
}

INSTANTIATE_TEST_SUITE_P(Causes, KvStoreWriteFailureTest,
                         ::testing::Values(WriteFailureCase{"FileSizeLimit", SizeLimitOnExisting},
                                           WriteFailureCase{"FileSizeLimitNewFile", SizeLimitOnNew},
                                           WriteFailureCase{"FullDisk", FullDiskFailure}),
                         kvtest::ByLabel());

// In the child: the file cannot be opened for writing, so the flush skips it at once,
// without waiting, and frees the store.
int FlushMustSkip(const std::string& path) {
    nvx::StoreNode* file = kvtest::AddFile(path, {{"s", {{"k", "v"}}}}, true);
    if (!file) return kSetUpFailed;
    int problems = 0;
    nvx::test::Stopwatch watch;
    if (nvx::FlushStoreFile(file, nvx::kStoreOpenBudgetMs) != 1) problems |= kReportedWritten;
    if (watch.ElapsedMs() > 90) problems |= kWaited;
    if (file->state->dirty == 0) problems |= kFlagCleared;
    nvx::FlushKeyValueStore(kShortBudgetMs);
    if (nvx::StoreHead()->child) problems |= kNotFreed;
    if (ReadTextFile(path) != "old\n") problems |= kContentsChanged;
    return problems;
}

TEST_F(KvStoreWriteTest, UnwritableFileIsSkipped) {
    std::string path = dir_.File("store.ini");
    ASSERT_TRUE(WriteTextFile(path, "old\n"));
    std::string folder = dir_.path().string();
    if (nvx::test::IsRoot()) {
        // Root writes through any mode bits; a read-only view of the folder stops it.
        ExpectInChild([&] {
            if (int skip = PrivateMountNamespace()) return skip;
            if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                      nullptr) != 0) {
                return int{kSkipMountRefused};
            }
            return FlushMustSkip(path);
        });
    } else {
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        ExpectInChild([&] { return FlushMustSkip(path); });
    }
}

// A writable file in a folder that is not: the new file cannot be made beside it,
// so it is skipped rather than rewritten in place, where a failure would leave it
// half written.
TEST_F(KvStoreWriteTest, FileInUnwritableFolderIsSkipped) {
    if (nvx::test::IsRoot()) GTEST_SKIP() << "root may create files in any folder";
    std::string sub = dir_.File("locked");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    std::string path = sub + "/store.ini";
    ASSERT_TRUE(WriteTextFile(path, "old\n"));
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
    ExpectInChild([&] { return FlushMustSkip(path); });
    chmod(sub.c_str(), 0755);
}

struct SpecialCase {
    const char* label;
    int (*make)(const std::string& path);  // 0, or a skip reason
    bool is_char_device;                   // else a FIFO
};

// A FIFO with no reader: waiting on it would never end.
int MakeFifo(const std::string& path) {
    return mkfifo(path.c_str(), 0644) == 0 ? 0 : int{kSetUpFailed};
}

// A device that takes every write, as /dev/null does (root may make one anywhere).
int MakeNullDevice(const std::string& path) {
    if (!nvx::test::IsRoot()) return kSkipNotRoot;
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? 0 : int{kSkipNoDevice};
}

class KvStoreSpecialFileTest : public KvStoreWriteTest,
                               public ::testing::WithParamInterface<SpecialCase> {};

// Only plain files are rewritten: a device or FIFO is neither waited on nor replaced
// by a plain file.
TEST_P(KvStoreSpecialFileTest, NonRegularFileIsSkipped) {
    const SpecialCase& c = GetParam();
    std::string path = dir_.File("special.ini");
    int made = c.make(path);
    if (IsSkip(made)) GTEST_SKIP() << SkipReason(made);
    ASSERT_EQ(made, 0);
    // In a child, so that a wait on the FIFO would end with the child, not the suite.
    ExpectInChild([&] {
        nvx::StoreNode* file = kvtest::AddFile(path, {{"s", {{"k", "v"}}}}, true);
        if (!file) return int{kSetUpFailed};
        return nvx::FlushStoreFile(file, kShortBudgetMs) == 1 ? 0 : int{kReportedWritten};
    });
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(S_ISCHR(st.st_mode), c.is_char_device);
    EXPECT_EQ(S_ISFIFO(st.st_mode), !c.is_char_device);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KvStoreSpecialFileTest,
                         ::testing::Values(SpecialCase{"Fifo", MakeFifo, false},
                                           SpecialCase{"CharDevice", MakeNullDevice, true}),
                         kvtest::ByLabel());

TEST_F(KvStoreWriteTest, SymbolicLinkStaysAndItsTargetIsRewritten) {
    std::string target = dir_.File("real.ini");
    std::string link = dir_.File("link.ini");
    ASSERT_TRUE(WriteTextFile(target, "old\n"));
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
    nvx::StoreNode* file = kvtest::AddFile(link, {{"s", {{"k", "v"}}}}, true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(nvx::FlushStoreFile(file, kShortBudgetMs), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadTextFile(target), kvtest::Lines("[s]\nk=v\n"));
}

struct ModeCase {
    const char* label;
    bool exists;
    mode_t mode;      // of the existing file; umask for a new one
    mode_t expected;  // of the file after the flush
    bool give_away;   // owned by another user beforehand (root only)
};

class KvStoreModeTest : public KvStoreWriteTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(KvStoreModeTest, RewrittenFileKeepsModeAndOwner) {
    const ModeCase& c = GetParam();
    if (c.give_away && !nvx::test::IsRoot()) GTEST_SKIP() << "giving a file away needs root";
    std::string path = dir_.File("store.ini");
    uid_t uid = c.give_away ? 4321 : geteuid();
    gid_t gid = c.give_away ? 4322 : getegid();
    if (c.exists) {
        ASSERT_TRUE(WriteTextFile(path, "old\n"));
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.give_away) {
            ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
        }
    }
    nvx::StoreNode* file = kvtest::AddFile(path, {{"s", {{"k", "v"}}}}, true);
    ASSERT_NE(file, nullptr);
    mode_t saved = umask(c.exists ? 022 : c.mode);
    int rc = nvx::FlushStoreFile(file, kShortBudgetMs);
    umask(saved);
    ASSERT_EQ(rc, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(ReadTextFile(path), kvtest::Lines("[s]\nk=v\n"));
}

INSTANTIATE_TEST_SUITE_P(Modes, KvStoreModeTest,
                         ::testing::Values(ModeCase{"GroupReadable", true, 0640, 0640, false},
                                           ModeCase{"OddMode", true, 0604, 0604, false},
                                           ModeCase{"OtherOwner", true, 0660, 0660, true},
                                           // A new file gets what "w" would give it.
                                           ModeCase{"NewUnderUmask", false, 027, 0640, false}),
                         kvtest::ByLabel());

}  // namespace
