/*
 * Keeps the process-wide backend behind one mutex. It starts as an empty backend on wall-clock
 * time, and InitializePlatformWith replaces it once from the environment. SetBackend swaps it at
 * any time and marks the choice made, so a later initialisation keeps the swapped-in backend. The
 * last start error is kept for PlatformInitError.
 */
#include "platform/backend.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// The backend before one is chosen: no cameras at all, wall-clock time.
class EmptyBackend final : public Backend {
  public:
    std::vector<ListedCamera> ListCameras() override { return {}; }
    Clock& GetClock() override { return clock_; }

  private:
    RealClock clock_;
};

struct State {
    std::mutex lock;
    std::shared_ptr<Backend> backend = std::make_shared<EmptyBackend>();
    bool chosen = false;
    std::string error;
};

State& TheState() {
    // Never destroyed: devices still listed at exit may hold on to the backend.
    static State* state = new State;
    return *state;
}

}  // namespace

PlatformStart InitializePlatformWith(const BackendFactories& factories) {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.chosen) return PlatformStart::kAlreadyChosen;
    const char* dir = std::getenv("QUILLON_SIMULATOR");
    std::shared_ptr<Backend> chosen;
    // An unset or empty QUILLON_SIMULATOR both pick the system backend. A failed simulator load
    // leaves chosen false, so a later call tries again.
    if (dir && *dir) {
        std::string error;
        chosen = factories.simulator(dir, error);
        if (!chosen) {
            s.error = error;
            return PlatformStart::kFailed;
        }
    } else {
        chosen = factories.system();
    }
    s.backend = std::move(chosen);
    s.chosen = true;
    s.error.clear();
    return PlatformStart::kChosen;
}

Backend& CurrentBackend() {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    return *s.backend;
}

std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend) {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    // A null argument installs a fresh empty backend, which keeps CurrentBackend never null.
    if (!backend) backend = std::make_shared<EmptyBackend>();
    s.chosen = true;
    return std::exchange(s.backend, std::move(backend));
}

std::string PlatformInitError() {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.error;
}

}  // namespace platform
