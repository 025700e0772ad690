#include "streams/stream_format.h"

#include <cstring>

#include "frame/alloc.h"
#include "streams/format_args.h"
#include "streams/format_conversions.h"
#include "streams/format_spec.h"
#include "streams/format_value.h"
#include "streams/stream_record.h"
#include "streams/stream_write.h"

namespace nvx {
namespace {

constexpr size_t kLocalOutputSize = 100;
constexpr int64_t kMaxCount = 0x7FFFFFFF;

// The one heap buffer of a call, for conversions too big for the local buffer:
// reused while big enough, replaced when not, released when the call ends.
class HeapOutput {
  public:
    HeapOutput() = default;
    HeapOutput(const HeapOutput&) = delete;
    HeapOutput& operator=(const HeapOutput&) = delete;
    ~HeapOutput() { Release(data_); }

    char* Reserve(int64_t size) {
        if (data_ && size <= size_) return data_;
        Release(data_);
        size_ = 0;
        data_ = static_cast<char*>(Allocate(static_cast<size_t>(size)));
        if (data_) size_ = size;
        return data_;
    }

  private:
    char* data_ = nullptr;
    int64_t size_ = 0;
};

class Formatter {
  public:
    Formatter(SocketStream* stream, va_list args) : stream_(stream) { va_copy(args_.list, args); }
    ~Formatter() { va_end(args_.list); }
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    int32_t Run(const char* format);

  private:
    bool Emit(const char* text, size_t length);
    bool Convert(const char* percent, size_t* used);
    bool ConvertShort(const Conversion& conversion, const FormatSpec& spec);
    bool ConvertFull(const Conversion& conversion, const FormatSpec& spec);
    bool StoreCount(char modifier);

    SocketStream* stream_;
    ArgCursor args_;
    int64_t count_ = 0;
    char local_[kLocalOutputSize];
    HeapOutput heap_;
};

int32_t Formatter::Run(const char* format) {
    const char* p = format;
    const char* end = format + std::strlen(format);
    while (p != end) {
        const char* percent = static_cast<const char*>(std::memchr(p, '%', size_t(end - p)));
        if (!percent) percent = end;
        if (percent != p) {
            if (!Emit(p, size_t(percent - p))) return -1;
            p = percent;
            if (p == end) break;
        }
        size_t used = 0;
        if (!Convert(p, &used)) return -1;
        p += used;
    }
    return static_cast<int32_t>(count_);
}

// Adds text to the stream and to the count; a write that takes nothing (the stream
// has failed) or a count past 2^31-1 fails the call.
bool Formatter::Emit(const char* text, size_t length) {
    if (length == 0) return true;
    if (static_cast<uint64_t>(length) > static_cast<uint64_t>(kMaxCount - count_)) return false;
    if (StreamWrite(text, length, stream_) == 0) return false;
    count_ += static_cast<int64_t>(length);
    return true;
}

bool Formatter::Convert(const char* percent, size_t* used) {
    FormatSpec spec;
    ShortForm form = ReadShortForm(percent, &spec);
    if (form == ShortForm::kRefused) return false;
    bool is_short = form == ShortForm::kApplies;
    if (!is_short && !ReadFullForm(percent, &args_, &spec)) return false;
    const Conversion* conversion = FindConversion(spec.conversion);
    if (!conversion || !AcceptsModifier(*conversion, spec.modifier)) return false;
    *used = spec.used;
    return is_short ? ConvertShort(*conversion, spec) : ConvertFull(*conversion, spec);
}

bool Formatter::ConvertShort(const Conversion& conversion, const FormatSpec& spec) {
    switch (conversion.kind) {
        case ConversionKind::kPercent:
            return Emit("%", 1);
        case ConversionKind::kCount:
            return StoreCount(spec.modifier);
        case ConversionKind::kText: {
            // Written straight from the caller's text, without copy or limit.
            const char* s = va_arg(args_.list, const char*);
            return s && Emit(s, std::strlen(s));
        }
        default: {
            FormatValue value = FetchValue(conversion, spec.modifier, &args_);
            return Emit(local_, FormatInto(local_, sizeof local_, spec, value));
        }
    }
}

bool Formatter::ConvertFull(const Conversion& conversion, const FormatSpec& spec) {
    if (!conversion.full_form) return false;
    FormatValue value = FetchValue(conversion, spec.modifier, &args_);
    int64_t needed = NeededSize(conversion, spec, value);
    if (needed < 0) return false;
    char* out = local_;
    if (needed > static_cast<int64_t>(sizeof local_)) {
        out = heap_.Reserve(needed);
        if (!out) return false;
    }
    return Emit(out, FormatInto(out, static_cast<size_t>(needed), spec, value));
}

bool Formatter::StoreCount(char modifier) {
    void* target = va_arg(args_.list, void*);
    if (!target) return false;
    if (modifier == 'h') {
        *static_cast<short*>(target) = static_cast<short>(count_);
    } else if (modifier == 'l') {
        *static_cast<long*>(target) = static_cast<long>(count_);
    } else {
        *static_cast<int*>(target) = static_cast<int>(count_);
    }
    return true;
}

}  // namespace

int32_t StreamFormat(SocketStream* stream, const char* format, va_list args) {
    if (!stream || !format || stream->direction != kStreamWrite) return -1;
    Formatter formatter(stream, args);
    return formatter.Run(format);
}

}  // namespace nvx

extern "C" NVX_API int32_t NVXS_fprintf(SocketStream* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t result = nvx::StreamFormat(stream, format, args);
    va_end(args);
    return result;
}
