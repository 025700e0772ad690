// nvx probe's inputs from outside: address files that never end, hold over-long lines
// or control characters, and communities given on the command line. None of them
// sends anything: each run ends before the first probe.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "posix_tool.h"
#include "support/files.h"
#include "support/timing.h"

namespace nvx::test {
namespace {

std::string Show(const ProgramResult& r) {
    return "exit " + std::to_string(r.exit_code) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

// Sanitizer builds reserve more address space than any limit that shows a leak.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCanLimitMemory = false;
#else
constexpr bool kCanLimitMemory = true;
#endif

// The tool with its address space limited to 512 MiB where the build allows: a tool
// that keeps what it reads dies of it, one that reads in bounded memory does not.
ProgramResult RunBounded(const std::vector<std::string>& args) {
    ProgramSpec spec = ToolSpec(args);
    if (kCanLimitMemory) {
        spec.before_exec = [] {
            const rlimit limit{rlim_t{512} << 20, rlim_t{512} << 20};
            return setrlimit(RLIMIT_AS, &limit) == 0;
        };
    }
    return RunProgram(spec, 20000);
}

TEST(ToolProbeInput, EndlessOrOverlongInputEndsAtTheLineThatIsTooLong) {
    NVX_REQUIRE_TOOL();
    TempDir dir;
    const std::string list = dir.File("many.txt");
    {
        std::ofstream out(list, std::ios::binary);
        for (int line = 1; line <= 100000; ++line) {
            if (line == 54321) {
                out << std::string(100000, 'a') << "\n";
            } else {
                out << "127.0.0." << (line % 250 + 1) << "\n";
            }
        }
    }
    const struct {
        std::string path;
        std::string names;  // what the message says
    } cases[] = {
        {"/dev/zero", "/dev/zero:1: the line holds the control character \\x00"},
        {list, list + ":54321: the line is longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        Stopwatch watch;
        const ProgramResult r = RunBounded({"probe", "-f", c.path});
        EXPECT_EQ(r.exit_code, 2) << c.path << "\n" << Show(r);
        EXPECT_EQ(r.out, "") << c.path;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 300u) << "the line itself is not echoed";
        EXPECT_LT(watch.ElapsedMs(), 10000) << c.path;
    }
}

// One bad line fails the whole list before anything is probed, and the message names
// the file, the line and the character.
TEST(ToolProbeInput, ControlCharactersInALineAreRefusedWithTheLineNumber) {
    NVX_REQUIRE_TOOL();
    TempDir dir;
    const struct {
        const char* what;
        std::string line;
        std::string shown;  // the character as the message shows it
    } cases[] = {
        {"a NUL and what follows", std::string("127.0.0.1\0junk", 14), "\\x00"},
        {"an escape sequence", "127.0.0.1\x1b[2J", "\\x1b"},
        {"a bell in a comment", "127.0.0.1 # ring\a", "\\x07"},
        {"a form feed before the address", "\f127.0.0.1", "\\x0c"},
        {"a carriage return inside the line", "127.0.0.1\rjunk", "\\x0d"},
        {"DEL", "127.0.0.1\x7f", "\\x7f"},
        {"an encoded C1 control", "127.0.0.1\xc2\x9b", "\\xc2\\x9b"},
        {"a byte 0x9B outside UTF-8", "127.0.0.1\x9b", "\\x9b"},
    };
    for (const auto& c : cases) {
        const std::string list = dir.File("devices.txt");
        WriteTextFile(list, "localhost\n" + c.line + "\n127.0.0.1\n");
        const ProgramResult r = RunTool({"probe", "-f", list});
        EXPECT_EQ(r.exit_code, 2) << c.what << "\n" << Show(r);
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err.find(list + ":2: the line holds the control character " + c.shown),
                  std::string::npos)
            << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find("junk"), std::string::npos) << c.what;
    }
}

// Every --community given is blanked in the process's words, not only the last one.
// The address file is a FIFO that nobody writes yet, so the tool waits there, past
// its option handling, while the test reads its command line.
TEST(ToolProbeInput, EveryCommunityGivenIsGoneFromTheProcessList) {
    NVX_REQUIRE_TOOL();
    TempDir dir;
    const std::string fifo = dir.File("list");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string first = "first-s3cret", second = "second-s3cret", third = "third-s3cret";
    Program tool(ToolSpec({"probe", "--community", first, "--community=" + second, "--community",
                           third, "-f", fifo}));
    ASSERT_TRUE(tool.started());
    const std::string cmdline_path = "/proc/" + std::to_string(tool.pid()) + "/cmdline";
    std::string words;
    bool hidden = false;
    for (int i = 0; i < 500 && !hidden; ++i) {  // at most 5 seconds
        std::ifstream cmdline(cmdline_path, std::ios::binary);
        words.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
        // Before its exec the child still shows the test's own words.
        hidden = words.find("--community") != std::string::npos &&
                 words.find("s3cret") == std::string::npos;
        if (!hidden) usleep(10000);
    }
    EXPECT_NE(words.find("--community"), std::string::npos) << "the options stay";
    EXPECT_EQ(words.find(first), std::string::npos);
    EXPECT_EQ(words.find(second), std::string::npos);
    EXPECT_EQ(words.find(third), std::string::npos);
    // An empty list ends the run: the FIFO is opened for writing (once the tool holds
    // it for reading) and closed.
    for (int i = 0; i < 500; ++i) {  // at most 5 seconds
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            break;
        }
        usleep(10000);
    }
    const ProgramResult r = tool.Finish(10000);
    EXPECT_EQ(r.exit_code, 2) << Show(r);
    EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace nvx::test
