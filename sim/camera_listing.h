// Simulated cameras behind the camera seam: the listing, each camera's handle
// and the extension unit it opens.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/camera_listing.h"
#include "sim/camera.h"

namespace sim {

// The cameras of `roster` plugged in now, in order, each under the generation
// it has now. Starts the context's notes afresh; opening adds to them. With a
// `choice` (QUILLON_DEVICE) it lists only the camera whose path it names, and
// notes when none does.
[[nodiscard]] std::vector<platform::ListedCamera> ListCameras(const Roster& roster,
                                                              std::shared_ptr<SimContext> context,
                                                              std::string_view choice);

// Whether QUILLON_DEVICE's `choice` lets the camera be listed: no choice, or
// the camera's path, letters in either case.
[[nodiscard]] bool Chosen(std::string_view choice, const CameraConfig& camera);

}  // namespace sim
