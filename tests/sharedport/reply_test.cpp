// Answering through the shared port: of two binders that both received a datagram,
// only the owner's answer goes out, and from the shared port itself, the address the
// sender sent to; after a takeover the new owner answers.
#include <gtest/gtest.h>

#include <memory>

#include "device_fixture.h"
#include "support/net.h"

namespace nvx {
namespace {

using test::kDatagram;
using test::kInet;
using test::Socket;

class Binder {
  public:
    explicit Binder(uint16_t port) : socket_(NVX_socket(kInet, kDatagram, 0)) {
        rc_ = NVX_BindToSharedPort(socket_.get(), port, nullptr, &handle_);
    }
    ~Binder() {
        if (handle_) NVX_UnbindFromSharedPort(handle_);
    }
    int rc() const { return rc_; }
    // The next datagram within timeout_ms, its true sender in *from: true when it is
    // the one byte tag.
    bool Hears(char tag, int timeout_ms, SockAddr16* from) const {
        if (!test::WaitReadable(socket_.get(), timeout_ms)) return false;
        char buf[NVX_SP_BUFFER_SIZE];
        int from_len = sizeof *from;
        return NVX_RecvFromSharedPort(handle_, buf, sizeof buf, 0, from->sa(), &from_len) == 1 &&
               buf[0] == tag;
    }
    int Answer(const char* text, int len, const SockAddr16& to) const {
        return NVX_SendFromSharedPort(handle_, text, len, to.sa(), sizeof to);
    }
    const SharedPortBinding* handle() const { return handle_; }

  private:
    Socket socket_;
    SharedPortBinding* handle_ = nullptr;
    int rc_ = -1;
};

class SharedPortReply : public sptest::DeviceTest {
  protected:
    // Every answer the device gets within timeout_ms, each checked to come from the
    // shared port.
    int AnswersFromSharedPort(int timeout_ms) {
        int answers = 0;
        while (test::WaitReadable(device_.get(), timeout_ms)) {
            char buf[64];
            SockAddr16 from;
            int from_len = sizeof from;
            if (NVX_recvfrom(device_.get(), buf, sizeof buf, 0, from.sa(), &from_len) != 2) break;
            EXPECT_EQ(from.port_net(), NVX_htons(port_));
            ++answers;
        }
        return answers;
    }
};

TEST_F(SharedPortReply, OnlyTheOwnerAnswersAndFromTheSharedPort) {
    auto owner = std::make_unique<Binder>(port_);
    Binder client(port_);
    ASSERT_EQ(owner->rc() | client.rc(), 0);
    SockAddr16 seen_by_owner, seen_by_client;
    bool both = false;
    for (char tag = 'A'; tag < 'Z' && !both; ++tag) {
        ASSERT_TRUE(Send(tag));
        both = owner->Hears(tag, 500, &seen_by_owner) && client.Hears(tag, 500, &seen_by_client);
    }
    ASSERT_TRUE(both) << "both binders receive the device's datagram";
    EXPECT_EQ(client.Answer("ok", 2, seen_by_client), 0) << "the client leaves it to the owner";
    EXPECT_EQ(owner->Answer("ok", 2, seen_by_owner), 2);
    EXPECT_EQ(AnswersFromSharedPort(300), 1);

    owner.reset();
    int answered = 0;
    SockAddr16 from;
    for (int i = 0; i < 30 && answered == 0; ++i) {
        ASSERT_TRUE(Send('t'));
        if (client.Hears('t', 100, &from)) answered = client.Answer("ok", 2, from);
    }
    EXPECT_EQ(answered, 2) << "the client that took the port over answers now";
    EXPECT_GE(AnswersFromSharedPort(300), 1);
}

TEST_F(SharedPortReply, RefusesWhatCannotBeSent) {
    Binder b(port_);
    ASSERT_EQ(b.rc(), 0);
    SockAddr16 to = test::LoopbackAddr(test::PortOf(device_.get()));
    EXPECT_EQ(NVX_SendFromSharedPort(nullptr, "x", 1, to.sa(), sizeof to), -1);
    EXPECT_EQ(NVX_SendFromSharedPort(b.handle(), nullptr, 1, to.sa(), sizeof to), -1);
    EXPECT_EQ(NVX_SendFromSharedPort(b.handle(), "x", 0, to.sa(), sizeof to), -1);
    EXPECT_EQ(NVX_SendFromSharedPort(b.handle(), "x", 1, nullptr, sizeof to), -1);
    EXPECT_EQ(NVX_SendFromSharedPort(b.handle(), "x", 1, to.sa(), 8), -1);
}

}  // namespace
}  // namespace nvx
