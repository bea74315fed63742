// The extension-unit primitives: one request, or a request and its reply,
// straight on the unit the channel opened, with the byte layout of each
// control. Nothing is fetched, built or allocated per exchange, and the
// primitives are inline because a burn makes one per exchange: the caller's
// code goes straight to the unit's Set and Get.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/unit_transport.h"
#include "transport/xu_controls.h"

namespace quillon {

// Where extension-unit requests go: the unit the channel opened. Worker threads
// of the timed calls hold their own reference to it, so a channel destroyed
// while an abandoned worker still runs leaves that worker's target valid.
struct XuTarget {
    platform::UnitTransport* unit = nullptr;
};

namespace xu_detail {

inline void FillMemoryHeader(uint8_t* d, int32_t address, bool read, uint8_t count) {
    d[0] = static_cast<uint8_t>(address & 0xFF);
    d[1] = static_cast<uint8_t>((address >> 8) & 0xFF);
    d[2] = MemoryCommand(read, address, count);
}

inline bool BlockArgumentsValid(const void* p, uint8_t count) {
    return p != nullptr && count >= 1 && count <= 64;
}

}  // namespace xu_detail

// Each primitive answers 0, 1 (no unit, or arguments it refuses, before any
// request), or the failing request's status; the exceptions are said at each.
namespace xu {

inline int32_t ReadRegister(const XuTarget& t, uint16_t reg, uint8_t* out) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t d[kRegisterDataLength] = {static_cast<uint8_t>(reg & 0xFF),
                                      static_cast<uint8_t>(reg >> 8), 0x00, 0xFF};
    platform::Status hr = unit->Set(XU_CTRL_REGISTER, d);
    if (hr != 0) return hr;
    uint8_t reply[kRegisterDataLength] = {};
    hr = unit->Get(XU_CTRL_REGISTER, reply);
    if (hr == 0) *out = reply[2];
    return hr;
}

inline int32_t WriteRegister(const XuTarget& t, uint16_t reg, uint8_t value) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t d[kRegisterDataLength] = {static_cast<uint8_t>(reg & 0xFF),
                                      static_cast<uint8_t>(reg >> 8), value, 0x00};
    return unit->Set(XU_CTRL_REGISTER, d);
}

inline int32_t ReadMemory(const XuTarget& t, int32_t address, uint8_t* out8, uint8_t count) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t d[kMemoryDataLength] = {};
    xu_detail::FillMemoryHeader(d, address, true, count);
    const platform::Status hr = unit->Set(XU_CTRL_MEMORY, d);
    if (hr != 0) return hr;
    uint8_t reply[kMemoryDataLength] = {};
    // The reply's own status only decides whether the caller's buffer is written.
    if (unit->Get(XU_CTRL_MEMORY, reply) == 0) std::memcpy(out8, reply + 3, 8);
    return hr;
}

inline int32_t WriteMemory(const XuTarget& t, int32_t address, const uint8_t* data, uint8_t count) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t d[kMemoryDataLength] = {};
    xu_detail::FillMemoryHeader(d, address, false, count);
    const uint8_t n = count > 8 ? 8 : count;
    if (n == 8)
        std::memcpy(d + 3, data, 8);  // the common case, copied without a library call
    else if (n)
        std::memcpy(d + 3, data, n);
    return unit->Set(XU_CTRL_MEMORY, d);
}

inline int32_t ReadRom(const XuTarget& t, uint16_t address, uint8_t* out8) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t d[kRomDataLength] = {static_cast<uint8_t>(address & 0xFF),
                                 static_cast<uint8_t>(address >> 8), 8};
    if (unit->Set(XU_CTRL_ROM, d) == 0) {
        uint8_t reply[kRomDataLength] = {};
        if (unit->Get(XU_CTRL_ROM, reply) == 0) {
            const uint8_t c = reply[2] > 8 ? 8 : reply[2];
            if (c) std::memcpy(out8, reply + 3, c);
        }
    }
    // A ROM read reports success once the control was reached; callers see a
    // failed exchange as bytes that stayed as they were.
    return 0;
}

inline int32_t GetMemoryType(const XuTarget& t, uint8_t* out) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t reply[kMemoryTypeDataLength] = {};
    const platform::Status hr = unit->Get(XU_CTRL_MEMORY_TYPE, reply);
    if (hr == 0) *out = reply[2];
    return hr;
}

inline int32_t ReadBlock(const XuTarget& t, uint8_t* out, uint8_t count) {
    if (!xu_detail::BlockArgumentsValid(out, count)) return 1;
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t reply[kBlockDataLength] = {};
    // As with the ROM: a failed reply leaves the caller's bytes as they were
    // and still answers 0; the burn's compare finds them.
    if (unit->Get(XU_CTRL_BLOCK, reply) == 0) std::memcpy(out, reply, count);
    return 0;
}

inline int32_t WriteBlock(const XuTarget& t, const uint8_t* data, uint8_t count) {
    if (!xu_detail::BlockArgumentsValid(data, count)) return 1;
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    // A whole block goes out as it is: the zero-filled copy would hold the same
    // bytes. A SET only reads its data.
    if (count == kBlockDataLength)
        return unit->Set(XU_CTRL_BLOCK,
                         std::span<const uint8_t, kBlockDataLength>(data, kBlockDataLength));
    uint8_t d[kBlockDataLength] = {};
    std::memcpy(d, data, count);
    return unit->Set(XU_CTRL_BLOCK, d);
}

}  // namespace xu

}  // namespace quillon
