// Name keys compare and hash eight bytes at a time; against a byte-by-byte reference
// over texts of every length around the word size, with the characters next to the
// capitals and bytes above 127, where word tricks go wrong.
#include "addressing/name_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

namespace {

char RefLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool RefSame(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (RefLower(a[i]) != RefLower(b[i])) return false;
    }
    return true;
}

const char kAlphabet[] = "@AZ[`az{aZ09.-\x80\xC1\xDA\xE1\xFA\xFF";

std::string RandomText(std::mt19937& rng, size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += kAlphabet[rng() % (sizeof kAlphabet - 1)];
    return s;
}

// Flips the case of some letters, and sometimes changes one byte for another.
std::string Variant(std::mt19937& rng, std::string s) {
    for (char& c : s) {
        if (rng() % 2 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
    }
    if (!s.empty() && rng() % 3 == 0) s[rng() % s.size()] = kAlphabet[rng() % 8];
    return s;
}

TEST(NameKeyTest, AgreesWithByteByByteComparison) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        const size_t length = rng() % 40;
        const std::string a = RandomText(rng, length);
        const std::string b = rng() % 4 == 0 ? RandomText(rng, rng() % 40) : Variant(rng, a);
        const nvx::NameKey ka = nvx::MakeNameKey(a.c_str());
        const nvx::NameKey kb = nvx::MakeNameKey(b.c_str());
        ASSERT_EQ(ka.length, a.size());
        const bool same = RefSame(a, b);
        ASSERT_EQ(nvx::SameNameIgnoringCase(a.c_str(), a.size(), b.c_str(), b.size()), same)
            << '"' << a << "\" vs \"" << b << '"';
        if (same) {
            ASSERT_EQ(ka.hash, kb.hash) << a;
        }
    }
}

TEST(NameKeyTest, NeighboursOfTheCapitalsAreNotLetters) {
    // '@' and '[' sit next to 'A' and 'Z', '`' and '{' next to 'a' and 'z'; 0xC1 and
    // 0xE1 are 'A' and 'a' with the top bit set.
    for (const auto& [a, b] : {std::pair{"x@", "x`"}, std::pair{"x[", "x{"},
                               std::pair{"\xC1", "\xE1"}, std::pair{"abcdefgh@", "ABCDEFGH`"}}) {
        EXPECT_FALSE(nvx::SameNameIgnoringCase(a, std::strlen(a), b, std::strlen(b))) << a;
    }
    EXPECT_TRUE(nvx::SameNameIgnoringCase("Printer7.LAB.example", 20, "printer7.lab.EXAMPLE", 20));
}

TEST(NameKeyTest, HashesSpreadOverTheLowBits) {
    // The index takes the low bits of the hash for its bucket: names that differ in
    // one digit must not pile into a few buckets.
    std::set<uint64_t> buckets;
    for (int i = 0; i < 1024; ++i) {
        const std::string name = "device-" + std::to_string(i) + ".lab";
        buckets.insert(nvx::MakeNameKey(name.c_str()).hash & 1023);
    }
    EXPECT_GT(buckets.size(), 550u);  // a fair hash fills about 632 of 1024
}

}  // namespace
