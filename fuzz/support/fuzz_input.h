// Reading a fuzzer's bytes as the parameters and data of one run. Every read is
// bounded by what is left; an exhausted input reads as zeros and empty texts, so a
// target never has to test for the end itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace nvx::fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t remaining() const { return size_ - pos_; }
    bool empty() const { return pos_ == size_; }

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Little-endian, from as many bytes as are left.
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
    uint64_t U64() { return static_cast<uint64_t>(U32()) | static_cast<uint64_t>(U32()) << 32; }
    // A value from 0 to max, both included.
    uint32_t Below(uint32_t max) { return max == 0 ? 0 : U32() % (max + 1); }
    bool Flag() { return (Byte() & 1) != 0; }

    // The next n bytes, fewer when the input ends first.
    std::string_view Bytes(size_t n) {
        if (n > remaining()) n = remaining();
        std::string_view v(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return v;
    }
    // A run whose length (at most max) comes first, in one byte.
    std::string_view Counted(size_t max) { return Bytes(Byte() % (max + 1)); }
    std::string_view Rest() { return Bytes(remaining()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A zero-terminated copy in an allocation of exactly its size, so that AddressSanitizer
// sees a read one byte past the terminator. Embedded zero bytes end the text early.
inline std::unique_ptr<char[]> ExactText(std::string_view bytes) {
    auto text = std::make_unique<char[]>(bytes.size() + 1);
    for (size_t i = 0; i < bytes.size(); ++i) text[i] = bytes[i];
    text[bytes.size()] = '\0';
    return text;
}

}  // namespace nvx::fuzz
