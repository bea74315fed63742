// The rule that picks a package entry for a camera, shared by the dialog and
// quillon-batch.
#include "app/matching.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace quillon {
namespace {

// Builds an entry with only a chip key and a firmware identifier set, every other field zeroed.
FwPackageEntry Entry(uint8_t key, std::array<uint8_t, 4> id) {
    FwPackageEntry e{};
    e.key = key;
    std::copy(id.begin(), id.end(), e.firmwareId);
    return e;
}

struct MatchCase {
    const char* name;
    std::vector<FwPackageEntry> entries;
    uint8_t chip;
    std::array<uint8_t, 4> firmware;
    CameraMatch::Kind kind;
    int entry;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchCameraTest : public ::testing::TestWithParam<MatchCase> {};

// MatchCamera gets the entries, the camera's chip key and its four-byte firmware identifier.
// entryIndex is -1 whenever no single entry is chosen.
TEST_P(MatchCameraTest, KindAndEntry) {
    const MatchCase& c = GetParam();
    uint8_t firmware[4];
    std::copy(c.firmware.begin(), c.firmware.end(), firmware);
    const CameraMatch m = MatchCamera(c.entries, c.chip, firmware);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.entryIndex, c.entry);
}

const std::array<uint8_t, 4> kA{0x51, 0x44, 0x4D, 0x31};
const std::array<uint8_t, 4> kB{0x51, 0x44, 0x4D, 0x32};
// Four 0xFF bytes, which MatchCamera treats as a blank identifier unless some entry names them
// exactly.
const std::array<uint8_t, 4> kBlank{0xFF, 0xFF, 0xFF, 0xFF};

// An exact key and identifier fit is checked first and takes the first of duplicate entries. Only
// then does a blank camera take the one entry for its chip: several entries give
// kBlankSeveralEntries and none gives kNone. Another chip, any differing byte or an empty package
// gives kNone with index -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchCameraTest,
    ::testing::Values(
        MatchCase{"SameKeyAndIdentifier",
                  {Entry(0x88, kB), Entry(0x88, kA)},
                  0x88,
                  kA,
                  CameraMatch::Kind::kExact,
                  1},
        MatchCase{"FirstOfTwoFittingEntries",
                  {Entry(0x88, kA), Entry(0x88, kA)},
                  0x88,
                  kA,
                  CameraMatch::Kind::kExact,
                  0},
        MatchCase{
            "IdentifierOfAnotherChip", {Entry(0x89, kA)}, 0x88, kA, CameraMatch::Kind::kNone, -1},
        // Every byte counts: a difference in the last one is another firmware.
        MatchCase{"LastByteDiffers", {Entry(0x88, kA)}, 0x88, kB, CameraMatch::Kind::kNone, -1},
        MatchCase{"BlankWithOneEntryForItsChip",
                  {Entry(0x89, kA), Entry(0x88, kB)},
                  0x88,
                  kBlank,
                  CameraMatch::Kind::kBlank,
                  1},
        MatchCase{"BlankWithSeveralEntriesForItsChip",
                  {Entry(0x88, kA), Entry(0x88, kB)},
                  0x88,
                  kBlank,
                  CameraMatch::Kind::kBlankSeveralEntries,
                  -1},
        MatchCase{"BlankWithNoEntryForItsChip",
                  {Entry(0x89, kA)},
                  0x88,
                  kBlank,
                  CameraMatch::Kind::kNone,
                  -1},
        // A package entry that names the blank identifier itself is an exact fit.
        MatchCase{"EntryForTheBlankIdentifier",
                  {Entry(0x88, kA), Entry(0x88, kBlank)},
                  0x88,
                  kBlank,
                  CameraMatch::Kind::kExact,
                  1},
        MatchCase{"EmptyPackage", {}, 0x88, kBlank, CameraMatch::Kind::kNone, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon
