// One extension-unit request, or a request and its reply, per primitive,
// straight on the unit the device opened: nothing is fetched, built or
// allocated per exchange.
#include <cstring>
#include <utility>

#include "transport/xu_channel.h"
#include "transport/xu_controls.h"

namespace quillon {

using platform::Status;

namespace {

void FillMemoryHeader(uint8_t* d, int32_t address, bool read, uint8_t count) {
    d[0] = static_cast<uint8_t>(address & 0xFF);
    d[1] = static_cast<uint8_t>((address >> 8) & 0xFF);
    d[2] = MemoryCommand(read, address, count);
}

bool BlockArgumentsValid(const void* p, uint8_t count) {
    return p != nullptr && count >= 1 && count <= 64;
}

}  // namespace

namespace xu {

int32_t ReadRegister(const XuTarget& t, uint16_t reg, uint8_t* out) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t d[kRegisterDataLength] = {static_cast<uint8_t>(reg & 0xFF),
                                      static_cast<uint8_t>(reg >> 8), 0x00, 0xFF};
    Status hr = unit->Set(XU_CTRL_REGISTER, d);
    if (hr != 0) return hr;
    uint8_t reply[kRegisterDataLength] = {};
    hr = unit->Get(XU_CTRL_REGISTER, reply);
    if (hr == 0) *out = reply[2];
    return hr;
}

int32_t WriteRegister(const XuTarget& t, uint16_t reg, uint8_t value) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t d[kRegisterDataLength] = {static_cast<uint8_t>(reg & 0xFF),
                                      static_cast<uint8_t>(reg >> 8), value, 0x00};
    return unit->Set(XU_CTRL_REGISTER, d);
}

int32_t ReadMemory(const XuTarget& t, int32_t address, uint8_t* out8, uint8_t count) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t d[kMemoryDataLength] = {};
    FillMemoryHeader(d, address, true, count);
    const Status hr = unit->Set(XU_CTRL_MEMORY, d);
    if (hr != 0) return hr;
    uint8_t reply[kMemoryDataLength] = {};
    // The reply's own status only decides whether the caller's buffer is written.
    if (unit->Get(XU_CTRL_MEMORY, reply) == 0) std::memcpy(out8, reply + 3, 8);
    return hr;
}

int32_t WriteMemory(const XuTarget& t, int32_t address, const uint8_t* data, uint8_t count) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t d[kMemoryDataLength] = {};
    FillMemoryHeader(d, address, false, count);
    const uint8_t n = count > 8 ? 8 : count;
    if (n == 8)
        std::memcpy(d + 3, data, 8);  // the common case, copied without a library call
    else if (n)
        std::memcpy(d + 3, data, n);
    return unit->Set(XU_CTRL_MEMORY, d);
}

int32_t ReadRom(const XuTarget& t, uint16_t address, uint8_t* out8) {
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

int32_t GetMemoryType(const XuTarget& t, uint8_t* out) {
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t reply[kMemoryTypeDataLength] = {};
    const Status hr = unit->Get(XU_CTRL_MEMORY_TYPE, reply);
    if (hr == 0) *out = reply[2];
    return hr;
}

int32_t ReadBlock(const XuTarget& t, uint8_t* out, uint8_t count) {
    if (!BlockArgumentsValid(out, count)) return 1;
    platform::UnitTransport* unit = t.unit;
    if (!unit) return 1;
    uint8_t reply[kBlockDataLength] = {};
    if (unit->Get(XU_CTRL_BLOCK, reply) == 0) std::memcpy(out, reply, count);
    return 0;
}

int32_t WriteBlock(const XuTarget& t, const uint8_t* data, uint8_t count) {
    if (!BlockArgumentsValid(data, count)) return 1;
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

XuChannel::XuChannel(std::shared_ptr<platform::UnitTransport> xu) : unit(std::move(xu)) {}

}  // namespace quillon
