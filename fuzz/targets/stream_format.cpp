// Formats and argument values from outside for NVXS_fprintf. Each call gets one piece
// of format with at most one conversion, and the arguments that conversion names, of
// the types the C rules give them. What the engine accepts must come out exactly as
// the C library's own formatting of the same piece (with the engine's two documented
// differences: a negative '*' precision counts as 0, and a conversion's text ends at
// its first zero byte); %n must store what the C library stores; and a stream that
// has failed takes nothing.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "nvx.h"
#include "streams/stream_record.h"
#include "support/check.h"
#include "support/fuzz_input.h"
#include "support/scripted_receive.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

using nvx::fuzz::FuzzInput;

constexpr uint64_t kCaptureSize = uint64_t{4} << 20;

NVX_SOCKET g_socket = NVX_INVALID_SOCKET;
StreamContext* g_capture = nullptr;  // a write stream whose buffer never fills
StreamContext* g_failed = nullptr;   // a write stream that has failed

enum class Arg {
    kNone,
    kInt,
    kLong,
    kUnsigned,
    kUnsignedLong,
    kPointer,
    kDouble,
    kLongDouble,
    kText,
    kCount
};

// One piece of format as the C rules read it: literal text, then at most one
// conversion specification.
struct Piece {
    std::string prefix;  // literal text before the percent sign
    std::string spec;    // from the percent sign to the conversion character; may be empty
    std::string suffix;  // literal text after it
    int stars = 0;
    int precision_star = -1;  // which star (0 or 1) is the precision, -1 for none
    long width = 0;           // as written in digits
    long precision = -1;      // as written in digits, -1 for none
    char modifier = '\0';
    Arg arg = Arg::kNone;
};

bool IsFlag(char c) {
    return c == '-' || c == '0' || c == '+' || c == ' ' || c == '#';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

Arg ArgOf(char conversion, char modifier) {
    switch (conversion) {
        case 'd':
        case 'i':
        case 'c':
            return modifier == 'l' ? Arg::kLong : Arg::kInt;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return modifier == 'l' ? Arg::kUnsignedLong : Arg::kUnsigned;
        case 'p':
            return Arg::kPointer;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            return modifier == 'L' ? Arg::kLongDouble : Arg::kDouble;
        case 's':
            return Arg::kText;
        case 'n':
            return Arg::kCount;
        default:
            return Arg::kNone;
    }
}

// Splits the bytes at the first percent sign and reads the conversion after it;
// the text is cut before any second percent sign so that one call has one conversion.
Piece Split(std::string_view bytes) {
    Piece p;
    bytes = bytes.substr(0, bytes.find('\0'));
    const size_t percent = bytes.find('%');
    p.prefix = std::string(bytes.substr(0, percent));
    if (percent == std::string_view::npos) return p;
    size_t i = percent + 1;
    auto at = [&](size_t k) { return k < bytes.size() ? bytes[k] : '\0'; };
    while (IsFlag(at(i))) ++i;
    if (at(i) == '*') {
        ++p.stars;
        ++i;
    }
    auto digits = [&](long* value) {
        for (*value = 0; IsDigit(at(i)); ++i) {
            if (*value < 100000000) *value = *value * 10 + (at(i) - '0');
        }
    };
    digits(&p.width);
    if (at(i) == '.') {
        ++i;
        if (at(i) == '*') {
            p.precision_star = p.stars++;
            ++i;
        }
        digits(&p.precision);
    }
    if (at(i) == 'h' || at(i) == 'l' || at(i) == 'L') p.modifier = at(i++);
    if (i < bytes.size()) {
        p.arg = ArgOf(bytes[i], p.modifier);
        ++i;
    }
    p.spec = std::string(bytes.substr(percent, i - percent));
    const std::string_view rest = bytes.substr(i < bytes.size() ? i : bytes.size());
    p.suffix = std::string(rest.substr(0, rest.find('%')));
    return p;
}

struct Values {
    int star[2];
    int64_t integer;
    double real;
    long double wide;
    std::string text;
};

// The C library's text of one specification, cut at its first zero byte.
template <typename... A>
std::string Reference(const std::string& spec, A... args) {
    const int n = std::snprintf(nullptr, 0, spec.c_str(), args...);
    if (n < 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), args...);
    return std::string(out.c_str());
}

std::string_view Captured() {
    SocketStream* w = g_capture->write_stream;
    return std::string_view(reinterpret_cast<const char*>(w->buffer), nvx::PendingBytes(w));
}

void ClearCapture() {
    g_capture->write_stream->put = g_capture->write_stream->buffer;
}

// Calls the engine and the reference with the same arguments after the stars.
class Call {
  public:
    Call(const Piece& piece, const Values& v) : piece_(piece), v_(v) {
        format_ = piece.prefix + piece.spec + piece.suffix;
    }

    template <typename... A>
    void Run(A... value) {
        const int w = v_.star[0], p = v_.star[1];
        // The engine counts a negative '*' precision as 0; C as no precision at all.
        const int ref_w = piece_.precision_star == 0 && w < 0 ? 0 : w;
        const int ref_p = piece_.precision_star == 1 && p < 0 ? 0 : p;
        // The C library is asked only about what the engine took: what the engine
        // refuses may be beyond the reference's own safe use (%ls of a byte text).
        switch (piece_.stars) {
            case 0:
                if (Engine(value...)) Check(Reference(piece_.spec, value...));
                break;
            case 1:
                if (Engine(w, value...)) Check(Reference(piece_.spec, ref_w, value...));
                break;
            default:
                if (Engine(w, p, value...)) Check(Reference(piece_.spec, ref_w, ref_p, value...));
                break;
        }
    }

    // %n: the engine and the C library store the count of what came before.
    void RunCount() {
        long long engine = 0, reference = 0;
        const int32_t r = NVXS_fprintf(g_capture->write_stream, format_.c_str(), &engine);
        NVX_FUZZ_CHECK(NVXS_fprintf(g_failed->write_stream, format_.c_str(), &engine) <= 0);
        if (r < 0) return;
        std::snprintf(nullptr, 0, (piece_.prefix + piece_.spec).c_str(), &reference);
        NVX_FUZZ_CHECK(engine == reference);
        NVX_FUZZ_CHECK(Captured() == piece_.prefix + piece_.suffix);
    }

  private:
    // True when the engine took the piece; its result is kept for the check.
    template <typename... A>
    bool Engine(A... args) {
        NVX_FUZZ_CHECK(NVXS_fprintf(g_failed->write_stream, format_.c_str(), args...) <= 0);
        result_ = NVXS_fprintf(g_capture->write_stream, format_.c_str(), args...);
        NVX_FUZZ_CHECK(result_ >= -1);
        return result_ >= 0;
    }

    void Check(const std::string& conversion) {
        const std::string expected = piece_.prefix + conversion + piece_.suffix;
        NVX_FUZZ_CHECK(static_cast<size_t>(result_) == expected.size());
        NVX_FUZZ_CHECK(Captured() == expected);
    }

    const Piece& piece_;
    const Values& v_;
    std::string format_;
    int32_t result_ = -1;
};

void RunPiece(const Piece& piece, const Values& v) {
    ClearCapture();
    Call call(piece, v);
    switch (piece.arg) {
        case Arg::kNone:
            call.Run();
            break;
        case Arg::kInt:
            call.Run(static_cast<int>(v.integer));
            break;
        case Arg::kLong:
            call.Run(static_cast<long>(v.integer));
            break;
        case Arg::kUnsigned:
            call.Run(static_cast<unsigned>(v.integer));
            break;
        case Arg::kUnsignedLong:
            call.Run(static_cast<unsigned long>(v.integer));
            break;
        case Arg::kPointer:
            call.Run(reinterpret_cast<const void*>(static_cast<uintptr_t>(v.integer)));
            break;
        case Arg::kDouble:
            call.Run(v.real);
            break;
        case Arg::kLongDouble:
            call.Run(v.wide);
            break;
        case Arg::kText:
            call.Run(v.text.c_str());
            break;
        case Arg::kCount:
            call.RunCount();
            break;
    }
}

Values ReadValues(FuzzInput& in) {
    Values v;
    // Small stars, stars up to the limits and far beyond them, either sign.
    for (int& s : v.star) {
        const uint32_t raw = in.U32();
        switch (raw >> 30) {
            case 2:  // negative, down to about -1,000,000
                s = -static_cast<int>(raw & 0xFFFFFu);
                break;
            case 3:  // anything at all
                s = static_cast<int>(raw);
                break;
            case 1:  // -2 to the limit 999999
                s = static_cast<int>(raw % 1000002) - 2;
                break;
            default:  // small, as most callers pass
                s = static_cast<int>(raw % 130) - 2;
                break;
        }
    }
    v.integer = static_cast<int64_t>(in.U64());
    const uint64_t bits = in.U64();
    std::memcpy(&v.real, &bits, sizeof v.real);
    v.wide = static_cast<long double>(v.real) * (in.Flag() ? 1.0L : 1e300L);
    v.text = std::string(in.Counted(120));
    v.text = v.text.substr(0, v.text.find('\0'));
    return v;
}

StreamContext* OpenWriteStream() {
    StreamContext* context = nullptr;
    if (NVXS_Open(g_socket, 16, 1024, &context, nullptr, nullptr, nullptr) != 0) return nullptr;
    return context;
}

// A piece whose formatting alone takes milliseconds: a floating conversion with
// thousands of digits after the point, or a field a hundred kilobytes wide. Such
// pieces run one per input at most, and only in inputs that allow it, so that they
// do not slow every run.
bool Heavy(const Piece& p, const Values& v) {
    long width = p.width, precision = p.precision;
    if (p.stars > 0 && p.precision_star != 0) width = v.star[0];
    if (p.precision_star >= 0) precision = v.star[p.precision_star];
    // Beyond the engine's limit of 999999 a piece is refused before any formatting.
    auto big = [](long value, long from) { return value > from && value <= 999999; };
    const bool floating = p.arg == Arg::kDouble || p.arg == Arg::kLongDouble;
    return (floating && big(precision, 2000)) || big(width, 100000) || big(-width, 100000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (NVX_startup() != 0) return 1;
    g_socket = nvx::fuzz::ReadableUdpSocket();
    g_capture = OpenWriteStream();
    g_failed = OpenWriteStream();
    if (!g_capture || !g_failed) return 1;
    if (NVXS_SetBufferSize(g_capture->write_stream, kCaptureSize) != 0) return 1;
    nvx::RecordError(g_failed->write_stream, 104);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NVX_FUZZ_CHECK(g_capture && g_failed);
    FuzzInput in(data, size);
    // One heavy piece at most, and only where the first byte allows it.
    int heavy_left = in.Byte() == 0 ? 1 : 0;
    for (int i = 0; i < 8 && !in.empty(); ++i) {
        const Piece piece = Split(in.Counted(48));
        const Values values = ReadValues(in);
        if (Heavy(piece, values) && heavy_left-- <= 0) continue;
        RunPiece(piece, values);
    }
    ClearCapture();
    return 0;
}
