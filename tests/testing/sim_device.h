// Opening a camera of the installed backend the way the enumeration does
// (listing, then the camera's extension unit), for tests that drive one
// CameraDevice directly.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "camlib/camera_device.h"
#include "tests/testing/scenario_builder.h"

namespace quillon_test {

// The camera at `index` in the backend's video-input list; null when the list
// is shorter. A camera that cannot be opened or has no extension unit gives a
// device without a unit.
std::unique_ptr<quillon::CameraDevice> OpenSimDevice(size_t index);

// One scenario installed as the whole system and its first camera opened on
// it. The device goes before the scenario it talks to. Throws when the
// scenario does not load or lists no camera.
struct SimDevice {
    explicit SimDevice(const ScenarioBuilder& builder);

    sim::SimCamera& Camera() const { return scenario.Camera(0); }
    // Requests and replies that reached the camera (discovery probes not counted).
    uint32_t Exchanges() const { return Camera().ExchangeCount(); }
    uint8_t Register(uint16_t address) const { return Camera().Register(address); }

    InstalledScenario scenario;
    std::unique_ptr<quillon::CameraDevice> device;
};

// A test that drives one simulated camera's device at a time.
class SimDeviceTest : public ::testing::Test {
  protected:
    // Installs the scenario in place of the one before (whose device goes
    // first) and opens its first camera.
    quillon::CameraDevice& OpenDevice(const ScenarioBuilder& builder);
    InstalledScenario& Sim() { return camera_->scenario; }
    sim::SimCamera& Cam() { return camera_->Camera(); }

    std::optional<SimDevice> camera_;
};

// Reads the chip ID and loads the chip's profile, as a burn's caller does
// before it; false (nothing loaded) when the chip is not known.
bool IdentifyChip(quillon::CameraDevice& device);

}  // namespace quillon_test
