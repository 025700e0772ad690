// Bytes arriving at a read stream from outside, cut into any chunks and ended by an
// orderly close, a reset or nothing, read back with fgets, fread and getc mixed in any
// order with any sizes. The stream's socket is real (the timeout's wait runs on it);
// its receives come from the script. Checks that the bytes come out once each, in
// order, with nothing made up; that a line ends at its line feed or at size - 1;
// that the end is reported only when the data is used up, with the end's own code.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "frame/platform.h"
#include "nvx.h"
#include "streams/stream_record.h"
#include "support/check.h"
#include "support/fuzz_input.h"
#include "support/scripted_receive.h"

namespace {

using nvx::fuzz::Framing;
using nvx::fuzz::FuzzInput;
using nvx::fuzz::ScriptedReceive;

NVX_SOCKET g_socket = NVX_INVALID_SOCKET;

// The expected reading: the bytes that arrive before the first close or failure, and
// the code the stream must record once they are used up.
struct Model {
    std::string bytes;
    size_t pos = 0;
    int32_t end_code = nvx::kErrorWithoutCode;
    bool ended = false;   // the stream has met the end
    bool closed = false;  // NVXS_fclose dropped what was left

    size_t left() const { return closed ? 0 : bytes.size() - pos; }
};

// The script: chunks of data, then possibly a close or a reset; nothing after the
// first of those is ever received.
void Script(FuzzInput& in, Model* m) {
    const uint32_t chunks = in.Below(12);
    bool stopped = false;
    for (uint32_t i = 0; i < chunks && !stopped; ++i) {
        const uint8_t kind = in.Byte();
        if (kind == 0xFE) {
            ScriptedReceive::AddEnd();
            stopped = true;
        } else if (kind == 0xFF) {
            const int code = nvx::os::Consts().err_conn_reset;
            ScriptedReceive::AddFailure(code);
            m->end_code = code;
            stopped = true;
        } else {
            const std::string_view chunk = in.Bytes(kind % 97);
            if (chunk.empty()) {
                // A receive of 0 bytes is the peer's close.
                ScriptedReceive::AddEnd();
                stopped = true;
            } else {
                ScriptedReceive::AddData(chunk, nvx::SockAddr16{});
                m->bytes.append(chunk);
            }
        }
    }
    // Without an end of its own the script runs dry, and every receive then fails
    // with "connection reset".
    if (!stopped) m->end_code = nvx::os::Consts().err_conn_reset;
    ScriptedReceive::SetExhaustedError(nvx::os::Consts().err_conn_reset);
}

// Takes n bytes from the model; the stream fails when it wanted more than there was.
std::string_view Expect(Model* m, size_t wanted) {
    const size_t n = wanted < m->left() ? wanted : m->left();
    std::string_view v = std::string_view(m->bytes).substr(m->pos, n);
    m->pos += n;
    if (n < wanted) m->ended = true;
    return v;
}

void Getc(SocketStream* s, Model* m) {
    const int32_t c = NVXS_getc(s);
    const std::string_view want = Expect(m, 1);
    if (want.empty()) {
        NVX_FUZZ_CHECK(c == -1);
    } else {
        NVX_FUZZ_CHECK(c == static_cast<uint8_t>(want[0]));
    }
}

void Fgets(SocketStream* s, Model* m, int32_t size) {
    const size_t room = size > 0 ? static_cast<size_t>(size) : 0;
    auto dest = std::make_unique<char[]>(room + 1);
    std::memset(dest.get(), 0x5A, room + 1);
    char* result = NVXS_fgets(dest.get(), size, s);
    NVX_FUZZ_CHECK(dest[room] == 0x5A);  // never past the size given
    if (size < 1) {
        NVX_FUZZ_CHECK(result == nullptr);
        return;
    }
    // Up to and including the next line feed, at most size - 1 bytes.
    size_t wanted = static_cast<size_t>(size - 1);
    const size_t lf = m->closed ? std::string::npos : m->bytes.find('\n', m->pos);
    if (lf != std::string::npos && lf - m->pos + 1 < wanted) wanted = lf - m->pos + 1;
    // Reaching the size or a line feed ends the line without another refill.
    const std::string_view want = Expect(m, wanted);
    if (want.empty() && size > 1) {
        NVX_FUZZ_CHECK(result == nullptr);
        return;
    }
    NVX_FUZZ_CHECK(result == dest.get());
    NVX_FUZZ_CHECK(std::memcmp(dest.get(), want.data(), want.size()) == 0);
    NVX_FUZZ_CHECK(dest[want.size()] == '\0');
}

void Fread(SocketStream* s, Model* m, uint64_t item, uint64_t count) {
    const uint64_t total = item * count;
    auto dest = std::make_unique<char[]>(total + 1);
    const uint64_t items = NVXS_fread(dest.get(), item, count, s);
    if (total == 0) {
        NVX_FUZZ_CHECK(items == 0);
        return;
    }
    const std::string_view want = Expect(m, total);
    NVX_FUZZ_CHECK(items == want.size() / item);
    NVX_FUZZ_CHECK(std::memcmp(dest.get(), want.data(), items * item) == 0);
}

void Run(FuzzInput& in, SocketStream* s, Model* m) {
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
            case 0:
            case 1:
                Getc(s, m);
                break;
            case 2:
            case 3:
                Fgets(s, m, static_cast<int32_t>(in.Byte() % 72) - 2);
                break;
            case 4:
            case 5:
                Fread(s, m, in.Byte() % 9, in.Byte() % 50);
                break;
            case 6:
                // A real wait on the socket before each refill; it is readable.
                NVXS_SetTimeout(s, 1 + in.Byte());
                break;
            default:
                if (op == 0xFF) {
                    NVXS_fclose(s);
                    m->closed = true;
                    m->ended = true;
                }
                break;
        }
        // The end shows once the data is used up, and never before.
        NVX_FUZZ_CHECK((NVXS_feof(s) == -1) == m->ended);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    return nvx::fuzz::StartWithReadableSocket(&g_socket);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NVX_FUZZ_CHECK(g_socket != NVX_INVALID_SOCKET);
    FuzzInput in(data, size);
    const int32_t buffer_size = 1 + static_cast<int32_t>(in.Byte() % 64);
    ScriptedReceive::Start(g_socket, Framing::kStream);
    Model model;
    Script(in, &model);
    StreamContext* context = nullptr;
    SocketStream* read = nullptr;
    NVX_FUZZ_CHECK(NVXS_Open(g_socket, buffer_size, 512, &context, &read, nullptr, nullptr) == 0);
    Run(in, read, &model);
    if (model.ended && !model.closed) NVX_FUZZ_CHECK(NVXS_GetError(read) == model.end_code);
    if (!model.ended) NVX_FUZZ_CHECK(NVXS_GetError(read) == 0);
    NVXS_Finish(&context);
    ScriptedReceive::Stop();
    return 0;
}
