/*
 * Appends each command line to a list and answers 0, or -1 for a chosen prefix. The runner is a
 * plain function with no object to reach, so everything lives in the global g_state, which
 * recorder objects set up and read. The mutex guards the list, the prefix and the observer, while
 * the hold time and overlap fields are atomics used outside it.
 */
#include "support/command_recorder.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "frame/platform.h"

namespace nvx::test {
namespace {

constexpr int kRunnerErrorCode = 7777;

struct RecorderState {
    std::mutex mutex;
    std::vector<std::string> entries;
    std::string fail_prefix;
    // Separate from the prefix, because an empty prefix matches every line.
    bool fail_some = false;
    std::function<std::string()> observer;
    std::atomic<int> hold_ms{0};
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
};
RecorderState g_state;

int RecordingRunner(const char* line) {
    // fetch_add gives the earlier count: 0 for a lone command, 1 or more when another is still
    // running.
    if (g_state.running.fetch_add(1) > 0) g_state.overlapped = true;
    const std::string text = line ? line : "(null)";
    bool fail = false;
    {
        std::lock_guard<std::mutex> hold(g_state.mutex);
        // The observer runs under the lock, so its entry stands directly before the line. It must
        // not call Note or entries, which would lock the same mutex again.
        if (g_state.observer) {
            const std::string seen = g_state.observer();
            if (!seen.empty()) g_state.entries.push_back(seen);
        }
        g_state.entries.push_back(text);
        fail = g_state.fail_some && text.rfind(g_state.fail_prefix, 0) == 0;
    }
    // The wait comes after the lock is released, so other threads can record and read meanwhile.
    if (const int ms = g_state.hold_ms.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    g_state.running.fetch_sub(1);
    // A real runner may leave any error code behind; callers must keep their own.
    os::SetLastError(kRunnerErrorCode);
    return fail ? -1 : 0;
}

}  // namespace

CommandRecorder::CommandRecorder() {
    // Clearing before installing keeps an earlier recorder's entries and settings out of this one.
    Clear();
    os::seams::SetCommandRunner(RecordingRunner);
}

CommandRecorder::~CommandRecorder() {
    // The runner is removed before the observer is dropped, since the observer may refer to the
    // test's locals.
    os::seams::SetCommandRunner(nullptr);
    std::lock_guard<std::mutex> hold(g_state.mutex);
    g_state.observer = nullptr;
}

void CommandRecorder::FailLinesStartingWith(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(g_state.mutex);
    g_state.fail_prefix = prefix;
    g_state.fail_some = true;
}

void CommandRecorder::HoldEachFor(int ms) {
    g_state.hold_ms = ms;
}

void CommandRecorder::ObserveWith(std::function<std::string()> observer) {
    std::lock_guard<std::mutex> hold(g_state.mutex);
    g_state.observer = std::move(observer);
}

void CommandRecorder::Note(const std::string& entry) {
    std::lock_guard<std::mutex> hold(g_state.mutex);
    g_state.entries.push_back(entry);
}

std::vector<std::string> CommandRecorder::entries() const {
    std::lock_guard<std::mutex> hold(g_state.mutex);
    return g_state.entries;
}

// The running count is left alone: commands still in progress will subtract themselves later.
void CommandRecorder::Clear() {
    std::lock_guard<std::mutex> hold(g_state.mutex);
    g_state.entries.clear();
    g_state.fail_prefix.clear();
    g_state.fail_some = false;
    g_state.observer = nullptr;
    g_state.hold_ms = 0;
    g_state.overlapped = false;
}

bool CommandRecorder::overlapped() const {
    return g_state.overlapped.load();
}

int CommandRecorder::running() const {
    return g_state.running.load();
}

}  // namespace nvx::test
