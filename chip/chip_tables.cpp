/*
 * Holds the constant tables used to identify a chip. The chip-ID rows give each chip's class,
 * architecture, burn setup writes and the flash addresses of its version fields. The register
 * profiles map each register slot to an address for each of the two architectures. The ROM-code
 * rows give each chip's flash layout, streaming flags and variant check. Every lookup scans its
 * table in order and returns the first match, so row order decides ties. Compile-time checks keep
 * the profile rows in slot order and make each variant check name a ROM code the table has.
 */
#include "chip/chip_tables.h"

#include <cstring>
#include <string_view>

namespace quillon {

namespace {

// ------------------------------------------------------------ by chip ID ---

// clang-format off
constexpr RegisterWrite kSetupChip85[] = {{0x05FF, 0x5A}, {0x0A00, 0x01}, {0x0A0A, 0x01}};
// Shared by chip IDs 0x86 and 0x89 below; 0x85 uses the longer list, which writes 0x05FF first.
constexpr RegisterWrite kSetupChip86[] = {{0x0A00, 0x01}, {0x0A0A, 0x01}};

//                                           customer cusVer  dayVer  codeVer
constexpr VersionAddresses kAt3E00          {0x3E00,  0x3E0A, 0x3E14, 0x01F3};
// Each set holds the flash addresses from which ReadFirmwareVersion reads the customer, customer
// version, day version and code version fields.
constexpr VersionAddresses kAt0FD0          {0x0FD0,  0x0FDA, 0x0FE4, 0x0153};
// Same customer address as kAt0FD0, but the code version sits at 0x0FDA, right after the customer
// field, and the two version fields move 8 bytes on, to 0x0FE2 and 0x0FEC.
constexpr VersionAddresses kAt0FD0CodeAfter {0x0FD0,  0x0FE2, 0x0FEC, 0x0FDA};
constexpr VersionAddresses kAt5E00          {0x5E00,  0x5E0A, 0x5E14, 0x01F3};
constexpr VersionAddresses kAt3E05          {0x3E05,  0x3E0F, 0x3E19, 0x3E00};
constexpr VersionAddresses kAt2000          {0x2000,  0x2012, 0x201C, 0x200A};
constexpr VersionAddresses kAt3FD0          {0x3FD0,  0x3FDA, 0x3FE4, 0x0153};
// Differs from kAt2000 only in the day version, which is one byte later, at 0x201D.
constexpr VersionAddresses kAt2000Day1D     {0x2000,  0x2012, 0x201D, 0x200A};

// A choice applies when its ROM version is kAnyRomVersion or equals byte 5 of the ROM
// identification; VersionFieldsOf takes the first choice that applies.
constexpr VersionFieldsChoice kFieldsAt3E00[] = {{kAnyRomVersion, kAt3E00}};
constexpr VersionFieldsChoice kFieldsAt0FD0[] = {{kAnyRomVersion, kAt0FD0}};
constexpr VersionFieldsChoice kFieldsAt5E00[] = {{kAnyRomVersion, kAt5E00}};
// Chip 0x32 picks its addresses by ROM version: 1 reads kAt0FD0 and 2 reads kAt0FD0CodeAfter. Any
// other version gets no addresses, so its version text is not built.
constexpr VersionFieldsChoice kFieldsOfChip32[] = {{1, kAt0FD0}, {2, kAt0FD0CodeAfter}};
constexpr VersionFieldsChoice kFieldsAt3E05[] = {{kAnyRomVersion, kAt3E05}};
// Only ROM version 1 is listed here and in the next set, so chips 0x75 and 0x76 with any other ROM
// version have no version fields.
constexpr VersionFieldsChoice kFieldsAt2000Rom1[] = {{1, kAt2000}};
constexpr VersionFieldsChoice kFieldsAt3FD0Rom1[] = {{1, kAt3FD0}};
constexpr VersionFieldsChoice kFieldsAt2000[] = {{kAnyRomVersion, kAt2000}};
constexpr VersionFieldsChoice kFieldsAt2000Day1D[] = {{kAnyRomVersion, kAt2000Day1D}};

// ClassifyChipId returns the first row holding the ID that was read. An ID missing here makes
// ReadChipId try the next architecture's register. The arch column picks the RegisterProfile, and
// the class column is what ReadChipId returns. An empty versionFields column (0x22, 0x23, 0x33,
// 0x87, 0x67) makes ReadFirmwareVersion return 1.
constexpr ChipIdEntry kChipIds[] = {
    // chip ID  class arch  burnSetup     wpRequestAddress  withholdsBootBytes  versionFields
    {0x15,      1,    0,    {},           kNoWpRequest,     false,              kFieldsAt3E00},
    {0x16,      1,    0,    {},           0x5834,           true,               kFieldsAt0FD0},
    {0x22,      1,    0,    {},           kNoWpRequest,     false,              {}},
    {0x23,      1,    0,    {},           kNoWpRequest,     false,              {}},
    {0x25,      1,    0,    {},           kNoWpRequest,     false,              kFieldsAt5E00},
    {0x32,      1,    0,    {},           kNoWpRequest,     false,              kFieldsOfChip32},
    {0x33,      1,    0,    {},           0x000F,           false,              {}},
    {0x56,      1,    0,    {},           kNoWpRequest,     false,              kFieldsAt3E00},
    {0x70,      1,    0,    {},           kNoWpRequest,     false,              kFieldsAt3E05},
    {0x71,      1,    0,    {},           kNoWpRequest,     false,              kFieldsAt3E05},
    {0x75,      1,    0,    {},           kNoWpRequest,     false,              kFieldsAt2000Rom1},
    {0x87,      1,    0,    {},           kNoWpRequest,     false,              {}},
    {0x67,      0,    0,    {},           kNoWpRequest,     false,              {}},
    {0x76,      2,    0,    {},           kNoWpRequest,     false,              kFieldsAt3FD0Rom1},
    {0x83,      2,    0,    {},           kNoWpRequest,     false,              kFieldsAt2000},
    {0x92,      2,    0,    {},           kNoWpRequest,     false,              kFieldsAt2000},
    {0x85,      3,    1,    kSetupChip85, kNoWpRequest,     false,              kFieldsAt2000},
    {0x86,      2,    1,    kSetupChip86, kNoWpRequest,     false,              kFieldsAt2000},
    {0x88,      2,    1,    {},           kNoWpRequest,     false,              kFieldsAt2000Day1D},
    {0x89,      2,    1,    kSetupChip86, kNoWpRequest,     false,              kFieldsAt2000Day1D},
    {0x90,      2,    1,    {},           kNoWpRequest,     false,              kFieldsAt2000Day1D},
};
// clang-format on

// -------------------------------------------------------------- profiles ---

struct ProfileSlot {
    // Read only by the compile-time check that row i describes slot i; ProfileOf indexes the rows
    // by position.
    int slot;
    // The slot's register address for each asicArchType, indexed by the architecture number.
    uint16_t arch[kArchTypes];
};

// clang-format off
constexpr ProfileSlot kProfileSlots[kRegisterSlots] = {
    // slot            asicArchType 0  asicArchType 1
    {REG_CHIP_ID,     {0x101F,         0x80F0}},
    {REG_FINISH,      {0x1073,         0x8C00}},
    {REG_PIN_IN,      {0x1005,         0x8200}},
    {REG_PIN_OUT,     {0x1006,         0x8201}},
    {REG_PIN_OE,      {0x1007,         0x8202}},
    {REG_SF_STATUS,   {0x1084,         0x8E04}},
    {REG_SF_MODE,     {0x1080,         0x8E00}},
    {REG_SF_CS,       {0x1091,         0x8E11}},
    {REG_SF_TX,       {0x1082,         0x8E02}},
    {REG_SF_RX,       {0x1083,         0x8E03}},
    {REG_SF_CTRL,     {0x1081,         0x8E01}},
    {11,              {0x1088,         0x8E08}},
    {12,              {0x1089,         0x8E09}},
    {13,              {0x10D0,         0x8600}},
    {14,              {0x10D9,         0x8609}},
    {15,              {0x10D7,         0x8607}},
    {16,              {0x10D8,         0x8608}},
    {17,              {0x10D1,         0x8601}},
    {18,              {0x10D2,         0x8602}},
    {19,              {0x1002,         0x8045}},
};
// clang-format on

constexpr bool SlotsInOrder() {
    for (int i = 0; i < kRegisterSlots; ++i) {
        if (kProfileSlots[i].slot != i) return false;
    }
    return true;
}
// ProfileOf copies row i into reg[i], so a row out of order would put an address in the wrong
// slot; this check stops that at compile time.
static_assert(SlotsInOrder(), "one row per slot, in slot order");

constexpr RegisterProfile ProfileOf(int archType) {
    RegisterProfile profile{};
    // For example, ProfileOf(0).reg[REG_CHIP_ID] is 0x101F and ProfileOf(1).reg[REG_CHIP_ID] is
    // 0x80F0.
    for (int i = 0; i < kRegisterSlots; ++i) profile.reg[i] = kProfileSlots[i].arch[archType];
    return profile;
}

// ----------------------------------------------------------- by ROM code ---

// Builds a row from the fixed columns that mean something (the unused bytes
// stay 0) and the row's other facts.
constexpr ChipRomEntry Row(uint16_t romAddress, const char (&romCode)[6], uint8_t codeVersion,
                           uint8_t orLater, uint16_t flashTypeRegister, uint8_t hasFlashCmdRegs,
                           uint8_t hasMemoryType, RomRowFacts facts = {}) {
    // Zero-initialised first, so any byte of the entry not set below, such as romCode past its
    // fifth character, stays 0.
    ChipRomEntry row{};
    row.romAddress = romAddress;
    // Copies the five characters without the literal's terminator. Byte 4 is the variant character
    // that a variant check may overwrite; matching by name compares only bytes 0-3.
    for (int i = 0; i < 5; ++i) row.romCode[i] = romCode[i];
    // A ROM buffer matches when its byte 5 equals codeVersion, or, with orLater set, is at least
    // codeVersion. At 0x9FF8, a QMBS0 of version 1 hits the first QMBS0 row, and version 2 or 3
    // hits the second.
    row.codeVersion = codeVersion;
    row.orLater = orLater;
    row.flashTypeRegister = flashTypeRegister;
    row.hasFlashCmdRegs = hasFlashCmdRegs;
    row.hasMemoryType = hasMemoryType;
    row.facts = facts;
    return row;
}

using enum BlockTransfer;
using enum FirmwareLayout;
using enum LayoutVersions;

// Streaming flags: bit 0 of one register; some chips keep a second one.
constexpr RegisterFlag kFlag1101{0x1101, 0x01};
constexpr RegisterFlag kFlag4891{0x4891, 0x01};
constexpr RegisterFlag kFlag4A91{0x4A91, 0x01};
constexpr RegisterFlag kFlagA302{0xA302, 0x01};
constexpr RegisterFlag kFlagA312{0xA312, 0x01};
// Reported as it is (0 or 0x10); only a state of 1 stops a burn.
constexpr RegisterFlag kFlag1101Bit4{0x1101, 0x10};

// clang-format off
constexpr ChipRomEntry kRomRows[] = {
    //  romAddress romCode codeVersion orLater flashTypeRegister hasFlashCmdRegs hasMemoryType,
    //  then the RomRowFacts that differ from their defaults
    Row(0x9FF8, "QMBH0", 1, 1, 0x03C5, 0, 0, {.keepsFinishRegister = true, .shortVersionText = true}),
    Row(0x9FF8, "QMBJ0", 3, 1, 0x031D, 0, 0, {.keepsFinishRegister = true}),
    Row(0x9FF8, "QMBS0", 1, 0, 0x0530, 0, 0),
    Row(0x9FF8, "QMBS0", 2, 1, 0x05F0, 0, 0),
    Row(0xD2B2, "QMBK0", 1, 0, 0x0530, 0, 0),
    Row(0xDFF8, "QMBK0", 2, 0, 0x05E0, 0, 0),
    Row(0xDFF8, "QMBK0", 3, 1, 0x05F0, 0, 0),
    Row(0xDFF8, "QMBM0", 1, 0, 0x05F0, 0, 0),
    Row(0xDFF8, "QMBG0", 1, 1, 0x05F0, 1, 0, {.layout = kFixed5800, .layoutVersions = kAny}),
    Row(0xBFF8, "QMBF0", 1, 1, 0x05F0, 0, 0),
    Row(0xBFF8, "QMBP0", 1, 0, 0x0690, 0, 0),
    Row(0xBFF8, "QMBP0", 2, 1, 0x05F0, 0, 0),
    Row(0xBFF8, "QMBT0", 1, 1, 0x05F0, 1, 0),
    Row(0xBFF8, "QMBM0", 2, 1, 0x05F0, 1, 0, {.layout = kUnsupported, .layoutVersions = kFromCodeVersion}),
    Row(0xBFF8, "QMBW0", 1, 1, 0x05F0, 1, 0),
    Row(0xBFF8, "QMCG0", 1, 1, 0x05F0, 1, 0, {.blockTransfer = kGateAt1090, .streamFlag = kFlag4A91,
                                              .layout = kFixedC000, .variantCheck = VariantCheck::kVariantBits}),
    Row(0xBFF8, "QMCF0", 1, 1, 0x05F0, 1, 0, {.streamFlag = kFlag1101, .layout = kFixedC000OrLongByMarker}),
    Row(0xBFF8, "QMCN0", 1, 1, 0x05F0, 1, 1, {.streamFlag = kFlagA302, .layout = kLongSectorTableIfMarked}),
    Row(0xBFF8, "QMCS0", 1, 1, 0x05F0, 1, 1, {.blockTransfer = kArch1Window04, .streamFlag = kFlagA302,
                                              .secondStreamFlag = kFlagA312, .layout = kShortSectorTable,
                                              .variantCheck = VariantCheck::kChipIdPin5, .sharedRom = {"QMCT0", 0x89}}),
    Row(0xBFF8, "QMBZ0", 1, 1, 0x05F0, 1, 1, {.streamFlag = kFlag1101, .layout = kShortSectorTable}),
    Row(0xBFF8, "QMCB0", 1, 1, 0x05F0, 1, 1, {.layout = kShortSectorTable, .variantCheck = VariantCheck::kSharedPins34,
                                              .sharedRom = {"QMBZ0", 0x70}}),
    Row(0xBFF8, "QMCH0", 1, 1, 0x05F0, 1, 1, {.streamFlag = kFlag1101, .layout = kShortSectorTable}),
    Row(0xBFF8, "QMCJ0", 1, 1, 0x05F0, 1, 1, {.streamFlag = kFlag1101, .layout = kShortSectorTable,
                                              .variantCheck = VariantCheck::kSharedPin3, .sharedRom = {"QMCH0", 0x80}}),
    Row(0xC7F8, "QMBN0", 1, 0, 0x05F0, 1, 0, {.streamFlag = kFlag1101, .layout = kFixedC000}),
    Row(0xC7F8, "QMBN0", 2, 1, 0x05F0, 1, 1, {.streamFlag = kFlag1101, .layout = kShortSectorTable}),
    Row(0xAFF8, "QMCC0", 1, 1, 0x05F0, 1, 1, {.layout = kLongSectorTable}),
    Row(0xAFF8, "QMCD0", 1, 1, 0x05F0, 1, 1, {.layout = kLongSectorTable}),
    Row(0xAFF8, "QMCF0", 1, 1, 0x05F0, 1, 1, {.streamFlag = kFlag1101, .layout = kFixedC000OrLongByMarker,
                                              .ignoresWpRequest = true}),
    Row(0xAFF8, "QMCK0", 1, 0, 0x05F0, 1, 1, {.streamFlag = kFlag1101, .layout = kLongSectorTableIfMarked,
                                              .ignoresWpRequest = true}),
    Row(0x9FF8, "QMCW0", 1, 0, 0x05F0, 1, 1, {.streamFlag = kFlag1101, .secondStreamFlag = kFlag1101Bit4,
                                              .layout = kLongSectorTable, .ignoresWpRequest = true}),
    Row(0xAFF8, "QMCP0", 1, 0, 0x05F0, 1, 1, {.streamFlag = kFlag4891, .layout = kLongSectorTableIfMarked,
                                              .ignoresWpRequest = true}),
    Row(0xAFF8, "QMBX0", 1, 1, 0x05F0, 1, 1, {.streamFlag = kFlag1101, .layout = kLongSectorTableIfMarked}),
    Row(0xAFF8, "QMCG0", 1, 1, 0x05F0, 1, 0, {.streamFlag = kFlag4A91, .layout = kFixedC000}),
    Row(0xAFF8, "QMCM0", 1, 1, 0x05F0, 1, 1, {.streamFlag = kFlagA302, .layout = kLongSectorTableIfMarked}),
    Row(0xAFF8, "QMCN0", 1, 1, 0x05F0, 1, 1, {.blockTransfer = kArch1Window04, .streamFlag = kFlagA302,
                                              .layout = kLongSectorTableIfMarked}),
    Row(0xAFF8, "QMCT0", 1, 1, 0x05F0, 1, 1, {.blockTransfer = kArch1Window0A01, .streamFlag = kFlagA302,
                                              .secondStreamFlag = kFlagA312, .layout = kLongSectorTableIfMarked}),
    Row(0xAFF8, "QMCV0", 1, 1, 0x05F0, 1, 1, {.blockTransfer = kArch1Window0A01, .streamFlag = kFlagA302,
                                              .layout = kLongSectorTableIfMarked}),
    // The streaming check knows this chip's flag; where its ROM keeps the code is not known,
    // so no search finds the row.
    Row(kRomAddressUnknown, "QMBV0", 0, 0, 0, 0, 0, {.streamFlag = kFlag1101}),
};
// clang-format on

constexpr bool SameName(const char* a, const char* b) {
    // Compares four characters only, so rows that differ just in their variant character or
    // address, such as the two QMCF0 rows, have the same name.
    return std::string_view(a, 4) == std::string_view(b, 4);
}

// The first row in table order wins, so a name listed at several addresses gives its earliest row:
// QMCF0 gives the 0xBFF8 row. Returns -1 when no row has the name.
constexpr int32_t IndexNamed(const char* code) {
    for (size_t j = 0; j < std::size(kRomRows); ++j) {
        if (SameName(kRomRows[j].romCode, code)) return static_cast<int32_t>(j);
    }
    return -1;
}

// A row that shares its ROM with another chip must name a chip the table knows.
constexpr bool SharedRomsAreKnown() {
    for (const ChipRomEntry& row : kRomRows) {
        const SharedRom& other = row.facts.sharedRom;
        // The three variant checks that read sharedRom must name another chip, and a row with any
        // other check must leave sharedRom empty.
        const bool needsOther = row.facts.variantCheck == VariantCheck::kChipIdPin5 ||
                                row.facts.variantCheck == VariantCheck::kSharedPins34 ||
                                row.facts.variantCheck == VariantCheck::kSharedPin3;
        if (needsOther != (other.code != nullptr)) return false;
        // The named code must be in the table, because TakeSharedRom stores its RomRowIndexNamed
        // result as the chip index, and RomRowAt indexes the table with that value directly.
        if (other.code != nullptr && IndexNamed(other.code) < 0) return false;
    }
    return true;
}
static_assert(SharedRomsAreKnown(), "every variant check names a ROM code of the table");

}  // namespace

const std::span<const ChipIdEntry> ChipIdTable(kChipIds);

// A linear scan that returns nullptr for an ID the table lacks; ReadChipId takes that as the cue
// to try the next register profile.
const ChipIdEntry* ClassifyChipId(uint8_t chipId) {
    for (const ChipIdEntry& row : ChipIdTable) {
        if (row.chipId == chipId) return &row;
    }
    return nullptr;
}

// For example, chip 0x32 with ROM version 2 skips the {1, ...} choice and gets kAt0FD0CodeAfter. A
// chip with an empty versionFields column always yields nullopt.
std::optional<VersionAddresses> VersionFieldsOf(const ChipIdEntry& chip, uint8_t romVersion) {
    for (const VersionFieldsChoice& choice : chip.versionFields) {
        if (choice.romVersion == kAnyRomVersion || choice.romVersion == romVersion)
            return choice.at;
    }
    return std::nullopt;
}

// Indexes 0 and 1 are the two architectures. ReadChipId tries them in this order, and
// LoadRegisterProfile copies one by asicArchType.
const std::array<RegisterProfile, kArchTypes> RegisterProfiles = {ProfileOf(0), ProfileOf(1)};

// MatchRomCode reads these addresses in this order and stops at the first one with a matching row,
// or at the first failed read. So a code matched at 0x9FF8 is never looked for at a later address.
const std::array<uint16_t, 6> RomCodeAddresses = {0x9FF8, 0xD2B2, 0xDFF8, 0xBFF8, 0xC7F8, 0xAFF8};

const std::span<const ChipRomEntry> ChipRomTable(kRomRows);

// Compares only the four name bytes; both pointers must hold at least four bytes.
bool RomCodeIs(const uint8_t* romCode, const char* code) {
    return std::memcmp(romCode, code, 4) == 0;
}

// chipIndex must be a valid row index, as FindRomRow and RomRowIndexNamed return on success;
// callers must not pass the -1 those return on failure.
const ChipRomEntry& RomRowAt(int32_t chipIndex) {
    return ChipRomTable[static_cast<size_t>(chipIndex)];
}

// Fewer than four bytes gives nullptr. Otherwise it returns the first row whose four-byte name
// matches, so a buffer's variant character and ROM version play no part, and a name listed twice
// yields the earlier row's facts.
const ChipRomEntry* RomRowNamed(std::span<const uint8_t> romCode) {
    if (romCode.size() < 4) return nullptr;
    for (const ChipRomEntry& row : ChipRomTable) {
        if (RomCodeIs(romCode.data(), row.romCode)) return &row;
    }
    return nullptr;
}

int32_t RomRowIndexNamed(const char* code) {
    return IndexNamed(code);
}

// The size doubles with each class: 0 gives 0x8000, 1 gives 0x10000, 2 gives 0x20000 and 3 gives
// 0x40000. A class outside 0-3 gives 0.
uint32_t ClassSize(int32_t chipClass) {
    if (chipClass < 0 || chipClass > 3) return 0;
    return 0x8000u << chipClass;
}

}  // namespace quillon
