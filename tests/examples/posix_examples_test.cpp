// The programs of examples/ do what their comments say, run as a user runs them.
#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/sockaddr16.h"
#include "nvx.h"
#include "support/files.h"
#include "support/net.h"
#include "support/posix_netns.h"
#include "support/posix_program.h"
#include "support/started_library.h"

namespace nvx::test {
namespace {

constexpr int kRunMs = 20000;

std::string Example(const char* name) {
    return std::string(NVX_EXAMPLES_DIR "/") + name;
}

std::string Describe(const ProgramResult& r) {
    return "exit " + std::to_string(r.exit_code) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

bool HasLine(const std::string& out, const std::string& pattern) {
    const std::vector<std::string> lines = Lines(out);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::regex_match(line, std::regex(pattern));
    });
}

TEST(ProbeListExample, ReportsEveryTargetThroughItsCallbackAndStopsAfterCount) {
    const ProgramResult all =
        RunProgram(Command({Example("probe_list"), "127.0.0.1", "999.1.1.1"}), kRunMs);
    EXPECT_EQ(all.exit_code, 1) << Describe(all);  // the bad address never answers
    EXPECT_TRUE(HasLine(all.out, "999\\.1\\.1\\.1: bad address")) << all.out;
    EXPECT_TRUE(HasLine(all.out, "127\\.0\\.0\\.1: .+")) << all.out;
    EXPECT_TRUE(HasLine(all.out, "[01] of 2 answered, 2 reported")) << all.out;

    // Stopped from the callback after the first result: the rest never report.
    const ProgramResult stopped = RunProgram(
        Command({Example("probe_list"), "-n", "1", "999.1.1.1", "127.0.0.2", "127.0.0.3"}), kRunMs);
    EXPECT_EQ(stopped.exit_code, 1) << Describe(stopped);
    EXPECT_TRUE(HasLine(stopped.out, "0 of 3 answered, 1 reported")) << stopped.out;
}

// In a namespace whose loopback is down nothing can be sent, and each result says
// why in words.
TEST(ProbeListExample, SaysWhyASendFailed) {
    const ChildResult r = RunInNewNetns(
        [] {
            const ProgramResult run =
                RunProgram(Command({Example("probe_list"), "127.0.0.1"}), kRunMs);
            EXPECT_EQ(run.exit_code, 1) << Describe(run);
            EXPECT_TRUE(HasLine(run.out, "127\\.0\\.0\\.1: (send failed|no socket) \\(.+\\)"))
                << run.out;
        },
        kRunMs + 5000);
    if (r.outcome == ChildOutcome::kSkipped) GTEST_SKIP() << r.detail;
    EXPECT_EQ(r.outcome, ChildOutcome::kPassed) << r.detail;
}

class SocketExample : public StartedLibraryTest {};

TEST_F(SocketExample, SharedPortReceivePrintsEachDatagramsSender) {
    const uint16_t port = FreePortPair(kDatagram, 10000);
    ASSERT_NE(port, 0);
    Program receiver(Command({Example("shared_port_receive"), "-c", "3", std::to_string(port)}));
    ASSERT_TRUE(receiver.started());
    ASSERT_TRUE(receiver.WaitFor(
        [](const std::string& out, const std::string&) {
            return out.find("receiving UDP port") != std::string::npos;
        },
        kRunMs))
        << receiver.out() << receiver.err();
    Socket sender = BoundSocket(kDatagram);
    ASSERT_TRUE(sender.valid());
    const SockAddr16 to = LoopbackAddr(port);
    for (int i = 1; i <= 3; ++i) {
        const std::string data(static_cast<size_t>(10 * i), 'x');
        ASSERT_EQ(_NVX_sendto(sender.get(), data.data(), static_cast<int>(data.size()), 0, to.sa(),
                              sizeof to.bytes),
                  static_cast<int>(data.size()));
        const std::string line = "from 127.0.0.1:" + std::to_string(PortOf(sender.get())) + ", " +
                                 std::to_string(10 * i) + " bytes";
        EXPECT_TRUE(receiver.WaitFor(
            [&](const std::string& out, const std::string&) {
                return out.find(line) != std::string::npos;
            },
            kRunMs))
            << line << "\n"
            << receiver.out();
    }
    const ProgramResult done = receiver.Finish(kRunMs);
    EXPECT_EQ(done.exit_code, 0) << Describe(done);
}

TEST_F(SocketExample, RawPrintSendsTheWholeFileAndCloses) {
    TempDir dir;
    std::string job;
    for (int i = 0; job.size() < 100000; ++i) job += "line " + std::to_string(i) + "\n";
    WriteTextFile(dir.File("job.txt"), job);
    Socket listener = TcpListener();
    ASSERT_TRUE(listener.valid());
    Program printer(Command({Example("raw_print"), "127.0.0.1", dir.File("job.txt"),
                             std::to_string(PortOf(listener.get()))}));
    ASSERT_TRUE(printer.started());
    ASSERT_TRUE(WaitReadable(listener.get(), kRunMs));
    Socket peer(NVX_accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(peer.valid());
    std::string received;
    char buf[4096];
    while (WaitReadable(peer.get(), kRunMs)) {
        const int n = NVX_recv(peer.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        received.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(received.size(), job.size());
    EXPECT_TRUE(received == job);
    const ProgramResult done = printer.Finish(kRunMs);
    EXPECT_EQ(done.exit_code, 0) << Describe(done);
}

TEST_F(SocketExample, RawPrintNamesWhyItCouldNotConnect) {
    TempDir dir;
    WriteTextFile(dir.File("job.txt"), "x");
    const uint16_t nobody = FreePort(kStream);
    ASSERT_NE(nobody, 0);
    const ProgramResult r = RunProgram(
        Command({Example("raw_print"), "127.0.0.1", dir.File("job.txt"), std::to_string(nobody)}),
        kRunMs);
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    EXPECT_TRUE(HasLine(r.err, "raw_print: connecting: .*refused.* \\([0-9]+\\)")) << r.err;
}

TEST(ResolveNamesExample, ResolvesTheLoopbackNameAndAddressThroughTheCache) {
    const ProgramResult r =
        RunProgram(Command({Example("resolve_names"), "localhost", "127.0.0.1"}), kRunMs);
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_TRUE(HasLine(r.out, "localhost -> \\S+ 127\\.0\\.0\\.1")) << r.out;
    EXPECT_TRUE(HasLine(r.out, "127\\.0\\.0\\.1 -> \\S+ 127\\.0\\.0\\.1")) << r.out;
}

}  // namespace
}  // namespace nvx::test
