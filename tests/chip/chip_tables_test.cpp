// Properties of the chip tables that a single mistyped entry would break, and
// the chip facts read from the tables' columns set against the conditions over
// row numbers, ROM codes and chip IDs that the code used to spell out.
#include "chip/chip_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillon {
namespace {

// The versions 0-255 that a row accepts.
bool Accepts(const ChipRomEntry& row, int version) {
    // A row with orLater set accepts its own version and every later one; otherwise only the exact
    // version. For example, codeVersion 2 with orLater accepts 2 through 255.
    return row.orLater ? version >= row.codeVersion : version == row.codeVersion;
}

bool SameCode(const ChipRomEntry& a, const ChipRomEntry& b) {
    // Only the address and the first four code characters are compared, so codes differing only in
    // their fifth character at one address count as the same code.
    return a.romAddress == b.romAddress && std::equal(a.romCode, a.romCode + 4, b.romCode);
}

std::string CodeOf(const ChipRomEntry& row) {
    // Builds a five-character string from the row's code, used only to label failure traces.
    return std::string(row.romCode, 5);
}

const uint8_t* Bytes(const char* code) {
    // Lets string literals be passed to the table functions that take bytes.
    return reinterpret_cast<const uint8_t*>(code);
}

TEST(ChipTablesTest, EveryRomRowIsStoredAtASearchedAddress) {
    for (const ChipRomEntry& row : ChipRomTable) {
        SCOPED_TRACE(CodeOf(row));
        // Rows with no known address have nothing to check against the searched addresses.
        if (row.romAddress == kRomAddressUnknown) continue;
        EXPECT_NE(std::find(RomCodeAddresses.begin(), RomCodeAddresses.end(), row.romAddress),
                  RomCodeAddresses.end());
    }
}

// Rows sharing an address and code must split the versions between them: where
// they overlapped the earlier row would win and the later be dead for those versions.
TEST(ChipTablesTest, NoRomRowIsShadowedByAnEarlierOne) {
    // Each entry pairs a later row's code with the first version it shares with an earlier row of
    // the same code.
    std::vector<std::pair<std::string, int>> overlapping;
    for (size_t j = 0; j < ChipRomTable.size(); ++j) {
        // Pairing every j with every i below it compares each later row against all earlier ones,
        // so the table order is what decides which row is shadowed.
        for (size_t i = 0; i < j; ++i) {
            if (!SameCode(ChipRomTable[i], ChipRomTable[j])) continue;
            // Versions are one byte, so 0-255 covers every possible version; the break records a
            // pair only once, at its lowest shared version.
            for (int version = 0; version < 256; ++version) {
                if (Accepts(ChipRomTable[i], version) && Accepts(ChipRomTable[j], version)) {
                    overlapping.emplace_back(CodeOf(ChipRomTable[j]), version);
                    break;
                }
            }
        }
    }
    // Comparing against an empty vector makes a failure print every overlapping code and version
    // at once.
    EXPECT_EQ(overlapping, (std::vector<std::pair<std::string, int>>{}));
}

TEST(ChipTablesTest, ClassifiedChipIdsAreDistinctAndInRange) {
    for (size_t i = 0; i < ChipIdTable.size(); ++i) {
        SCOPED_TRACE(i);
        const ChipIdEntry& row = ChipIdTable[i];
        // If two rows shared an ID, the later one would get the earlier row's pointer here, so
        // this pointer check also proves the IDs are distinct.
        EXPECT_EQ(ClassifyChipId(row.chipId), &row);  // the first row with this ID is this one
        EXPECT_GE(row.chipClass, 0);
        EXPECT_LE(row.chipClass, 3);
        EXPECT_GE(row.asicArchType, 0);
        EXPECT_LT(row.asicArchType, kArchTypes);
    }
}

// Each case is a class paired with the size expected for it: 0x8000 shifted left by the class for
// classes 0-3, so class 2 gives 0x20000, and zero for any class outside that range.
TEST(ChipTablesTest, ClassSizeDoublesPerClassAndIsZeroOutside) {
    const std::pair<int32_t, uint32_t> cases[] = {
        {-1, 0}, {0, 0x8000}, {1, 0x10000}, {2, 0x20000}, {3, 0x40000}, {4, 0}, {31, 0}, {-31, 0},
    };
    for (const auto& [chipClass, size] : cases) EXPECT_EQ(ClassSize(chipClass), size) << chipClass;
}

TEST(ChipTablesTest, RomCodeComparesFourCharacters) {
    // The fifth byte is '7', not '0', yet the first expectation holds, showing that only the first
    // four characters are compared.
    const uint8_t buffer[8] = {'Q', 'M', 'C', 'S', '7', 1, 0, 0};
    EXPECT_TRUE(RomCodeIs(buffer, "QMCS0"));
    EXPECT_FALSE(RomCodeIs(buffer, "QMCT0"));
    EXPECT_FALSE(RomCodeIs(buffer, "XMCS0"));
}

TEST(ChipTablesTest, RowsAreFoundByTheFirstFourCharactersOfTheirCode) {
    // "QMCG7" still finds QMCG0, because its fifth byte is ignored; QMCG0 has rows at 0xBFF8 and
    // 0xAFF8, and the lookup returns the earlier one.
    const ChipRomEntry* qmcg = RomRowNamed(std::span<const uint8_t>(Bytes("QMCG7"), 5));
    ASSERT_NE(qmcg, nullptr);
    EXPECT_EQ(qmcg->romAddress, 0xBFF8);  // the first of its two rows
    EXPECT_EQ(RomRowNamed(std::span<const uint8_t>(Bytes("QMZZ0"), 5)), nullptr);
    // A three-byte span is too short to hold four characters and finds nothing.
    EXPECT_EQ(RomRowNamed(std::span<const uint8_t>(Bytes("QMC"), 3)), nullptr);
    // Both names share their first four characters, so they resolve to the same index.
    EXPECT_EQ(RomRowIndexNamed("QMBZ0"), RomRowIndexNamed("QMBZ9"));
    EXPECT_EQ(RomRowIndexNamed("QMZZ0"), -1);
}

// --- the row-numbered table the code used to refer to, and its conditions ---

struct NumberedRow {
    uint16_t address;
    const char* code;
    uint8_t version;
};

// The ROM-code table as it was numbered, with its repeated row 19.
constexpr NumberedRow kNumberedRows[] = {
    {0x9FF8, "QMBH0", 1}, {0x9FF8, "QMBJ0", 3}, {0x9FF8, "QMBS0", 1}, {0x9FF8, "QMBS0", 2},
    {0xD2B2, "QMBK0", 1}, {0xDFF8, "QMBK0", 2}, {0xDFF8, "QMBK0", 3}, {0xDFF8, "QMBM0", 1},
    {0xDFF8, "QMBG0", 1}, {0xBFF8, "QMBF0", 1}, {0xBFF8, "QMBP0", 1}, {0xBFF8, "QMBP0", 2},
    {0xBFF8, "QMBT0", 1}, {0xBFF8, "QMBM0", 2}, {0xBFF8, "QMBW0", 1}, {0xBFF8, "QMCG0", 1},
    {0xBFF8, "QMCF0", 1}, {0xBFF8, "QMCN0", 1}, {0xBFF8, "QMCS0", 1}, {0xBFF8, "QMCS0", 1},
    {0xBFF8, "QMBZ0", 1}, {0xBFF8, "QMCB0", 1}, {0xBFF8, "QMCH0", 1}, {0xBFF8, "QMCJ0", 1},
    {0xC7F8, "QMBN0", 1}, {0xC7F8, "QMBN0", 2}, {0xAFF8, "QMCC0", 1}, {0xAFF8, "QMCD0", 1},
    {0xAFF8, "QMCF0", 1}, {0xAFF8, "QMCK0", 1}, {0x9FF8, "QMCW0", 1}, {0xAFF8, "QMCP0", 1},
    {0xAFF8, "QMBX0", 1}, {0xAFF8, "QMCG0", 1}, {0xAFF8, "QMCM0", 1}, {0xAFF8, "QMCN0", 1},
    {0xAFF8, "QMCT0", 1}, {0xAFF8, "QMCV0", 1},
};

// Row 19 repeats row 18 exactly in address, code and version.
constexpr int kRepeatedRow = 19;

const ChipRomEntry* RowOf(const NumberedRow& numbered) {
    for (const ChipRomEntry& row : ChipRomTable) {
        // Matches the address, the first four characters and the exact stored version, ignoring
        // orLater, and returns the first match; a repeated row therefore resolves to its
        // predecessor's entry.
        if (row.romAddress == numbered.address && RomCodeIs(Bytes(numbered.code), row.romCode) &&
            row.codeVersion == numbered.version)
            return &row;
    }
    return nullptr;
}

bool Among(int numbered, std::initializer_list<int> rows) {
    return std::find(rows.begin(), rows.end(), numbered) != rows.end();
}

BlockTransfer OldBlockTransfer(int numbered) {
    // Row 15 is QMCG0 at 0xBFF8, and rows 18 and 35 are QMCS0 at 0xBFF8 and QMCN0 at 0xAFF8, so a
    // block transfer is tied to one address of a code, not to the code.
    if (numbered == 15) return BlockTransfer::kGateAt1090;
    if (Among(numbered, {18, 35})) return BlockTransfer::kArch1Window04;
    if (Among(numbered, {36, 37})) return BlockTransfer::kArch1Window0A01;
    return BlockTransfer::kNone;
}

VariantCheck OldVariantCheck(int numbered) {
    // Rows 15, 18, 21 and 23 are QMCG0, QMCS0, QMCB0 and QMCJ0, each at 0xBFF8.
    if (numbered == 15) return VariantCheck::kVariantBits;
    if (numbered == 18) return VariantCheck::kChipIdPin5;
    if (numbered == 21) return VariantCheck::kSharedPins34;
    if (numbered == 23) return VariantCheck::kSharedPin3;
    return VariantCheck::kNone;
}

TEST(ChipTablesTest, EveryNumberedRowKeepsItsColumnsAndItsRowFacts) {
    for (int n = 0; n < static_cast<int>(std::size(kNumberedRows)); ++n) {
        SCOPED_TRACE(::testing::Message() << "row " << n << " " << kNumberedRows[n].code);
        if (n == kRepeatedRow) continue;  // never matched: the row before it came first
        const ChipRomEntry* row = RowOf(kNumberedRows[n]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->facts.blockTransfer, OldBlockTransfer(n));
        // Rows 28-31 are QMCF0, QMCK0 and QMCP0 at 0xAFF8 and QMCW0 at 0x9FF8; rows 0 and 1 below
        // are QMBH0 and QMBJ0.
        EXPECT_EQ(row->facts.ignoresWpRequest, n >= 28 && n <= 31);
        EXPECT_EQ(row->facts.keepsFinishRegister, n == 0 || n == 1);
        EXPECT_EQ(row->facts.variantCheck, OldVariantCheck(n));
    }
    // Nor has the table rows the numbered one lacked, but for the code that
    // only the streaming check knows.
    for (const ChipRomEntry& row : ChipRomTable) {
        SCOPED_TRACE(CodeOf(row));
        // A table row counts as numbered only if some numbered row resolves to that exact entry;
        // because RowOf takes the first match, a duplicated table row would count as unnumbered.
        const bool numbered = std::any_of(std::begin(kNumberedRows), std::end(kNumberedRows),
                                          [&](const NumberedRow& n) { return RowOf(n) == &row; });
        // Every row with a known address must be numbered, and every row with an unknown address
        // must not be.
        EXPECT_EQ(numbered, row.romAddress != kRomAddressUnknown);
    }
}

TEST(ChipTablesTest, VariantChecksMoveToTheSharingChipsRowAtTheSameAddress) {
    const struct {
        const char* code;
        const char* other;
        // The chip ID expected in the row's sharedRom alongside the other code.
        uint8_t chipId;
    } cases[] = {{"QMCS0", "QMCT0", 0x89}, {"QMCB0", "QMBZ0", 0x70}, {"QMCJ0", "QMCH0", 0x80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The index of the first row with the code's four characters, or -1 when there is none.
        const int32_t from = RomRowIndexNamed(c.code);
        ASSERT_GE(from, 0);
        const ChipRomEntry& row = ChipRomTable[static_cast<size_t>(from)];
        ASSERT_NE(row.facts.sharedRom.code, nullptr);
        EXPECT_EQ(std::string(row.facts.sharedRom.code), c.other);
        EXPECT_EQ(row.facts.sharedRom.chipId, c.chipId);
    }
    // The moves land on rows that run no check of their own, so one check a
    // ROM identification is all there is.
    for (const char* moved : {"QMBZ0", "QMCH0"}) {
        SCOPED_TRACE(moved);
        const ChipRomEntry& row = ChipRomTable[static_cast<size_t>(RomRowIndexNamed(moved))];
        // Both targets sit at 0xBFF8 and must carry no check of their own.
        EXPECT_EQ(row.romAddress, 0xBFF8);
        EXPECT_EQ(row.facts.variantCheck, VariantCheck::kNone);
    }
}

// --- by ROM code ---

// Every code the table or the streaming check knows, and one neither knows.
std::vector<std::string> KnownCodesAndAStranger() {
    // A set removes codes repeated across rows and keeps the list sorted, so each code is checked
    // once.
    std::set<std::string> codes;
    for (const ChipRomEntry& row : ChipRomTable) codes.insert(CodeOf(row));
    // QMBV0 appears only in the streaming-flag conditions below, and QMZZ0 in neither the table
    // nor those conditions.
    codes.insert("QMBV0");
    codes.insert("QMZZ0");
    return {codes.begin(), codes.end()};
}

bool IsAnyOf(const std::string& code, std::initializer_list<const char*> codes) {
    return std::any_of(codes.begin(), codes.end(),
                       [&](const char* c) { return RomCodeIs(Bytes(code.c_str()), c); });
}

RegisterFlag OldStreamFlag(const std::string& code) {
    if (IsAnyOf(code,
                {"QMBN0", "QMBV0", "QMBX0", "QMBZ0", "QMCF0", "QMCH0", "QMCJ0", "QMCK0", "QMCW0"}))
        return {0x1101, 0x01};
    if (IsAnyOf(code, {"QMCP0"})) return {0x4891, 0x01};
    if (IsAnyOf(code, {"QMCG0"})) return {0x4A91, 0x01};
    if (IsAnyOf(code, {"QMCM0", "QMCN0", "QMCS0", "QMCT0", "QMCV0"})) return {0xA302, 0x01};
    // Codes named in no list get a default-constructed flag.
    return {};
}

RegisterFlag OldSecondStreamFlag(const std::string& code) {
    if (IsAnyOf(code, {"QMCS0", "QMCT0"})) return {0xA312, 0x01};
    if (IsAnyOf(code, {"QMCW0"})) return {0x1101, 0x10};
    return {};
}

TEST(ChipTablesTest, StreamingFlagsOfEveryCodeAreThoseTheCodeChainGave) {
    for (const std::string& code : KnownCodesAndAStranger()) {
        SCOPED_TRACE(code);
        // All codes here are five characters long; QMBV0 and QMZZ0 find no row, so their flags
        // come from the default value below.
        const ChipRomEntry* row = RomRowNamed(std::span<const uint8_t>(Bytes(code.c_str()), 5));
        const RegisterFlag none{};
        // The reference may bind to the local default, which lives until the end of the iteration.
        const RegisterFlag& first = row ? row->facts.streamFlag : none;
        const RegisterFlag& second = row ? row->facts.secondStreamFlag : none;
        const RegisterFlag oldFirst = OldStreamFlag(code);
        const RegisterFlag oldSecond = OldSecondStreamFlag(code);
        EXPECT_EQ(first.reg, oldFirst.reg);
        EXPECT_EQ(first.mask, oldFirst.mask);
        EXPECT_EQ(second.reg, oldSecond.reg);
        EXPECT_EQ(second.mask, oldSecond.mask);
        // Of all these codes, only QMBH0 has a row with shortVersionText set.
        EXPECT_EQ(row != nullptr && row->facts.shortVersionText, IsAnyOf(code, {"QMBH0"}));
    }
}

// Facts looked up by the code's name come from its first row: the others must agree.
TEST(ChipTablesTest, RowsOfOneCodeAgreeOnTheCodesFacts) {
    for (const ChipRomEntry& row : ChipRomTable) {
        SCOPED_TRACE(CodeOf(row));
        // A four-byte span selects the first row of the same code, which every later row of that
        // code is compared against.
        const ChipRomEntry* first = RomRowNamed(std::span<const uint8_t>(Bytes(row.romCode), 4));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(row.facts.streamFlag.reg, first->facts.streamFlag.reg);
        EXPECT_EQ(row.facts.streamFlag.mask, first->facts.streamFlag.mask);
        EXPECT_EQ(row.facts.secondStreamFlag.reg, first->facts.secondStreamFlag.reg);
        EXPECT_EQ(row.facts.secondStreamFlag.mask, first->facts.secondStreamFlag.mask);
        EXPECT_EQ(row.facts.shortVersionText, first->facts.shortVersionText);
    }
}

// --- by chip ID ---

std::optional<VersionAddresses> OldVersionFields(uint8_t chipID, uint8_t romVersion) {
    // Fields are customer, cusVer, dayVer and codeVer in that order; kAt2000Day1D below differs
    // from kAt2000 only in dayVer, 0x201D instead of 0x201C.
    constexpr VersionAddresses kAt3E00{0x3E00, 0x3E0A, 0x3E14, 0x01F3};
    constexpr VersionAddresses kAt0FD0{0x0FD0, 0x0FDA, 0x0FE4, 0x0153};
    constexpr VersionAddresses kAt0FD0Rom2{0x0FD0, 0x0FE2, 0x0FEC, 0x0FDA};
    constexpr VersionAddresses kAt5E00{0x5E00, 0x5E0A, 0x5E14, 0x01F3};
    constexpr VersionAddresses kAt3E05{0x3E05, 0x3E0F, 0x3E19, 0x3E00};
    constexpr VersionAddresses kAt2000{0x2000, 0x2012, 0x201C, 0x200A};
    constexpr VersionAddresses kAt3FD0{0x3FD0, 0x3FDA, 0x3FE4, 0x0153};
    constexpr VersionAddresses kAt2000Day1D{0x2000, 0x2012, 0x201D, 0x200A};
    switch (chipID) {
        case 0x15:
        case 0x56:
            return kAt3E00;
        case 0x16:
            return kAt0FD0;
        case 0x25:
            return kAt5E00;
        case 0x32:
            // Chip 0x32 has addresses only for ROM versions 1 and 2, each with its own set; every
            // other version gives none.
            if (romVersion == 1) return kAt0FD0;
            if (romVersion == 2) return kAt0FD0Rom2;
            return std::nullopt;
        case 0x70:
        case 0x71:
            return kAt3E05;
        case 0x75:
            if (romVersion == 1) return kAt2000;
            return std::nullopt;
        case 0x76:
            if (romVersion == 1) return kAt3FD0;
            return std::nullopt;
        case 0x83:
        case 0x85:
        case 0x86:
        case 0x92:
            return kAt2000;
        case 0x88:
        case 0x89:
        case 0x90:
            return kAt2000Day1D;
        default:
            return std::nullopt;
    }
}

std::vector<RegisterWrite> OldBurnSetup(uint8_t chipID) {
    // Writes are compared in order; chip 0x85 gets a write of 0x5A to 0x05FF before the two writes
    // it shares with 0x86 and 0x89.
    if (chipID == 0x85) return {{0x05FF, 0x5A}, {0x0A00, 0x01}, {0x0A0A, 0x01}};
    if (chipID == 0x86 || chipID == 0x89) return {{0x0A00, 0x01}, {0x0A0A, 0x01}};
    return {};
}

int32_t OldWpRequestAddress(uint8_t chipID) {
    if (chipID == 0x16) return 0x5834;
    if (chipID == 0x33) return 0x000F;
    // Only chips 0x16 and 0x33 have a WP request address.
    return kNoWpRequest;
}

TEST(ChipTablesTest, EveryChipIdKeepsTheFactsTheSwitchesGave) {
    for (const ChipIdEntry& chip : ChipIdTable) {
        SCOPED_TRACE(::testing::Message() << "chip 0x" << std::hex << int{chip.chipId});
        // All 256 versions are tried, so a version the table answers and these conditions refuse,
        // or the reverse, is also caught.
        for (int romVersion = 0; romVersion < 256; ++romVersion) {
            const auto got = VersionFieldsOf(chip, static_cast<uint8_t>(romVersion));
            const auto want = OldVersionFields(chip.chipId, static_cast<uint8_t>(romVersion));
            // Asserting here ensures both optionals hold values before they are dereferenced
            // below.
            ASSERT_EQ(got.has_value(), want.has_value()) << "ROM version " << romVersion;
            if (!got) continue;
            EXPECT_EQ(got->customer, want->customer);
            EXPECT_EQ(got->cusVer, want->cusVer);
            EXPECT_EQ(got->dayVer, want->dayVer);
            EXPECT_EQ(got->codeVer, want->codeVer);
        }
        const std::vector<RegisterWrite> setup = OldBurnSetup(chip.chipId);
        // The size must match before indexing, or the loop could read past the shorter list.
        ASSERT_EQ(chip.burnSetup.size(), setup.size());
        for (size_t i = 0; i < setup.size(); ++i) {
            EXPECT_EQ(chip.burnSetup[i].reg, setup[i].reg);
            EXPECT_EQ(chip.burnSetup[i].value, setup[i].value);
        }
        EXPECT_EQ(chip.wpRequestAddress, OldWpRequestAddress(chip.chipId));
        // Only chip 0x16 withholds boot bytes.
        EXPECT_EQ(chip.withholdsBootBytes, chip.chipId == 0x16);
    }
}

}  // namespace
}  // namespace quillon
