/*
 * Turns a chip's ROM identification into a layout rule, then turns that rule and the sector-table
 * bytes read from flash into the parameter table's start and end and the CRC area's address.
 * LayoutRuleFor takes the first ChipRomTable row whose code matches and whose version range covers
 * byte 5, and settles marker-dependent rules by byte 6. SectorTableLength tells the caller how
 * many bytes at 0x160 to read for LayoutFrom. LayoutFrom returns fixed addresses, decodes the
 * short or long table, or reports no firmware when the table's signature reads erased.
 */
#include "chip/firmware_layout.h"

#include <algorithm>

namespace quillon {

namespace {

constexpr size_t kShortSectorTable = 32;
constexpr size_t kLongSectorTable = 43;

constexpr uint8_t kMarkerFixed = 0x30;
constexpr uint8_t kMarkerLongTable = 0x46;

// For example, codeVersion 3 under kFromCodeVersion covers versions 3 and 5 but not 2; an enum
// value outside the switch gives false.
bool CoversVersion(const ChipRomEntry& row, uint8_t version) {
    switch (row.facts.layoutVersions) {
        case LayoutVersions::kCodeVersion:
            return version == row.codeVersion;
        case LayoutVersions::kFromCodeVersion:
            return version >= row.codeVersion;
        case LayoutVersions::kAny:
            return true;
    }
    return false;
}

// Settles the rules that depend on ROM byte 6.
FirmwareLayout ByMarker(FirmwareLayout layout, uint8_t marker) {
    switch (layout) {
        case FirmwareLayout::kLongSectorTableIfMarked:
            return marker == kMarkerLongTable ? FirmwareLayout::kLongSectorTable
                                              : FirmwareLayout::kFixed8000;
        case FirmwareLayout::kFixedC000OrLongByMarker:
            if (marker == kMarkerFixed) return FirmwareLayout::kFixedC000;
            if (marker == kMarkerLongTable) return FirmwareLayout::kLongSectorTable;
            return FirmwareLayout::kFixed8000;
        default:
            return layout;
    }
}

// The caller keeps at + 3 inside the span; the long table's last read, at 39, ends on byte 42, the
// last of its 43.
uint32_t BigEndian32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
}

// The short sector table counts in 256-byte units.
FlashLayout ShortTableLayout(std::span<const uint8_t> t) {
    // Example: t[8] = 0x12, t[9] = 0x08 and t[14] = 0x1A give start 0x1200, end 0x1200 + 0x800 =
    // 0x1A00, and CRC 0x1A00.
    const uint32_t start = t[8] * 256u;
    return FlashLayout{start, start + t[9] * 256u, t[14] * 256u};
}

FlashLayout LongTableLayout(std::span<const uint8_t> t) {
    // Start is bytes 15-18, the length at 19-22 is added to it, and the CRC address is bytes
    // 39-42.
    const uint32_t start = BigEndian32(t, 15);
    return FlashLayout{start, start + BigEndian32(t, 19), BigEndian32(t, 39)};
}

LayoutResult Fixed(uint32_t start, uint32_t end, uint32_t crc) {
    return LayoutResult{LayoutFound::kLayout, FlashLayout{start, end, crc}};
}

}  // namespace

FirmwareLayout LayoutRuleFor(std::span<const uint8_t> romIdentification) {
    if (romIdentification.size() < kRomIdentificationLength) return FirmwareLayout::kUnsupported;
    const uint8_t version = romIdentification[5];
    const uint8_t marker = romIdentification[6];
    for (const ChipRomEntry& row : ChipRomTable) {
        if (RomCodeIs(romIdentification.data(), row.romCode) && CoversVersion(row, version))
            return ByMarker(row.facts.layout, marker);
    }
    // A ROM that no row matches still gets the 0x8000 layout, not kUnsupported.
    return FirmwareLayout::kFixed8000;
}

size_t SectorTableLength(FirmwareLayout rule) {
    switch (rule) {
        case FirmwareLayout::kShortSectorTable:
            return kShortSectorTable;
        case FirmwareLayout::kLongSectorTable:
            return kLongSectorTable;
        default:
            return 0;
    }
}

LayoutResult LayoutFrom(FirmwareLayout rule, std::span<const uint8_t> sectorTable) {
    switch (rule) {
        case FirmwareLayout::kFixed8000:
            return Fixed(0x8000, 0x8800, 0);
        case FirmwareLayout::kFixedC000:
            return Fixed(0xC000, 0xCF00, 0xCF00);
        case FirmwareLayout::kFixed5800:
            return Fixed(0x5800, 0x6700, 0x6700);
        case FirmwareLayout::kShortSectorTable:
        case FirmwareLayout::kLongSectorTable:
            break;
        default:
            return LayoutResult{LayoutFound::kNone, {}};
    }
    const size_t length = SectorTableLength(rule);
    // Too few bytes gives kNone rather than reading past the span.
    if (sectorTable.size() < length) return LayoutResult{LayoutFound::kNone, {}};
    const std::span<const uint8_t> table = sectorTable.first(length);
    // Whatever the rest of a table without its signature holds may be half
    // written, so no layout is taken from it.
    if (ReadsErased(table.first(kSectorTableSignature)))
        return LayoutResult{LayoutFound::kNoFirmware, {}};
    const FlashLayout layout = rule == FirmwareLayout::kShortSectorTable ? ShortTableLayout(table)
                                                                         : LongTableLayout(table);
    return LayoutResult{LayoutFound::kLayout, layout};
}

bool ReadsErased(std::span<const uint8_t> bytes) {
    // An empty span counts as erased, since all_of holds for no elements.
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace quillon
