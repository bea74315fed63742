// The facts that tell the controller chips apart, as tables: one row per chip
// ID (`ChipIdTable`), one row per ROM code and version range that a chip's
// ROM may hold (`ChipRomTable`, whose row index is a device's `chipIndex`),
// and one register profile per architecture. The code that acts on a chip asks
// these tables for the chip's row and reads a named column; it knows no chip
// by number. docs/architecture.md says how to add a chip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "chip/register_profile.h"

namespace quillon {

struct RegisterWrite {
    uint16_t reg;
    uint8_t value;
};

// ------------------------------------------------------------ by chip ID ---

// Flash addresses at which a chip's firmware keeps its version fields.
struct VersionAddresses {
    int32_t customer;
    int32_t cusVer;
    int32_t dayVer;
    int32_t codeVer;
};

// Some chips moved their version fields between ROM versions.
inline constexpr int kAnyRomVersion = -1;
struct VersionFieldsChoice {
    int romVersion;  // the ROM version (byte 5 of the ROM identification) or kAnyRomVersion
    VersionAddresses at;
};

inline constexpr int32_t kNoWpRequest = -1;

struct ChipIdEntry {
    uint8_t chipId;
    int8_t chipClass;     // the flash size: 0x8000 << class
    int8_t asicArchType;  // which of `RegisterProfiles` drives the chip
    // Written in this order before anything else of a burn; results not examined.
    std::span<const RegisterWrite> burnSetup;
    // The byte of the installed firmware with which it may ask for the
    // alternative flash commands (bits 3-2 = 2), or kNoWpRequest.
    int32_t wpRequestAddress;
    // The chip also recognises a firmware by its first two bytes and by the
    // CRC area at 0x6700: the burn withholds those with the sector table.
    bool withholdsBootBytes;
    // Where the version fields are: the first choice that fits the ROM
    // version. No choice fits: the chip has no version text.
    std::span<const VersionFieldsChoice> versionFields;
};

// Known chip IDs; a chip ID not listed is not served.
extern const std::span<const ChipIdEntry> ChipIdTable;
// Finds a chip ID's row; null when unknown.
[[nodiscard]] const ChipIdEntry* ClassifyChipId(uint8_t chipId);
// Where the chip's firmware keeps its version fields, for that ROM version.
[[nodiscard]] std::optional<VersionAddresses> VersionFieldsOf(const ChipIdEntry& chip,
                                                              uint8_t romVersion);

// One register profile per architecture (index = asicArchType).
inline constexpr int kArchTypes = 2;
extern const std::array<RegisterProfile, kArchTypes> RegisterProfiles;

// ----------------------------------------------------------- by ROM code ---

// ROM addresses searched for a ROM code, in search order.
extern const std::array<uint16_t, 6> RomCodeAddresses;

// How the burn switches the chip to 64-byte block transfers; kNone: the chip
// moves flash data in 8-byte pieces.
enum class BlockTransfer : uint8_t {
    kNone,
    kGateAt1090,       // clear bit 2 of 0x100D, then 0x1090 <- 0x01
    kArch1Window04,    // 0x8045 <- 0x04, 0x8E10 <- 0x04
    kArch1Window0A01,  // 0x8045 <- 0x0A, 0x8E10 <- 0x01
};

// A flag bit in a register; reg 0: there is none.
struct RegisterFlag {
    uint16_t reg;
    uint8_t mask;
};

// Where the firmware describes its own layout.
enum class FirmwareLayout : uint8_t {
    kFixed8000,                // parameter table 0x8000-0x8800, no CRC area
    kFixedC000,                // 0xC000-0xCF00, CRC area at 0xCF00
    kFixed5800,                // 0x5800-0x6700, CRC area at 0x6700
    kShortSectorTable,         // the 32-byte sector table at 0x160
    kLongSectorTable,          // the 43-byte sector table at 0x160
    kLongSectorTableIfMarked,  // the long table when ROM byte 6 is 0x46, else kFixed8000
    kFixedC000OrLongByMarker,  // ROM byte 6: 0x30 kFixedC000, 0x46 the long table, else kFixed8000
    kUnsupported,              // no layout can be told: the query fails
};

// Which ROM versions of the row's code the layout column speaks for; the
// other versions have the kFixed8000 layout.
enum class LayoutVersions : uint8_t {
    kCodeVersion,      // `codeVersion` only
    kFromCodeVersion,  // `codeVersion` and later
    kAny,
};

// Chips that share one ROM code and are told apart by registers and pin straps.
enum class VariantCheck : uint8_t {
    kNone,
    kVariantBits,   // bits 4-6 of 0x1185 can be set: variant '1'
    kChipIdPin5,    // chip ID `sharedRom.chipId`: the other chip (same row); else pin 5
    kSharedPins34,  // chip ID `sharedRom.chipId`: the other chip's row; then pins 3 and 4
    kSharedPin3,    // chip ID `sharedRom.chipId`: the other chip's row; then pin 3
};

// The other chip that answers with this row's ROM code.
struct SharedRom {
    const char* code;  // its ROM code; null: none
    uint8_t chipId;    // what its chip-ID register reads during the check
};

// The columns of a ROM-code row beyond the fixed row layout. A row names only
// those that differ from these defaults.
struct RomRowFacts {
    BlockTransfer blockTransfer = BlockTransfer::kNone;
    // The burn refuses the camera while this flag is set; when it is clear,
    // `secondStreamFlag` is read instead.
    RegisterFlag streamFlag{};
    RegisterFlag secondStreamFlag{};
    FirmwareLayout layout = FirmwareLayout::kFixed8000;
    LayoutVersions layoutVersions = LayoutVersions::kCodeVersion;
    VariantCheck variantCheck = VariantCheck::kNone;
    SharedRom sharedRom{};
    // The installed firmware's request for the alternative flash commands is not followed.
    bool ignoresWpRequest = false;
    // After an upgrade REG_FINISH is left alone, and the finishing step reports 1.
    bool keepsFinishRegister = false;
    // The version text leaves out the code version's fifth character.
    bool shortVersionText = false;
};

// One row of the ROM-code table. The first part has the fixed layout of the
// chip makers' own row; the bytes named `unused*` are part of it but nothing
// reads them.
struct ChipRomEntry {
    uint16_t romAddress;  // where this code is stored in the chip's ROM
    char romCode[5];      // five characters, no terminator
    uint8_t codeVersion;
    uint8_t unused1[2];
    uint16_t flashTypeRegister;  // where the running firmware keeps the flash type
    uint8_t unused2[8];
    uint8_t orLater;  // 1: any version from codeVersion up matches; 0: codeVersion only
    uint8_t unused3;
    uint8_t hasFlashCmdRegs;  // the flash command registers 0x5F3-0x5FB are set up
    uint8_t unused4;
    uint8_t hasMemoryType;  // the chip answers the memory-type control
    uint8_t unused5[3];
    RomRowFacts facts;
};

// Row index = `chipIndex`. The first row that matches wins; rows are found by
// their code, so their order matters only among rows of one address.
extern const std::span<const ChipRomEntry> ChipRomTable;

// The row of a `chipIndex` that a ROM identification set.
[[nodiscard]] const ChipRomEntry& RomRowAt(int32_t chipIndex);

// A ROM row never searched for: its code's facts are known, its ROM address is not.
inline constexpr uint16_t kRomAddressUnknown = 0;

// Whether the first four characters of an 8-byte ROM-code buffer are those of `code`.
[[nodiscard]] bool RomCodeIs(const uint8_t* romCode, const char* code);

// The first row whose code has the buffer's first four characters, whatever
// its address and version: the row that holds the facts of that ROM code.
// Null when no row has that code.
[[nodiscard]] const ChipRomEntry* RomRowNamed(std::span<const uint8_t> romCode);
// The index of the first row with `code`'s first four characters; -1 when none.
[[nodiscard]] int32_t RomRowIndexNamed(const char* code);

// DeviceInfo size by chip class (0x8000 << class), 0 for anything else.
[[nodiscard]] uint32_t ClassSize(int32_t chipClass);

}  // namespace quillon
