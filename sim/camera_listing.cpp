#include "sim/camera_listing.h"

#include <algorithm>

#include "platform/device_choice.h"
#include "platform/text.h"
#include "sim/status.h"

namespace sim {

namespace {

// The answer for a text the camera does not have (the system's "not found").
constexpr Status kStatusNoText = static_cast<Status>(0x80070002u);

// The extension unit found on a camera opened under one generation of it. It
// holds the camera for this process for as long as it lives.
class SimUnit final : public platform::UnitTransport {
  public:
    SimUnit(std::shared_ptr<SimCamera> camera, uint32_t generation, uint32_t node,
            std::shared_ptr<void> hold)
        : camera_(std::move(camera)),
          generation_(generation),
          get_{kExtensionUnitSet, node, 0, false},
          set_{kExtensionUnitSet, node, 0, true},
          hold_(std::move(hold)) {}

    // Every exchange reaches the camera, whatever its selector or length.
    Status Get(uint32_t selector, std::span<uint8_t> data) override {
        UnitRequest request = get_;
        request.selector = selector;
        return camera_->Exchange(generation_, request, data);
    }

    Status Set(uint32_t selector, std::span<const uint8_t> data) override {
        UnitRequest request = set_;
        request.selector = selector;
        // A SET only reads its data.
        return camera_->Exchange(
            generation_, request,
            std::span<uint8_t>(const_cast<uint8_t*>(data.data()), data.size()));
    }

  private:
    std::shared_ptr<SimCamera> camera_;
    const uint32_t generation_;
    const UnitRequest get_;
    const UnitRequest set_;
    std::shared_ptr<void> hold_;  // after the camera: let go before it
};

// One listed camera under the generation it had when it was listed.
class SimHandle final : public platform::CameraHandle {
  public:
    SimHandle(std::shared_ptr<SimCamera> camera, uint32_t generation,
              std::shared_ptr<SimContext> context)
        : camera_(std::move(camera)), generation_(generation), context_(std::move(context)) {}

    // The camera listed must still be plugged in, and no other process may hold
    // it; then its units are walked in order, each device-specific one probed.
    std::shared_ptr<platform::UnitTransport> OpenUnit(const platform::GUID& set) override {
        const CameraConfig& c = camera_->Config();
        if (!c.bind) {
            Note("cannot be opened");
            return nullptr;
        }
        if (!camera_->Present() || camera_->Generation() != generation_) return nullptr;
        std::shared_ptr<void> hold = camera_->Hold();
        if (!hold) {
            Note("in use by another program");
            return nullptr;
        }
        if (c.xuNode < 0) Note("no vendor extension unit; it cannot be upgraded");
        for (uint32_t node = 0; node < c.nodes; ++node) {
            if (!DeviceSpecific(node)) continue;
            if (camera_->Probe(generation_, node, set) == kStatusOk)
                return std::make_shared<SimUnit>(camera_, generation_, node, std::move(hold));
        }
        return nullptr;
    }

  private:
    bool DeviceSpecific(uint32_t node) const {
        const CameraConfig& c = camera_->Config();
        if (c.xuNode >= 0 && node == static_cast<uint32_t>(c.xuNode)) return true;
        return std::find(c.devSpecificNodes.begin(), c.devSpecificNodes.end(), node) !=
               c.devSpecificNodes.end();
    }

    void Note(const std::string& what) const {
        context_->notes.Add(camera_->Description() + ": " + what);
    }

    std::shared_ptr<SimCamera> camera_;
    const uint32_t generation_;
    std::shared_ptr<SimContext> context_;
};

platform::ListedCamera Listing(std::shared_ptr<SimCamera> camera,
                               const std::shared_ptr<SimContext>& context) {
    platform::ListedCamera listed;
    const CameraConfig& c = camera->Config();
    if (c.name) listed.friendlyName = platform::WideFromNarrow(*c.name);
    if (c.path) {
        listed.devicePath = platform::WideFromNarrow(*c.path);
    } else {
        listed.devicePathStatus = kStatusNoText;
    }
    const uint32_t generation = camera->Generation();
    listed.handle = std::make_shared<SimHandle>(std::move(camera), generation, context);
    return listed;
}

}  // namespace

std::vector<platform::ListedCamera> ListCameras(const Roster& roster,
                                                std::shared_ptr<SimContext> context,
                                                std::string_view choice) {
    context->notes.Replace();
    std::vector<platform::ListedCamera> listed;
    for (auto& camera : roster.Listed())
        if (Chosen(choice, camera->Config())) listed.push_back(Listing(std::move(camera), context));
    if (listed.empty() && !choice.empty()) context->notes.Add(platform::NoSuchCameraNote(choice));
    return listed;
}

bool Chosen(std::string_view choice, const CameraConfig& camera) {
    return choice.empty() || (camera.path && platform::SameDevicePath(*camera.path, choice));
}

}  // namespace sim
