// The descriptors of a virtual video-class camera: a USB 2.0 device with one
// configuration holding a VideoControl interface (header, camera terminal, the
// vendor extension unit, output terminal) and, when the camera binds, a
// VideoStreaming interface with one uncompressed 160x120 frame and a bulk
// endpoint. Built once per device; no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/usb/usb_identity.h"

namespace sim::usb {

inline constexpr uint8_t kControlInterface = 0;
inline constexpr uint8_t kStreamingInterface = 1;
inline constexpr uint8_t kStreamingEndpoint = 0x81;
inline constexpr uint8_t kConfigurationValue = 1;
inline constexpr uint8_t kProductStringIndex = 1;
inline constexpr uint16_t kLanguageEnglishUs = 0x0409;

// The one frame the streaming interface offers: uncompressed YUY2.
inline constexpr uint16_t kWidth = 160;
inline constexpr uint16_t kHeight = 120;
inline constexpr uint32_t kFrameInterval = 333333;  // 30 frames a second, in 100 ns units
inline constexpr uint32_t kFrameBytes = uint32_t{kWidth} * kHeight * 2;

// The IDs of the function's entities; the terminals keep clear of the unit's ID.
struct Entities {
    uint8_t cameraTerminal = 1;
    uint8_t unit = 0;  // 0: no extension unit
    uint8_t outputTerminal = 2;
};

struct Descriptors {
    std::vector<uint8_t> device;
    std::vector<uint8_t> configuration;  // with every interface and class descriptor
    Entities entities;

    // String descriptor `index` (0: the language list); nothing when there is none.
    [[nodiscard]] std::optional<std::span<const uint8_t>> String(uint8_t index) const;

    std::vector<std::vector<uint8_t>> strings;
};

[[nodiscard]] Descriptors BuildDescriptors(const UsbIdentity& identity);

// UTF-8 to a string descriptor (UTF-16LE), cut to the 126 units a descriptor holds.
[[nodiscard]] std::vector<uint8_t> StringDescriptor(std::string_view utf8);

}  // namespace sim::usb
