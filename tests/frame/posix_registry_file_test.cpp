// Registry files as administrators and other processes leave them: long, odd, or
// being filled in by another start-up at the same moment.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/library.h"
#include "frame/portability.h"
#include "frame/posix/registry_file.h"
#include "nvx.h"
#include "support/posix_process.h"
#include "support/temp_registry.h"
#include "support/timing.h"

namespace {

using nvx::test::kConfigSection;
using nvx::test::TempRegistry;

constexpr size_t kMiB = size_t{1} << 20;
const std::string kHeader = std::string("[") + kConfigSection + "]";

// A comment block of at least size bytes, in lines of 64.
std::string Comments(size_t size) {
    const std::string line = "; " + std::string(61, 'c') + "\n";
    std::string out;
    out.reserve(size + line.size());
    while (out.size() < size) out += line;
    return out;
}

enum class Outcome { kHonoured, kStartFails };

struct FileCase {
    const char* what;
    // Made when the case runs: the large ones would otherwise be built in every
    // process of the suite.
    std::function<std::string()> contents;
    Outcome outcome;
    uint64_t grow_to = 0;  // when set, the file is extended to this size (a sparse tail)
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.what;
}

const std::string kBothOff = "DNSLookup=Off\nArpRouteExecution=Off\n";

std::vector<FileCase> Cases() {
    return {
        {"comment of 1 MiB + 1 byte, then the settings",
         [] { return ";" + std::string(kMiB, 'c') + "\n" + kHeader + "\n" + kBothOff; },
         Outcome::kHonoured},
        {"64 MiB of comments, then the settings",
         [] { return Comments(64 * kMiB) + kHeader + "\n" + kBothOff; }, Outcome::kHonoured},
        {"settings in a file larger than the library reads",
         [] { return kHeader + "\n" + kBothOff; }, Outcome::kStartFails,
         nvx::os::posix::kLargestRegistryFile + 1},
        {"zero byte inside a value",
         [] {
             return kHeader + "\nDNSLookup=O" + std::string(1, '\0') +
                    "ff\nArpRouteExecution=Off\n";
         },
         Outcome::kStartFails},
        {"zero byte in a comment",
         [] { return ";" + std::string(1, '\0') + "\n" + kHeader + "\n" + kBothOff; },
         Outcome::kHonoured},
        {"no line end after the last value",
         [] { return kHeader + "\nArpRouteExecution=Off\nDNSLookup=Off"; }, Outcome::kHonoured},
        {"CRLF line ends",
         [] { return kHeader + "\r\nDNSLookup=Off\r\nArpRouteExecution=Off\r\n"; },
         Outcome::kHonoured},
        {"lone CR line ends",
         [] { return "[Other]\ra=1\r" + kHeader + "\rDNSLookup=Off\rArpRouteExecution=Off"; },
         Outcome::kHonoured},
        {"lone CR ending a comment", [] { return "; note\r" + kHeader + "\r" + kBothOff; },
         Outcome::kHonoured},
    };
}

class RegistryFileTest : public ::testing::TestWithParam<FileCase> {
  protected:
    TempRegistry registry_;
};

// Honoured: both switches off, and the file is left as it was (both values are set).
// Otherwise the start-up fails, the library stays stopped, and the file is untouched.
TEST_P(RegistryFileTest, IsHonouredOrFailsTheStartNeverIgnored) {
    const FileCase& c = GetParam();
    const std::string contents = c.contents();
    registry_.Write(contents);
    if (c.grow_to) {
        ASSERT_EQ(truncate(registry_.path().c_str(), static_cast<off_t>(c.grow_to)), 0);
    }
    const int result = NVX_startup();
    if (c.outcome == Outcome::kHonoured) {
        ASSERT_EQ(result, 0);
        EXPECT_FALSE(nvx::DnsLookupEnabled());
        EXPECT_FALSE(nvx::ArpRouteExecutionEnabled());
        EXPECT_EQ(NVX_cleanup(), 0);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(nvx::IsStarted());
        EXPECT_EQ(NVX_cleanup(), -1);
    }
    if (!c.grow_to) {
        EXPECT_EQ(registry_.Read(), contents);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RegistryFileTest, ::testing::ValuesIn(Cases()));

// A FIFO named as the registry file is no file to read: the start-up neither waits on
// it for a writer nor fails.
TEST(RegistryFileKindTest, AFifoIsNoKeyAndIsNeverWaitedOn) {
    TempRegistry registry;
    ASSERT_EQ(mkfifo(registry.path().c_str(), 0666), 0);
    const int rc = nvx::test::RunInChildProcess(
        [] {
            const bool ok = NVX_startup() == 0 && nvx::DnsLookupEnabled() &&
                            nvx::ArpRouteExecutionEnabled() && NVX_cleanup() == 0;
            return ok ? 0 : 1;
        },
        5000);
    EXPECT_EQ(rc, 0) << "-1: the start-up hung on the FIFO or was killed";
}

// Counts the write-backs of folder/name since the watch began: each creates a new
// file ".name.XXXXXX" beside it (of another name each time, so no two events merge).
class WriteBackWatch {
  public:
    WriteBackWatch(const std::string& folder, const std::string& name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), prefix_("." + name + ".") {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
    }
    ~WriteBackWatch() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int Count() {
        alignas(struct inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return count_;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
                if (e->len && std::strncmp(e->name, prefix_.c_str(), prefix_.size()) == 0) {
                    ++count_;
                }
                at += static_cast<ssize_t>(sizeof *e + e->len);
            }
        }
    }

  private:
    int fd_;
    std::string prefix_;
    int count_ = 0;
};

// Starts two child processes that wait at one gate, then each start and stop the
// library. True when both ended well within 10 seconds.
bool TwoStartsAtOnce() {
    int gate[2];
    if (pipe(gate) != 0) return false;
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        if (child == 0) {
            close(gate[1]);
            char c;
            (void)read(gate[0], &c, 1);  // returns when the parent closes the gate
            const bool ok = NVX_startup() == 0 && NVX_cleanup() == 0;
            _exit(ok ? 0 : 1);
        }
    }
    close(gate[0]);
    close(gate[1]);
    bool ok = children[0] > 0 && children[1] > 0;
    for (pid_t child : children) {
        if (child <= 0) continue;
        int status = -1;
        for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) != child; ++i) {
            nvx::SleepMs(10);
        }
        if (!WIFEXITED(status)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

// The first start-up to take the file fills in both values; the other waits for it,
// finds them, and writes nothing. Several rounds, since without the lock the two
// only sometimes meet.
TEST(RegistryFileLockTest, TwoStartsAtOnceWriteEachMissingValueOnce) {
    TempRegistry registry;
    for (int round = 0; round < 5; ++round) {
        registry.Write(kHeader + "\n");
        WriteBackWatch watch(registry.dir(), "registry.ini");
        ASSERT_TRUE(watch.ok());
        ASSERT_TRUE(TwoStartsAtOnce());
        EXPECT_EQ(registry.Read(), kHeader + "\nDNSLookup=Enable\nArpRouteExecution=Enable\n")
            << "round " << round;
        EXPECT_EQ(watch.Count(), 2) << "round " << round << ": each value written once";
    }
}

// Another user who can read the registry file (uid 65534, the file 0644) holds every
// lock it can get: flock on the file itself, and the lock file beside it, which it
// cannot even open. A start-up then waits for nothing and still writes its values back.
TEST(RegistryFileLockTest, AReaderHoldsNoLockAndDelaysNoStart) {
    if (!nvx::test::IsRoot()) GTEST_SKIP() << "needs root: the file's writer and a second user";
    TempRegistry registry;
    registry.Write(kHeader + "\n");
    ASSERT_EQ(chmod(registry.dir().c_str(), 0755), 0);
    ASSERT_EQ(chmod(registry.path().c_str(), 0644), 0);
    // A first start-up makes the lock file; the reader then finds it as it will be.
    ASSERT_EQ(NVX_startup(), 0);
    ASSERT_EQ(NVX_cleanup(), 0);
    registry.Write(kHeader + "\n");
    const std::string lock_path = registry.dir() + "/.registry.ini-lock";
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        close(up[0]);
        close(down[1]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int file = open(registry.path().c_str(), O_RDONLY | O_CLOEXEC);
        // The file's own lock is anyone's who can read it; the lock file is not.
        const bool held = file >= 0 && flock(file, LOCK_EX | LOCK_NB) == 0;
        const bool shut_out = open(lock_path.c_str(), O_RDONLY | O_CLOEXEC) < 0 &&
                              open(lock_path.c_str(), O_RDWR | O_CLOEXEC) < 0;
        const char c = held && shut_out ? 'a' : 'x';
        if (write(up[1], &c, 1) != 1) _exit(4);
        char done;
        (void)read(down[0], &done, 1);
        _exit(0);
    }
    close(up[1]);
    close(down[0]);
    char c = 0;
    pollfd p{up[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    ASSERT_EQ(read(up[0], &c, 1), 1);
    EXPECT_EQ(c, 'a') << "the reader could not hold the file's lock, or could open the lock file";
    nvx::test::Stopwatch watch;
    EXPECT_EQ(NVX_startup(), 0);
    const long long ms = watch.ElapsedMs();
    EXPECT_EQ(NVX_cleanup(), 0);
    close(down[1]);
    close(up[0]);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_LT(ms, 1000) << "the start-up waited for a reader's lock";
    EXPECT_EQ(registry.Read(), kHeader + "\nDNSLookup=Enable\nArpRouteExecution=Enable\n")
        << "the values were not written back";
}

// A writer that holds the lock past the bound: the start-up waits the documented 2
// seconds once, not once for each key it opens, then reads the values and writes
// nothing back.
TEST(RegistryFileLockTest, AWriterHoldingTheLockDelaysAStartByTheBoundOnce) {
    TempRegistry registry;
    registry.Write(kHeader + "\n");
    ASSERT_EQ(NVX_startup(), 0);  // makes the lock file
    ASSERT_EQ(NVX_cleanup(), 0);
    registry.Write(kHeader + "\n");
    const int lock = open((registry.dir() + "/.registry.ini-lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // A descriptor of its own, so that the lock is the other process's.
        const int own = open((registry.dir() + "/.registry.ini-lock").c_str(), O_RDWR);
        if (own < 0 || flock(own, LOCK_EX) != 0) _exit(3);
        nvx::SleepMs(5000);
        _exit(0);
    }
    close(lock);
    nvx::SleepMs(200);  // the holder has the lock
    nvx::test::Stopwatch watch;
    EXPECT_EQ(NVX_startup(), 0);
    const long long ms = watch.ElapsedMs();
    EXPECT_EQ(NVX_cleanup(), 0);
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_GE(ms, 1900) << "the start-up did not wait for the writer";
    EXPECT_LT(ms, 3500) << "the start-up waited more than once";
    EXPECT_EQ(registry.Read(), kHeader + "\n") << "written back without the lock";
}

}  // namespace
