/*
 * Starts detached worker threads and turns a creation failure into false. A test switch makes
 * every start fail.
 */
#include "platform/thread.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace platform {

namespace {
std::atomic<bool> g_creationFails{false};
}

bool StartDetachedThread(std::function<void()> work) {
    // Checked first, so no thread is created.
    if (g_creationFails.load()) return false;
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void SetThreadCreationFailsForTesting(bool fails) {
    g_creationFails = fails;
}

}  // namespace platform
