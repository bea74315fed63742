/*
 * Presets that configure a CameraBuilder through chained calls: registers, architecture, command
 * registers, a ROM row, flash identification and size, and a short erase time shared through
 * kEraseMs. The three burn presets differ in the chip register, the ROM row and the flash
 * identification.
 */
#include "tests/testing/camera_presets.h"

namespace quillon_test {

namespace {

// A short erase: a test's burns spend little of the scenario's clock waiting.
constexpr uint32_t kEraseMs = 5;

}  // namespace

// Returns the builder so that a caller can chain more settings onto it; the burn presets return
// nothing.
CameraBuilder& Qualifying(CameraBuilder& c) {
    return c.Register(0x80F0, 0x88).Arch(1).Rom(0xAFF8, "QMCT0", 1, 0x46);
}

void MemoryCamera(CameraBuilder& c) {
    c.Register(0x101F, 0x00)
        .Register(0x80F0, 0x85)
        .Arch(1)
        .CommandRegisters()
        .Rom(0xAFF8, "QMCF0", 1, 0x46)
        .FlashId(0x9F, {0xC2, 0x20, 0x12})
        .FlashSize(0x40000)
        .EraseMs(kEraseMs);
}

void BlockCamera(CameraBuilder& c) {
    c.Register(0x101F, 0x00)
        .Register(0x80F0, 0x88)
        .Arch(1)
        .CommandRegisters()
        .Rom(0xAFF8, "QMCT0", 1, 0x46)
        .FlashId(0x9F, {0xC2, 0x20, 0x10})
        .EraseMs(kEraseMs);
}

void BootCamera(CameraBuilder& c) {
    // Unlike the other presets, this one sets no 0x80F0 register and passes no last argument to
    // Rom.
    c.Register(0x101F, 0x16)
        .Arch(0)
        .CommandRegisters()
        .Rom(0xDFF8, "QMBG0", 1)
        .FlashId(0x9F, {0xC2, 0x20, 0x10})
        .EraseMs(kEraseMs);
}

}  // namespace quillon_test
