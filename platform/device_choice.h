// QUILLON_DEVICE: the one camera a process is told to use, so that several
// processes can each work a camera of their own (a factory line runs one
// process per camera). Both backends apply it where they list cameras, before
// any camera is opened: a camera it leaves out is neither opened nor locked by
// the process, so the process working that camera is never turned away.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr char kDeviceChoiceVariable[] = "QUILLON_DEVICE";

// The value of QUILLON_DEVICE; empty (every camera) when it is unset or empty.
// The backends read it once, when the library chooses them.
[[nodiscard]] std::string DeviceChoiceFromEnvironment();

// Whether two device paths name the same device. Device paths compare as the
// system that coined their form compares them: ASCII letters in either case.
[[nodiscard]] bool SameDevicePath(std::string_view a, std::string_view b);

// The reason when no camera fits the choice: "QUILLON_DEVICE=/dev/video7: no such camera".
[[nodiscard]] std::string NoSuchCameraNote(std::string_view choice);

}  // namespace platform
