// Where a firmware in the flash keeps its parameter table and CRC area. The
// chip's ROM identification says whether the layout is fixed or described by
// the sector table that the firmware carries at 0x160; these functions only
// look at bytes, the caller reads them from the camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "chip/chip_tables.h"

namespace quillon {

inline constexpr int32_t kSectorTableAddress = 0x160;
// The burn writes the sector table's first four bytes last of all: while they
// read erased, the flash holds no complete firmware.
inline constexpr size_t kSectorTableSignature = 4;
inline constexpr size_t kRomIdentificationLength = 8;

struct FlashLayout {
    uint32_t start;  // `dwParaTableStartAddr`
    uint32_t end;    // `dwParaTableEndAddr`
    uint32_t crc;    // `dwCRCStartAddr`
};

// The layout rule that a ROM identification (code, version at byte 5, byte 6)
// selects: one of the fixed layouts, a sector-table form, or kUnsupported.
// Fewer than kRomIdentificationLength bytes: kUnsupported.
[[nodiscard]] FirmwareLayout LayoutRuleFor(std::span<const uint8_t> romIdentification);

// How many sector-table bytes a rule needs; 0 when it needs none.
[[nodiscard]] size_t SectorTableLength(FirmwareLayout rule);

enum class LayoutFound {
    kLayout,      // the layout is in `layout`
    kNoFirmware,  // the sector table's signature reads erased: no complete firmware
    kNone,        // the chip's layout cannot be told, or too few sector-table bytes
};

struct LayoutResult {
    LayoutFound found;
    FlashLayout layout;
};

// The layout of a rule from LayoutRuleFor, given the sector-table bytes read
// at 0x160 (at least SectorTableLength(rule) of them; ignored when it needs none).
[[nodiscard]] LayoutResult LayoutFrom(FirmwareLayout rule, std::span<const uint8_t> sectorTable);

// Whether every byte reads as erased flash (0xFF).
[[nodiscard]] bool ReadsErased(std::span<const uint8_t> bytes);

}  // namespace quillon
