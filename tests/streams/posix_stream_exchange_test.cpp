// A real exchange with a local web server: the request is written with NVXS_fprintf,
// the status line and headers are read back with NVXS_fgets and the body with
// NVXS_fread. The server is started by the test on a free loopback port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nvx.h"
#include "support/net.h"
#include "support/started_library.h"

namespace nvx::test {
namespace {

// An upper limit only: Start returns as soon as the server accepts a connection.
constexpr int kStartWaitMs = 10000;

// A connected socket to 127.0.0.1:port, or -1.
int ConnectLoopback(int port) {
    // Close-on-exec keeps this socket out of any program the process starts later.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // On success the caller owns the socket and has to close it.
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
    ::close(s);
    return -1;
}

// python3 -m http.server serving a folder of its own, on a free loopback port.
class WebServer {
  public:
    // A missing python3 is kept apart from a failed start, because SetUp skips the test for the
    // first and fails it for the second.
    enum class Started { kYes, kNoPython, kNo };

    Started Start(const std::string& folder) {
        port_ = FreePort(kStream);
        if (port_ == 0) return Started::kNo;
        // Built before the fork: between fork and exec the child should not allocate memory, as
        // another thread may have held the allocator's lock.
        std::string port = std::to_string(port_);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Keeps the server's request log out of the test's own output.
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("python3", "python3", "-m", "http.server", "--bind", "127.0.0.1",
                     "--directory", folder.c_str(), port.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return Started::kNo;
        // The steady clock does not jump when the system time is changed.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Looks for an early exit before each connection attempt, so a server that died at
            // once is reported without waiting out the limit. WNOHANG gives 0 while the child
            // still runs.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child has been reaped and its number may be reused, so the destructor must
                // not signal it.
                pid_ = -1;  // it ended without serving
                // 127 is the status the child exits with when execlp cannot run python3. Any other
                // early end, such as a port that cannot be bound, counts as kNo.
                bool no_python = WIFEXITED(status) && WEXITSTATUS(status) == 127;
                return no_python ? Started::kNoPython : Started::kNo;
            }
            // An accepted connection proves that the server is listening; the probe sends nothing
            // and is closed again.
            int s = ConnectLoopback(port_);
            if (s >= 0) {
                ::close(s);
                return Started::kYes;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The child is still running here; pid_ keeps its number so that the destructor can stop
        // it.
        return Started::kNo;
    }

    ~WebServer() {
        // This test also guards the kill below: given 0 or -1, kill would signal a whole group of
        // processes instead of one child.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // SIGTERM gets 100 rounds of 20 ms, about two seconds, before SIGKILL. Each way out reaps
        // the child, so no zombie is left.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = -1;
};

// Each test has its own folder, server and connection. server_ is stopped by its destructor, which
// runs after TearDown, so the server is still up while the folder is removed.
class StreamExchangeTest : public StartedLibraryTest {
  protected:
    void SetUp() override {
        StartedLibraryTest::SetUp();
        // A writable array, since mkdtemp puts the real name in place of the X characters.
        char folder_template[] = "/tmp/nvx-streams-www-XXXXXX";
        ASSERT_NE(::mkdtemp(folder_template), nullptr);
        folder_ = folder_template;
        // The lines add up to 4090 bytes, nearly eight times the 512 given to NVXS_Open.
        for (int i = 0; i < 200; ++i) body_ += "line " + std::to_string(i) + " of the page\n";
        // The temporary stream closes at the end of this statement, so the page is complete before
        // the server starts.
        std::ofstream(folder_ + "/page.txt", std::ios::binary) << body_;
        WebServer::Started started = server_.Start(folder_);
        if (started == WebServer::Started::kNoPython) GTEST_SKIP() << "python3 is not installed";
        ASSERT_EQ(started, WebServer::Started::kYes) << "python3 -m http.server did not start";
    }
    // Also runs when SetUp skipped or failed, so socket_ may still be -1.
    void TearDown() override {
        NVXS_Finish(&context_);
        if (socket_ >= 0) ::close(socket_);
        // With an error code remove_all reports a failure there instead of throwing, and the base
        // teardown still runs.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        StartedLibraryTest::TearDown();
    }

    // Sends a GET for path and reads the status line and the headers (blank line
    // included) with NVXS_fgets.
    void Get(const char* path, std::vector<std::string>* head) {
        // A failed assertion returns from Get alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        socket_ = ConnectLoopback(server_.port());
        ASSERT_GE(socket_, 0);
        ASSERT_EQ(NVXS_Open(static_cast<NVX_SOCKET>(socket_), 512, 512, &context_, &read_, &write_,
                            nullptr),
                  0);
        ASSERT_EQ(NVXS_SetTimeout(read_, 10000), 0);  // a silent server cannot hang the test
        int32_t n = NVXS_fprintf(write_,
                                 "GET %s HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n"
                                 "User-Agent: nvx-streams-test/%d.%d\r\nAccept: */*\r\n\r\n",
                                 path, server_.port(), 1, 0);
        ASSERT_GT(n, 0);
        // Until this flush the request may sit in the stream's buffer, and both ends would wait
        // for each other.
        ASSERT_EQ(NVXS_fflush(write_), 0);
        char line[256];
        // The bound of 50 lines ends the test if the blank line does not come.
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(NVXS_fgets(line, sizeof line, read_), line);
            head->push_back(line);
            if (head->back() == "\r\n") return;
        }
        FAIL() << "no end of the headers";
    }

    // The name is matched with its exact case, so callers spell it as the server does. An absent
    // header gives an empty string.
    static std::string Header(const std::vector<std::string>& head, const std::string& name) {
        for (const std::string& h : head) {
            if (h.compare(0, name.size() + 1, name + ":") == 0) {
                // Drops the colon and space in front and the line end behind. "Content-type:
                // text/plain\r\n" has 26 characters and a name of 12, so 26 - 12 - 4 = 10 are
                // taken from position 14.
                return h.substr(name.size() + 2, h.size() - name.size() - 4);
            }
        }
        return "";
    }

    WebServer server_;
    std::string folder_;
    std::string body_;
    int socket_ = -1;
    StreamContext* context_ = nullptr;
    SocketStream* read_ = nullptr;
    SocketStream* write_ = nullptr;
};

TEST_F(StreamExchangeTest, GetReadsStatusHeadersAndBody) {
    std::vector<std::string> head;
    ASSERT_NO_FATAL_FAILURE(Get("/page.txt", &head));
    // The status line, at least one header and the blank line.
    ASSERT_GE(head.size(), 3u);
    EXPECT_EQ(head.front(), "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(Header(head, "Content-Length"), std::to_string(body_.size()));
    EXPECT_EQ(Header(head, "Content-type"), "text/plain");
    for (const std::string& h : head) EXPECT_EQ(h.substr(h.size() - 2), "\r\n") << h;

    std::string got(body_.size(), '\0');
    EXPECT_EQ(NVXS_fread(got.data(), 1, got.size(), read_), body_.size());
    EXPECT_TRUE(got == body_);
    // The request was HTTP/1.0 without keep-alive, so one more read meets the close.
    EXPECT_EQ(NVXS_getc(read_), -1) << "the server closes after the body";
    EXPECT_EQ(NVXS_GetError(read_), 9999);
}

TEST_F(StreamExchangeTest, AMissingPageAnswersNotFound) {
    std::vector<std::string> head;
    ASSERT_NO_FATAL_FAILURE(Get("/missing.txt", &head));
    ASSERT_FALSE(head.empty());
    // Compares the 13 characters up to the space after 404; the words that follow are left open.
    EXPECT_EQ(head.front().compare(0, 13, "HTTP/1.0 404 "), 0) << head.front();
}

}  // namespace
}  // namespace nvx::test
