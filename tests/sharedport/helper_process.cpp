// What HelperProcess does on every platform: lines kept, matched and taken out.
#include "helper_process.h"

#include <chrono>
#include <thread>

namespace nvx::sptest {
namespace {

long long Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void HelperProcess::Pump(int wait_ms) {
    if (ReadSome(wait_ms)) {
        while (ReadSome(0)) {
        }
    }
}

bool HelperProcess::Expect(const std::string& prefix, int timeout_ms, std::string* line) {
    long long end = Now() + timeout_ms;
    while (true) {
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            if (it->rfind(prefix, 0) == 0) {
                *line = *it;
                lines_.erase(it);
                return true;
            }
        }
        long long left = end - Now();
        if (left <= 0) return false;
        if (!ReadSome(static_cast<int>(left))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // output closed
        }
    }
}

std::vector<std::string> HelperProcess::Take(const std::string& prefix) {
    std::vector<std::string> taken;
    for (auto it = lines_.begin(); it != lines_.end();) {
        if (it->rfind(prefix, 0) == 0) {
            taken.push_back(*it);
            it = lines_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

}  // namespace nvx::sptest
