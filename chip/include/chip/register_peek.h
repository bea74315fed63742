// Register reads and writes whose outcome the chip code does not examine: the
// variant checks and the flash pin set-up look at what the registers answer
// and go on regardless. A read that fails gives 0 (its byte starts zeroed); a
// write that fails changes nothing.
#pragma once

#include <cstdint>

#include "transport/xu_channel.h"

namespace quillon {

inline uint8_t PeekRegister(XuChannel& channel, uint16_t reg) {
    uint8_t value = 0;
    (void)channel.ReadRegister(reg, &value);
    return value;
}

inline void PokeRegister(XuChannel& channel, uint16_t reg, uint8_t value) {
    (void)channel.WriteRegister(reg, value);
}

}  // namespace quillon
