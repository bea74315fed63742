// The object model through which the host reaches simulated cameras: device
// enumerator, monikers, property bags, capture filters and node instances.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/devenum.h"
#include "sim/camera.h"

namespace sim {

// A system device enumerator over `roster`, with one reference for the caller.
// Each listing starts the context's notes afresh; binding adds to them. With a
// `choice` (QUILLON_DEVICE) it lists only the camera whose path it names, and
// notes when none does.
platform::ICreateDevEnum* NewDeviceEnumerator(std::shared_ptr<const Roster> roster,
                                              std::shared_ptr<SimContext> context,
                                              std::string choice = {});

// Whether QUILLON_DEVICE's `choice` lets the camera be listed: no choice, or
// the camera's path, letters in either case.
[[nodiscard]] bool Chosen(std::string_view choice, const CameraConfig& camera);

}  // namespace sim
