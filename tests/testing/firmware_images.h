// Firmware images for burn tests: the one burnt and the one it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon_test {

// A firmware image without 0xFF bytes (so an erased byte always shows), whose
// bytes differ from their neighbours, with the sector table marker "tSec" at
// 0x160 when it reaches that far.
std::vector<uint8_t> MakeImage(size_t length);

// A firmware that was in the flash before the burn: every byte has bits the
// new image clears, and none looks erased.
std::vector<uint8_t> OldFirmware(size_t length);

}  // namespace quillon_test
