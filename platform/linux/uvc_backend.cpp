/*
 * Builds the real-camera backend. MakeUvcBackend packs the system calls, paths, unit profile and
 * device choice into one shared Context. The backend passes that Context to each listing, so every
 * camera shares its notes, held nodes and query start times.
 */
#include "platform/linux/uvc_backend.h"

#include "platform/linux/uvc_cameras.h"

namespace platform::uvc {

namespace {

class UvcBackend final : public Backend {
  public:
    explicit UvcBackend(std::shared_ptr<Context> context) : context_(std::move(context)) {}

    std::vector<ListedCamera> ListCameras() override { return uvc::ListCameras(context_); }

    Clock& GetClock() override { return clock_; }

    std::string Diagnostics() const override { return context_->notes.Text(); }

  private:
    std::shared_ptr<Context> context_;
    // Real cameras run on wall time, so a pause blocks the calling thread.
    RealClock clock_;
};

}  // namespace

// Linear search in which the first control with the selector wins; the result is null when the
// profile lacks that selector.
const UnitControl* UnitProfile::Find(uint32_t selector) const {
    for (const UnitControl& c : controls)
        if (c.selector == selector) return &c;
    return nullptr;
}

std::shared_ptr<Backend> MakeUvcBackend(std::shared_ptr<SystemCalls> sys, Paths paths,
                                        UnitProfile profile, std::string choice) {
    auto context = std::make_shared<Context>();
    context->sys = std::move(sys);
    context->paths = std::move(paths);
    context->profile = std::move(profile);
    context->choice = std::move(choice);
    return std::make_shared<UvcBackend>(std::move(context));
}

}  // namespace platform::uvc
