// Which texts turn a registry switch off.
#include <gtest/gtest.h>

#include "frame/registry_switches.h"

namespace {

TEST(OffWord, BlanksAroundTheWordMakeItAnotherText) {
    // The registry file drops blanks itself; a value that still carries them (the
    // real registry keeps them) is not an off-word.
    for (const char* text : {" Off", "Off ", "\tFalse", "0 ", ""}) {
        EXPECT_FALSE(nvx::IsOffWord(text)) << '"' << text << '"';
    }
    EXPECT_FALSE(nvx::IsOffWord(nullptr));
    EXPECT_TRUE(nvx::IsOffWord("dIsAbLe"));
}

}  // namespace
