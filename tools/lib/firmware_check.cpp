/*
 * Lists the places in an image where a camera may read a 4-byte firmware identifier, and compares
 * them with the identifier an entry names. The parameter-table start comes from a long sector
 * table (a big-endian word at 0x16F) and from a short one (a byte at 0x168 times 256), then the
 * three fixed tables are added. AddPlace reads the 4 bytes 6 past each start and drops duplicates.
 * An image passes when any place holds the identifier.
 */
#include "tools/lib/firmware_check.h"

#include <algorithm>
#include <cstdio>

#include "tools/lib/cli.h"

namespace quillon::tools {
namespace {

constexpr uint32_t kSectorTable = 0x160;
constexpr uint32_t kLongTableSize = 43;
constexpr uint32_t kShortTableSize = 32;
constexpr uint32_t kIdOffset = 6;
constexpr uint32_t kFixedTables[] = {0x5800, 0x8000, 0xC000};
constexpr std::array<uint8_t, 4> kErased{0xFF, 0xFF, 0xFF, 0xFF};

bool Reaches(std::span<const uint8_t> image, uint64_t address, uint64_t length) {
    // Operands are 64-bit and addresses stay near 32 bits, so the sum cannot wrap.
    return address + length <= image.size();
}

void AddPlace(std::span<const uint8_t> image, uint64_t tableStart,
              std::vector<IdentifierPlace>& out) {
    const uint64_t at = tableStart + kIdOffset;
    if (!Reaches(image, at, 4)) return;
    IdentifierPlace place{static_cast<uint32_t>(at), {}};
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), 4, place.id.begin());
    // A place found twice keeps its first entry. For example, a short-table byte of 0x58 gives
    // 0x5806, the same place as the fixed table at 0x5800.
    if (std::none_of(out.begin(), out.end(),
                     [&](const IdentifierPlace& p) { return p.address == place.address; }))
        out.push_back(place);
}

// The burn writes these bytes last; a table whose first bytes are erased is
// no table a camera takes a layout from.
bool HasSectorTable(std::span<const uint8_t> image, uint32_t size) {
    if (!Reaches(image, kSectorTable, size)) return false;
    const auto first = image.subspan(kSectorTable, 4);
    return !std::equal(first.begin(), first.end(), kErased.begin());
}

uint32_t BigEndian32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

}  // namespace

std::vector<IdentifierPlace> IdentifierPlaces(std::span<const uint8_t> image) {
    std::vector<IdentifierPlace> places;
    if (HasSectorTable(image, kLongTableSize))
        AddPlace(image, BigEndian32(image, kSectorTable + 15), places);
    if (HasSectorTable(image, kShortTableSize))
        AddPlace(image, uint64_t{image[kSectorTable + 8]} * 256, places);
    for (uint32_t table : kFixedTables) AddPlace(image, table, places);
    return places;
}

std::optional<std::string> FirmwareMismatch(std::span<const uint8_t> image,
                                            const std::array<uint8_t, 4>& id) {
    // Checked before any place is read, so this identifier is refused even when the image holds
    // it.
    if (id == kErased)
        return "identifier ffffffff is what an erased flash reads: cameras would take the "
               "firmware for none";
    const std::vector<IdentifierPlace> places = IdentifierPlaces(image);
    // Even the first fixed place needs 0x580A bytes, so a shorter image without a sector table
    // lands here.
    if (places.empty())
        return "the image (" + std::to_string(image.size()) +
               " bytes) carries no firmware layout: no sector table at 0x160 and too short "
               "for a parameter table at 0x5800";
    std::string found;
    for (const IdentifierPlace& p : places) {
        if (p.id == id) return std::nullopt;
        found += (found.empty() ? "" : ", ") + Hex(p.address) + ": " + FormatFirmwareId(p.id);
    }
    return "the image does not hold identifier " + FormatFirmwareId(id) +
           " where a camera reads it (" + found + ")";
}

}  // namespace quillon::tools
