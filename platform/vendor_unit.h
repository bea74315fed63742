// The camera's vendor extension unit as every layer sees it: the property set
// that names it and its controls with their fixed data lengths. The backends
// find and open the unit by these; the transport builds its requests on them.
#pragma once

#include <cstdint>

#include "platform/guid.h"

namespace quillon {

inline constexpr platform::GUID XU_PROPSET{
    0x28F03370, 0x6311, 0x4A2E, {0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16}};

enum XuControl : uint32_t {
    XU_CTRL_REGISTER = 1,
    XU_CTRL_MEMORY = 3,
    XU_CTRL_ROM = 4,
    XU_CTRL_MEMORY_TYPE = 5,
    XU_CTRL_BLOCK = 6,
};

// Fixed data length of each control.
inline constexpr uint32_t kRegisterDataLength = 4;
inline constexpr uint32_t kMemoryDataLength = 11;
inline constexpr uint32_t kRomDataLength = 12;
inline constexpr uint32_t kMemoryTypeDataLength = 12;
inline constexpr uint32_t kBlockDataLength = 64;

}  // namespace quillon
