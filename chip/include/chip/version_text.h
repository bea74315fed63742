// The firmware version text, put together from the version fields that a
// firmware keeps in the flash. Only bytes in, bytes out: the caller reads the
// fields from the camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillon {

inline constexpr size_t kVersionTextSize = 56;
inline constexpr size_t kVersionFieldLength = 10;
inline constexpr size_t kCodeVersionLength = 5;

// The fields as read from the flash.
struct VersionFieldBytes {
    std::span<const uint8_t, kCodeVersionLength> codeVer;  // `FlashCodeVer`
    std::span<const uint8_t, kVersionFieldLength> customer;
    std::span<const uint8_t, kVersionFieldLength> cusVer;
    std::span<const uint8_t, kVersionFieldLength> dayVer;
};

enum class VersionTextForm {
    // Code version, CusVer, Customer, DayVer, each as read: the same layout as
    // a firmware package entry's name. Always 35 bytes.
    kRaw,
    // E.g. 1234-ABC-A-V230102_15_30-XY from code version 1234A, CusVer
    // ABC-------, Customer XY-------- and DayVer 2301021530. At most 42 bytes.
    kFormatted,
    // The formatted text without the code version's fifth character and its '-'.
    kFormattedShort,
};

// Writes the whole text: the bytes past its end are zero.
void BuildVersionText(const VersionFieldBytes& fields, VersionTextForm form,
                      std::span<uint8_t, kVersionTextSize> text);

}  // namespace quillon
