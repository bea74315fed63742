/*
 * Opens simulated cameras for tests. OpenSimDevice wraps the extension unit of a camera from the
 * backend's list in a CameraDevice, and SimDevice installs a scenario and opens its first camera.
 * SimDeviceTest replaces one SimDevice with the next.
 */
#include "tests/testing/sim_device.h"

#include <stdexcept>

#include "platform/backend.h"
#include "transport/xu_controls.h"

namespace quillon_test {

std::unique_ptr<quillon::CameraDevice> OpenSimDevice(size_t index) {
    const auto cameras = platform::CurrentBackend().ListCameras();
    if (index >= cameras.size()) return nullptr;
    return std::make_unique<quillon::CameraDevice>(
        cameras[index].handle->OpenUnit(quillon::XU_PROPSET));
}

SimDevice::SimDevice(const ScenarioBuilder& builder)
    : scenario(builder.Install()), device(OpenSimDevice(0)) {
    if (!device) throw std::runtime_error("the simulated camera cannot be opened");
}

quillon::CameraDevice& SimDeviceTest::OpenDevice(const ScenarioBuilder& builder) {
    // Resetting first destroys the old device, then its scenario, since members go in reverse
    // order. So the new scenario is installed only after the old one is gone.
    camera_.reset();
    camera_.emplace(builder);
    return *camera_->device;
}

bool IdentifyChip(quillon::CameraDevice& device) {
    uint8_t chipID = 0;
    int32_t asicArchType = 0;
    if (device.ReadChipId(&chipID, &asicArchType) == -1) return false;
    device.InitChipProfile(asicArchType);
    return true;
}

}  // namespace quillon_test
