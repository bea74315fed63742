// What a firmware in the flash says about itself: where its parameter table
// and CRC area lie, and its version fields, put together as a version text.
// The reads happen here; firmware_layout and version_text make sense of the bytes.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "chip/chip_controller.h"
#include "chip/chip_tables.h"
#include "chip/firmware_layout.h"
#include "chip/version_text.h"

namespace quillon {

namespace {

constexpr int32_t kFirmwareIdOffset = 6;
constexpr uint8_t kErasedId = 0xFF;

// The layout the ROM identification `rom` selects: fixed for some ROMs, read
// from the firmware's sector table for others. kNone also when that read fails.
LayoutResult FindLayout(XuChannel& channel, std::span<const uint8_t> rom) {
    const FirmwareLayout rule = LayoutRuleFor(rom);
    std::array<uint8_t, 64> table;
    table.fill(0xFF);
    const std::span<uint8_t> bytes(table.data(), SectorTableLength(rule));
    if (!bytes.empty() && channel.ReadMemoryRange(kSectorTableAddress, bytes) != 0)
        return LayoutResult{LayoutFound::kNone, {}};
    return LayoutFrom(rule, bytes);
}

using Field = std::array<uint8_t, kVersionFieldLength>;

struct VersionFields {
    std::array<uint8_t, kCodeVersionLength> codeVer{};
    Field customer{};
    Field cusVer{};
    Field dayVer{};
};

// A field whose read fails stays zero: each starts cleared, and the read
// results do not decide anything.
void ReadVersionFields(XuChannel& channel, const VersionAddresses& at, VersionFields& fields) {
    (void)channel.ReadMemoryRange(at.customer, fields.customer);
    (void)channel.ReadMemoryRange(at.cusVer, fields.cusVer);
    (void)channel.ReadMemoryRange(at.dayVer, fields.dayVer);
    (void)channel.ReadMemoryRange(at.codeVer, fields.codeVer);
}

VersionTextForm FormOf(uint8_t rawForm, std::span<const uint8_t> rom) {
    if (rawForm != 0) return VersionTextForm::kRaw;
    const ChipRomEntry* row = RomRowNamed(rom);
    return row != nullptr && row->facts.shortVersionText ? VersionTextForm::kFormattedShort
                                                         : VersionTextForm::kFormatted;
}

}  // namespace

int32_t ChipController::GetFlashLayout(uint32_t* start, uint32_t* end, uint32_t* crc) {
    if (start == nullptr || end == nullptr || crc == nullptr) return 1;
    uint8_t rom[10] = {};
    if (ReadRomVersion(rom) != 0) return 1;
    const LayoutResult found = FindLayout(channel, rom);
    if (found.found != LayoutFound::kLayout) return 1;
    *start = found.layout.start;
    *end = found.layout.end;
    *crc = found.layout.crc;
    return 0;
}

int32_t ChipController::ReadFirmwareId(std::span<uint8_t, 4> id) {
    uint8_t rom[10] = {};
    if (ReadRomVersion(rom) != 0) return 1;
    const LayoutResult found = FindLayout(channel, rom);
    switch (found.found) {
        case LayoutFound::kNone:
            return 1;
        case LayoutFound::kNoFirmware:
            // As an erased flash reads at the identifier: a camera left blank
            // by an interrupted burn looks the same whatever its layout.
            std::fill(id.begin(), id.end(), kErasedId);
            return 0;
        case LayoutFound::kLayout:
            break;
    }
    uint8_t pbyStringBuf[4] = {};
    const auto at = static_cast<int32_t>(found.layout.start + kFirmwareIdOffset);
    if (channel.ReadMemoryRange(at, pbyStringBuf) != 0) return 1;
    std::copy(std::begin(pbyStringBuf), std::end(pbyStringBuf), id.begin());
    // A fixed layout is found without the firmware's help. A burn cut off
    // between the pieces that hold the identifier leaves part of it erased,
    // and the sector table's first bytes too: that is no firmware either.
    if (std::find(id.begin(), id.end(), kErasedId) == id.end()) return 0;
    std::array<uint8_t, kSectorTableSignature> signature;
    signature.fill(0xFF);
    if (channel.ReadMemoryRange(kSectorTableAddress, signature) != 0) return 1;
    if (ReadsErased(signature)) std::fill(id.begin(), id.end(), kErasedId);
    return 0;
}

int32_t ChipController::ReadFirmwareVersion(char* buffer, int32_t size, uint8_t rawForm) {
    // The whole 56-byte text goes to the caller or nothing does: a shorter
    // buffer would get a text cut off without its terminator.
    if (buffer == nullptr || size < static_cast<int32_t>(kVersionTextSize)) return 1;

    // Without a ROM identification the text is still built: as for version 0
    // of a ROM whose text is not shortened.
    uint8_t RomValue[10] = {};
    if (ReadRomVersion(RomValue) != 0) std::memset(RomValue, 0, sizeof RomValue);

    uint8_t chipID = 0;
    int32_t asicArchType = 0;
    if (ReadChipId(&chipID, &asicArchType) == -1) return 1;
    const ChipIdEntry* chip = ClassifyChipId(chipID);
    if (chip == nullptr) return 1;
    const std::optional<VersionAddresses> at = VersionFieldsOf(*chip, RomValue[5]);
    if (!at) return 1;

    VersionFields fields;
    ReadVersionFields(channel, *at, fields);
    std::array<uint8_t, kVersionTextSize> FlashCodeVer{};
    BuildVersionText({fields.codeVer, fields.customer, fields.cusVer, fields.dayVer},
                     FormOf(rawForm, RomValue), FlashCodeVer);

    std::array<uint8_t, kVersionTextSize> Temp = FlashCodeVer;
    std::memcpy(buffer, Temp.data(), Temp.size());
    return 0;
}

}  // namespace quillon
