// `quillon-pack check`, the command the build runs on the package it embeds:
// what it refuses (naming the file and the reason) and what it lets through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tools/run_tool.h"

namespace quillon {
namespace {

using namespace quillon_test;

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPack = QUILLON_PACK_EXE;
const std::string kHeader = "QUILLON FW PKG 1";

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A package of one entry whose stated image length is `stated` and which holds
// `held` image bytes.
std::vector<uint8_t> OneEntryPackage(uint32_t stated, size_t held) {
    std::vector<uint8_t> p = Bytes(kHeader);
    p.push_back(1);
    p.insert(p.end(), {0x88, 0x51, 0x44, 0x4D, 0x31});
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(stated >> (8 * i)));
    p.resize(p.size() + 64, 0);
    p.resize(p.size() + held, 0x11);
    return p;
}

struct Refused {
    const char* name;
    std::vector<uint8_t> bytes;  // the file checked; empty with `path` set
    const char* path;            // a file outside the scratch directory, or null
    const char* reason;          // follows the quoted file name
    bool notesMissingHeader;
};

void PrintTo(const Refused& r, std::ostream* os) {
    *os << r.name;
}

class PackageCheckRefuses : public testing::TestWithParam<Refused> {};

TEST_P(PackageCheckRefuses, NamingTheFileAndTheReason) {
    ScratchDir dir;
    std::string file = GetParam().path ? GetParam().path : dir / "input.bin";
    if (!GetParam().path) WriteBytes(file, GetParam().bytes);

    const ToolResult r = RunTool(kPack, {"check", file}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("quillon-pack: '" + file + "' " + GetParam().reason));
    if (GetParam().notesMissingHeader)
        EXPECT_THAT(r.err, HasSubstr("nor does it start with the header quillon-pack writes"));
    else
        EXPECT_THAT(r.err, Not(HasSubstr("nor does it start")));
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageCheckRefuses,
    testing::Values(
        // Byte 16 of a text counts entries whose lengths come from the text.
        Refused{"Text", Bytes("This is a note about the firmware, not a firmware package.\n"),
                nullptr,
                "is not a valid package: entry 0 (at byte 17): the entry's 73 fixed bytes run "
                "past the end",
                true},
        Refused{"EmptyFile",
                {},
                nullptr,
                "is not a valid package: too short for the 16-byte header and the entry count",
                true},
        Refused{"CutShortImage", OneEntryPackage(100, 99), nullptr,
                "is not a valid package: entry 0 (at byte 17): the image runs past the end", false},
        // A program's first bytes could pass for a package; it is told apart.
        Refused{"Program",
                {},
                QUILLON_PACK_EXE,
                "is a program, not a package; `quillon-pack extract` takes out the package",
                false}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// Files that cannot be read at all: the build must fail, not hang or pass.
TEST(PackageCheck, RefusesWhatItCannotRead) {
    ScratchDir dir;
    const ToolResult missing = RunTool(kPack, {"check", dir / "none.bin"}, dir);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("cannot open '" + dir / "none.bin" + "'"));
    const ToolResult device = RunTool(kPack, {"check", "/dev/zero"}, dir);
    EXPECT_EQ(device.exitCode, 1);
    EXPECT_THAT(device.err, HasSubstr("'/dev/zero' is not a regular file"));
}

TEST(PackageCheck, PassesTheDemoPackageWithoutWarnings) {
    ScratchDir dir;
    const ToolResult r = RunTool(kPack, {"check", QUILLON_DEMO_PACKAGE}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(QUILLON_DEMO_PACKAGE) + ": a valid package, 1 entry\n");
    EXPECT_EQ(r.err, "");
}

// Packages the application reads but that cannot upgrade what they claim to:
// made on purpose (--force) or elsewhere, so they pass with a warning.
TEST(PackageCheck, WarnsOfPackagesThatUpgradeNothingOrCarryOtherImages) {
    ScratchDir dir;
    const std::string empty = dir / "empty.bin";
    std::vector<uint8_t> bytes = Bytes(kHeader);
    bytes.push_back(0);
    WriteBytes(empty, bytes);
    const ToolResult none = RunTool(kPack, {"check", empty}, dir);
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_THAT(none.out, HasSubstr("a valid package, 0 entries"));
    EXPECT_THAT(none.err, HasSubstr("warning: " + empty +
                                    ": the package holds no entries: no camera will match it"));

    const std::string odd = dir / "odd.bin";
    WriteBytes(odd, OneEntryPackage(9, 9));
    const ToolResult other = RunTool(kPack, {"check", odd}, dir);
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_THAT(other.out, HasSubstr("a valid package, 1 entry"));
    EXPECT_THAT(other.err, HasSubstr("warning: " + odd +
                                     ": entry 0: the image (9 bytes) carries no firmware"));
}

}  // namespace
}  // namespace quillon
