// Register bytes, 32-bit register values, memory ranges of any length and the
// block windows that stream a flash range in 64-byte pieces.
#include <algorithm>
#include <cstring>

#include "transport/xu_channel.h"

namespace quillon {

namespace {
constexpr uint16_t kWindowControl = 0x335;
constexpr uint16_t kWindowStart = 0x337;
constexpr uint16_t kWindowEnd = 0x33B;
}  // namespace

// Tries the read up to three times and stops at the first that answers 0; when all three fail,
// `*out` is left untouched.
bool XuChannel::ReadRegisterWithRetry(uint16_t reg, uint8_t* out) {
    uint8_t value = 0;
    int32_t result = 1;
    for (int attempt = 0; attempt < 3 && result != 0; ++attempt) result = ReadRegister(reg, &value);
    if (result != 0) return false;
    *out = value;
    return true;
}

// The bit is masked, not shifted: with bit 3 set the result is 8, not 1. A failed read answers 1
// and leaves `*out` as it was.
int32_t XuChannel::TestRegisterBit(uint16_t reg, uint8_t bit, uint8_t* out) {
    uint8_t value = 0;
    if (ReadRegister(reg, &value) != 0) return 1;
    *out = static_cast<uint8_t>(value & (1u << bit));
    return 0;
}

// Four consecutive registers form one value, with `reg` as the most significant byte. For example,
// bytes 12 34 56 78 at reg..reg+3 give 0x12345678. It stops at the first failed read without
// writing `*out`.
bool XuChannel::ReadRegister32(uint16_t reg, uint32_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t byte = 0;
        if (ReadRegister(static_cast<uint16_t>(reg + i), &byte) != 0) return false;
        value |= static_cast<uint32_t>(byte) << (24 - 8 * i);
    }
    *out = value;
    return true;
}

// Writes the bytes most significant first. A failure part way leaves the earlier registers already
// written.
bool XuChannel::WriteRegister32(uint16_t reg, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = static_cast<uint8_t>(value >> (24 - 8 * i));
        if (WriteRegister(static_cast<uint16_t>(reg + i), byte) != 0) return false;
    }
    return true;
}

// Reads in 8-byte steps, then one shorter read for the tail. For example, 20 bytes at A take reads
// at A and A+8, then 4 bytes at A+16. On a failed status, `out` keeps what was copied so far.
int32_t XuChannel::ReadMemoryRange(int32_t address, std::span<uint8_t> out) {
    uint8_t tempData[8];
    size_t position = 0;
    while (out.size() - position >= 8) {
        // A reply that never arrives still answers 0 from ReadMemory, so those bytes show up as
        // 0xFF.
        std::memset(tempData, 0xFF, sizeof tempData);
        if (int32_t r = ReadMemory(address, tempData, 8)) return r;
        std::memcpy(out.data() + position, tempData, 8);
        address += 8;
        position += 8;
    }
    const size_t rest = out.size() - position;
    if (rest > 0) {
        std::memset(tempData, 0xFF, sizeof tempData);
        if (int32_t r = ReadMemory(address, tempData, static_cast<uint8_t>(rest))) return r;
        std::memcpy(out.data() + position, tempData, rest);
    }
    return 0;
}

namespace {

// A window left open by an earlier stream is closed before a new one starts.
void ResetBlockWindow(XuChannel& dev) {
    uint32_t startAddrValue = 0;
    uint32_t endAddrValue = 0;
    (void)dev.ReadRegister32(kWindowStart, &startAddrValue);
    (void)dev.ReadRegister32(kWindowEnd, &endAddrValue);
    // Both reads ignore failure, so a read that fails leaves 0 and can make the values look equal.
    // In that case no reset is made.
    if (startAddrValue != endAddrValue) {
        (void)dev.WriteRegister32(kWindowStart, 0);
        (void)dev.WriteRegister32(kWindowEnd, 0);
        (void)dev.WriteRegister(kWindowControl, 0);
    }
}

// Sends one 12-byte record through WriteBlock, which zero-pads it to a full block. The record
// holds the start (little-endian), the direction flag, the piece size, the end (little-endian) and
// two fixed bytes.
int32_t BeginBlock(XuChannel& dev, bool read, uint32_t start, uint32_t length, uint8_t pieceSize) {
    ResetBlockWindow(dev);
    // For example, start 0xFFFFFF00 with length 0x200 gives end 0x100.
    const uint32_t end = start + length;  // wraps at 32 bits
    uint8_t theXUData[12] = {static_cast<uint8_t>(start),
                             static_cast<uint8_t>(start >> 8),
                             static_cast<uint8_t>(start >> 16),
                             static_cast<uint8_t>(start >> 24),
                             static_cast<uint8_t>(read ? 0x80 : 0x00),
                             pieceSize,
                             static_cast<uint8_t>(end),
                             static_cast<uint8_t>(end >> 8),
                             static_cast<uint8_t>(end >> 16),
                             static_cast<uint8_t>(end >> 24),
                             0x0B,
                             0x01};
    // Block calls ignore the address argument.
    return dev.WriteBlock(0, theXUData, sizeof theXUData);
}
}  // namespace

int32_t XuChannel::BeginBlockRead(uint32_t start, uint32_t length, uint8_t pieceSize) {
    return BeginBlock(*this, true, start, length, pieceSize);
}

int32_t XuChannel::BeginBlockWrite(uint32_t start, uint32_t length, uint8_t pieceSize) {
    return BeginBlock(*this, false, start, length, pieceSize);
}

}  // namespace quillon
