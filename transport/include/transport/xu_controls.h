// The camera's vendor extension unit: its property set and its controls (from
// the seam), and how the memory control's command byte is built.
#pragma once

#include <cstdint>

#include "platform/vendor_unit.h"

namespace quillon {

// Memory command byte: direction in bit 7, bank (64 KiB) in bits 4-5, count in 0-3.
inline uint8_t MemoryBank(int32_t address) {
    if (address < 0x10000) return 0;
    if (address < 0x20000) return 1;
    if (address < 0x30000) return 2;
    return 3;
}
inline uint8_t MemoryCommand(bool read, int32_t address, uint8_t count) {
    const uint8_t n = count > 8 ? 8 : count;
    return static_cast<uint8_t>((read ? 0x80 : 0x00) | (MemoryBank(address) << 4) | n);
}

}  // namespace quillon
