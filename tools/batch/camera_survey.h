// What the library tells about every camera it lists, and how the package
// fits each: `quillon-batch list` shows it, and `upgrade` takes its cameras
// from it (taken in a short-lived process, so that the cameras are free
// again when the workers start).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/fw_package.h"
#include "ui/language.h"

namespace quillon::batch {

// The fields the library cannot tell, or this camera does not have, read
// "unknown": nothing is guessed.
inline constexpr char kUnknown[] = "unknown";

// USB identity and place, read from the device path where it carries them:
// "usb\vid_XXXX&pid_YYYY&mi_NN\<usb port>\<node>" for real cameras.
struct PathFacts {
    std::string usbVendor = kUnknown;
    std::string usbProduct = kUnknown;
    std::string port = kUnknown;
    std::string node = kUnknown;
};
[[nodiscard]] PathFacts FactsFromPath(const std::string& devicePath);

// Initialises the library and describes each camera it lists:
//   {"cameras": [{"device", "name", "node", "usb_vendor", "usb_product", "port",
//                 "vendor_unit", "chip_id", "chip_class", "rom_code", "flash_id",
//                 "flash_type", "firmware_id", "version", "match", "entry",
//                 "entry_name", "why"}...],
//    "left_out": ["reason", ...]}
// "match" is "exact", "blank", "blank-several-images" or "none"; "rom_code"
// reads "QMCT0 v1" (code and ROM version). `flashType` also identifies each
// camera's flash (exchanges with the flash): "flash_type", and "flash_id" as
// the JEDEC ID bytes in hex ("c2 20 13").
[[nodiscard]] nlohmann::json TakeSurvey(const FwPackage& package, bool flashType,
                                        ui::Language language);

// The survey as text for a person, one block a camera.
[[nodiscard]] std::string FormatSurvey(const nlohmann::json& survey);

}  // namespace quillon::batch
