// How one simulated camera shows itself on the bus: its IDs, product string,
// extension unit and whether it has a streaming interface, with the defaults
// of the scenario's USB fields filled in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guid.h"
#include "sim/scenario.h"

namespace sim::usb {

struct UsbIdentity {
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::optional<std::string> productName;
    bool hasUnit = true;
    uint8_t unitId = 3;
    std::vector<uint8_t> controls;  // declared selectors
    platform::GUID unitGuid{};
    bool streaming = true;  // a VideoStreaming interface, so the driver makes a capture node

    [[nodiscard]] bool Declares(uint32_t selector) const;
};

[[nodiscard]] UsbIdentity IdentityOf(const CameraConfig& config);

// The four hex digits after `token` ("vid_", "pid_", any case) in a device path.
[[nodiscard]] std::optional<uint16_t> PathId(std::string_view path, std::string_view token);

}  // namespace sim::usb
