// The firmware layout on bytes alone, without a camera: the layout rule of
// every ROM identification set against the chain of conditions over ROM codes
// that it replaces, and the sector-table forms at their edges.
#include "chip/firmware_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "chip/chip_tables.h"

namespace quillon {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes RomIdentification(const std::string& code, uint8_t version, uint8_t marker) {
    // Identification of eight bytes: the five code characters, version at index 5, marker at index
    // 6, and a filler byte that brings it to the full length.
    Bytes rom(code.begin(), code.begin() + 5);
    rom.push_back(version);
    rom.push_back(marker);
    rom.push_back(0x5A);
    return rom;
}

bool Is(const Bytes& rom, const char* code) {
    // The four-letter codes used below are passed straight to RomCodeIs, the same comparison that
    // LayoutRuleFor gets its code matches from.
    return RomCodeIs(rom.data(), code);
}

bool IsAnyOf(const Bytes& rom, std::initializer_list<const char*> codes) {
    return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return Is(rom, c); });
}

// The conditions the layout used to be chosen by, first match wins.
FirmwareLayout OldLayoutRule(const Bytes& rom) {
    // Conditions are tried in order and the first match wins: QMBM from version 2 is unsupported
    // before anything else, QMCF version 1 with marker 0x30 takes 0xC000 before the long-table
    // check sees QMCF, QMBG at any version is 0x5800, and every other case, QMBM version 1
    // included, ends at 0x8000.
    const uint8_t v = rom[5];
    const uint8_t x = rom[6];
    if (Is(rom, "QMBM") && v >= 2) return FirmwareLayout::kUnsupported;
    if ((Is(rom, "QMBN") && v == 1) || (Is(rom, "QMCF") && v == 1 && x == 0x30) ||
        (Is(rom, "QMCG") && v == 1))
        return FirmwareLayout::kFixedC000;
    if ((Is(rom, "QMBN") && v == 2) ||
        (IsAnyOf(rom, {"QMCS", "QMBZ", "QMCB", "QMCH", "QMCJ"}) && v == 1))
        return FirmwareLayout::kShortSectorTable;
    if ((IsAnyOf(rom, {"QMCC", "QMCD", "QMCW"}) && v == 1) ||
        (IsAnyOf(rom, {"QMCF", "QMCK", "QMCM", "QMCN", "QMCT", "QMCV", "QMCP", "QMBX"}) && v == 1 &&
         x == 0x46))
        return FirmwareLayout::kLongSectorTable;
    if (Is(rom, "QMBG")) return FirmwareLayout::kFixed5800;
    return FirmwareLayout::kFixed8000;
}

TEST(FirmwareLayoutRule, EveryCodeVersionAndMarkerGetsTheRuleTheConditionsGave) {
    // "QMZZ0" matches no condition, and "QMCF7" has QMCF's first four letters with a different
    // fifth character; both join every code in ChipRomTable.
    std::set<std::string> codes{"QMZZ0", "QMCF7"};
    for (const ChipRomEntry& row : ChipRomTable) codes.insert(std::string(row.romCode, 5));
    for (const std::string& code : codes) {
        // Every version from 0 to 255 is crossed with the markers the rules name (0x30, 0x46) and
        // with others, so each boundary of a condition is crossed.
        for (int version = 0; version < 256; ++version) {
            for (uint8_t marker : {0x00, 0x30, 0x46, 0x47, 0xFF}) {
                const Bytes rom = RomIdentification(code, static_cast<uint8_t>(version), marker);
                // ASSERT stops at the first mismatch and prints the code, version and marker that
                // differ.
                ASSERT_EQ(LayoutRuleFor(rom), OldLayoutRule(rom))
                    << code << " version " << version << " byte 6 0x" << std::hex << int{marker};
            }
        }
    }
}

TEST(FirmwareLayoutRule, TooShortAnIdentificationTellsNothing) {
    const Bytes rom = RomIdentification("QMBG0", 1, 0);
    // Seven bytes are one short of an identification, so even QMBG, which matches at any version,
    // gives no rule.
    EXPECT_EQ(LayoutRuleFor(std::span<const uint8_t>(rom).first(7)), FirmwareLayout::kUnsupported);
}

// A sector table of `length` bytes: the signature "tSec", the rest counting up.
Bytes SectorTable(size_t length) {
    // Each byte is 0x80 plus its index, for example byte 15 is 0x8F, so a field taken from a wrong
    // offset shows as an unexpected value.
    Bytes table(length);
    for (size_t i = 0; i < length; ++i) table[i] = static_cast<uint8_t>(0x80 + i);
    std::copy_n("tSec", 4, table.begin());
    return table;
}

TEST(FirmwareLayoutFrom, SectorTableFormsAndFixedLayouts) {
    Bytes shortTable = SectorTable(32);
    // Short form: 0x13 * 0x100 = 0x1300 start, plus 0x06 * 0x100 gives end 0x1900, and 0x3B gives
    // crc 0x3B00.
    shortTable[8] = 0x13, shortTable[9] = 0x06, shortTable[14] = 0x3B;
    Bytes longTable = SectorTable(43);
    // Set high bytes, 0x80 in the start and 0xFF in the crc, show that all 32 bits of the
    // big-endian words are kept: start 0x80013000, end 0x80013000 + 0x600 = 0x80013600.
    const uint8_t start[] = {0x80, 0x01, 0x30, 0x00}, length[] = {0x00, 0x00, 0x06, 0x00},
                  crc[] = {0xFF, 0x01, 0x3B, 0x00};
    std::copy(std::begin(start), std::end(start), longTable.begin() + 15);
    std::copy(std::begin(length), std::end(length), longTable.begin() + 19);
    std::copy(std::begin(crc), std::end(crc), longTable.begin() + 39);
    struct Case {
        const char* name;
        FirmwareLayout rule;
        Bytes table;
        FlashLayout layout;
    };
    const Case cases[] = {
        {"short form, 256-byte units",
         FirmwareLayout::kShortSectorTable,
         shortTable,
         {0x1300, 0x1900, 0x3B00}},
        {"long form, big-endian, high bits kept",
         FirmwareLayout::kLongSectorTable,
         longTable,
         {0x80013000, 0x80013600, 0xFF013B00}},
        {"fixed 0x8000, table ignored", FirmwareLayout::kFixed8000, {}, {0x8000, 0x8800, 0}},
        {"fixed 0xC000", FirmwareLayout::kFixedC000, {}, {0xC000, 0xCF00, 0xCF00}},
        {"fixed 0x5800", FirmwareLayout::kFixed5800, {}, {0x5800, 0x6700, 0x6700}},
    };
    // Fixed layouts are given an empty table; they still report a layout, because their values do
    // not come from the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutResult got = LayoutFrom(c.rule, c.table);
        ASSERT_EQ(got.found, LayoutFound::kLayout);
        EXPECT_EQ(got.layout.start, c.layout.start);
        EXPECT_EQ(got.layout.end, c.layout.end);
        EXPECT_EQ(got.layout.crc, c.layout.crc);
    }
}

TEST(FirmwareLayoutFrom, OnlyAWhollyErasedSignatureMeansNoFirmware) {
    for (FirmwareLayout rule :
         {FirmwareLayout::kShortSectorTable, FirmwareLayout::kLongSectorTable}) {
        // SectorTableLength gives the bytes each form needs, 32 short and 43 long, so every table
        // here is just long enough.
        Bytes table = SectorTable(SectorTableLength(rule));
        std::fill_n(table.begin(), 4, 0xFF);
        EXPECT_EQ(LayoutFrom(rule, table).found, LayoutFound::kNoFirmware);
        // Only all four signature bytes at 0xFF mean erased; a single written byte is enough for
        // the table's values to be used.
        table[3] = 0xFE;  // one signature byte written: the table counts
        EXPECT_EQ(LayoutFrom(rule, table).found, LayoutFound::kLayout);
    }
}

TEST(FirmwareLayoutFrom, TooFewTableBytesOrAnUnsupportedChipGiveNoLayout) {
    // One byte under each form's length (31 short, 42 long) gives kNone rather than a layout taken
    // from a partial table.
    EXPECT_EQ(LayoutFrom(FirmwareLayout::kShortSectorTable, SectorTable(31)).found,
              LayoutFound::kNone);
    EXPECT_EQ(LayoutFrom(FirmwareLayout::kLongSectorTable, SectorTable(42)).found,
              LayoutFound::kNone);
    EXPECT_EQ(LayoutFrom(FirmwareLayout::kUnsupported, SectorTable(43)).found, LayoutFound::kNone);
    // Rules that need the marker are settled before a layout is taken.
    EXPECT_EQ(LayoutFrom(FirmwareLayout::kLongSectorTableIfMarked, SectorTable(43)).found,
              LayoutFound::kNone);
}

}  // namespace
}  // namespace quillon
