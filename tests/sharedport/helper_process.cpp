// What HelperProcess does on every platform: lines kept, matched and taken out.
#include "helper_process.h"

#include <chrono>
#include <thread>

#include "support/timing.h"

namespace nvx::sptest {

void HelperProcess::Pump(int wait_ms) {
    if (ReadSome(wait_ms)) {
        while (ReadSome(0)) {
        }
    }
}

bool HelperProcess::Expect(const std::string& prefix, int timeout_ms, std::string* line) {
    const test::Stopwatch clock;
    while (true) {
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            if (it->rfind(prefix, 0) == 0) {
                *line = *it;
                lines_.erase(it);
                return true;
            }
        }
        const long long left = timeout_ms - clock.ElapsedMs();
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
