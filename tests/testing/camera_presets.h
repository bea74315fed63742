// Simulated cameras that several tests use: one that qualifies for the
// library's list, and the ones burn tests burn into, one per way a burn
// reaches the flash.
#pragma once

#include "tests/testing/scenario_builder.h"

namespace quillon_test {

// A camera that qualifies: extension unit, known chip (0x88 at 0x80F0), ROM code.
CameraBuilder& Qualifying(CameraBuilder& c);

// 8-byte transfers: chip 0x85 (a 256 KiB flash, as its class and its flash's
// identification say) with a ROM whose row has no block transfer.
void MemoryCamera(CameraBuilder& c);
// 64-byte transfers: chip 0x88 with a QMCT0 ROM.
void BlockCamera(CameraBuilder& c);
// Chip 0x16: 8-byte transfers and the boot bytes withheld as well.
void BootCamera(CameraBuilder& c);

}  // namespace quillon_test
