/*
 * Saves the old state before the first SetEnv and replays it in the destructor.
 */
#include "support/env.h"

namespace nvx::test {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(GetEnvValue(name_)) {
    SetEnv(name_, value);
}

ScopedEnv::~ScopedEnv() {
    SetEnv(name_, saved_);
}

}  // namespace nvx::test
