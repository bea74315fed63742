// quillon-pack, run as built: creating, listing and extracting packages, and
// what it says about bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/fw_package.h"
#include "tests/tools/demo_values.h"
#include "tests/tools/run_tool.h"

namespace quillon {
namespace {

using namespace quillon_test;

using ::testing::HasSubstr;

const std::string kPack = QUILLON_PACK_EXE;

// Copies the characters byte for byte with no terminator, so "123456789" gives the nine-byte image
// whose CRC the listing checks.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The name field is read as text up to its first zero byte or its full size, whichever comes
// first. A name that fills the field without a terminator still yields all its bytes and nothing
// past them.
std::string NameText(const FwPackageEntry& e) {
    const auto* p = reinterpret_cast<const char*>(e.name);
    return std::string(p, strnlen(p, sizeof e.name));
}

// Each test gets its own scratch directory holding three inputs used as images: a copy of the demo
// firmware, the nine text bytes 123456789, and 100 bytes of 0x11. dir_ is constructed before the
// constructor body runs, so the files can be written into it.
class QuillonPack : public testing::Test {
  protected:
    QuillonPack() {
        WriteBytes(dir_ / "demo.bin", ReadBytes(QUILLON_DEMO_FIRMWARE_NEW));
        WriteBytes(dir_ / "digits.bin", Bytes("123456789"));
        WriteBytes(dir_ / "small.bin", std::vector<uint8_t>(100, 0x11));
    }
    // Output and errors go to files in the same scratch directory, which is removed with
    // everything in it when the fixture ends.
    ToolResult Run(const std::vector<std::string>& args) { return RunTool(kPack, args, dir_); }

    ScratchDir dir_;
};

TEST_F(QuillonPack, CreateThenListRoundTrips) {
    const std::string package = dir_ / "package.bin";
    // The key is accepted in hex (0x88) and in decimal (22, listed later as 0x16), and the
    // identifier as eight hex digits. --name attaches to the entry before it, so only entry 1 gets
    // a given name. --force lets the nine text bytes through the layout check, and --pad-to 1M
    // pads the file to 1048576 bytes.
    const ToolResult created = Run({"create", package, "--pad-to", "1M", "--entry", "0x88",
                                    "51444D31", dir_ / "demo.bin", "--entry", "22", "fe00807f",
                                    dir_ / "digits.bin", "--name", "custom build 7", "--force"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    // Forced, the image that is no firmware is packed but still reported.
    EXPECT_THAT(created.err, HasSubstr("warning: entry 1: '" + std::string(dir_ / "digits.bin") +
                                       "': the image (9 bytes) carries no firmware layout"));
    // The demo image passes every check, so nothing is reported for entry 0.
    EXPECT_THAT(created.err, testing::Not(HasSubstr("entry 0")));

    const std::vector<uint8_t> bytes = ReadBytes(package);
    EXPECT_EQ(bytes.size(), 1024u * 1024);
    std::vector<FwPackageEntry> entries;
    // ParsePackage is the application's reader, so this checks that the file the tool writes,
    // padding included, is one the application parses.
    ASSERT_TRUE(ParsePackage(bytes, entries));
    ASSERT_EQ(entries.size(), 2u);

    const std::vector<uint8_t> demo = ReadBytes(dir_ / "demo.bin");
    EXPECT_EQ(entries[0].key, 0x88);
    EXPECT_TRUE(std::equal(entries[0].firmwareId, entries[0].firmwareId + 4,
                           std::vector<uint8_t>{0x51, 0x44, 0x4D, 0x31}.begin()));
    // The length is asserted first so the byte comparison below cannot run past the image.
    ASSERT_EQ(entries[0].length, demo.size());
    EXPECT_TRUE(std::equal(demo.begin(), demo.end(), entries[0].image));
    EXPECT_EQ(NameText(entries[0]), DemoName()) << "the name comes from the image";

    EXPECT_EQ(entries[1].key, 22);
    EXPECT_TRUE(std::equal(entries[1].firmwareId, entries[1].firmwareId + 4,
                           std::vector<uint8_t>{0xFE, 0x00, 0x80, 0x7F}.begin()));
    EXPECT_EQ(NameText(entries[1]), "custom build 7");
    EXPECT_EQ(std::string(entries[1].image, entries[1].image + entries[1].length), "123456789");

    // The listing prints keys as 0x and two lowercase hex digits and identifiers as eight
    // lowercase hex digits, e.g. 0x88 and 51444d31 for entry 0.
    const ToolResult listed = Run({"list", package});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // 1048576 is the 1M asked for with --pad-to.
    EXPECT_THAT(listed.out, HasSubstr("1048576 bytes, 2 entries"));
    EXPECT_THAT(listed.out, HasSubstr("(all zero)"));
    EXPECT_THAT(listed.out, HasSubstr("0x88  51444d31"));
    EXPECT_THAT(listed.out, HasSubstr(std::string("\"") + DemoName() + "\""));
    // CRC-32 of "123456789" is the algorithm's published check value.
    EXPECT_THAT(listed.out,
                testing::ContainsRegex("0x16  fe00807f +9  cbf43926  \"custom build 7\""));
}

// With no --entry the tool still writes a package and only warns. The 16-byte header plus a zero
// count byte gives the 17 bytes checked below, and list accepts it with exit code 0.
TEST_F(QuillonPack, ListsAPackageWithoutEntries) {
    const std::string package = dir_ / "empty.bin";
    const ToolResult created = Run({"create", package});
    ASSERT_EQ(created.exitCode, 0);
    EXPECT_THAT(created.err, HasSubstr("warning: the package holds no entries"));
    EXPECT_EQ(ReadBytes(package).size(), 17u);
    const ToolResult listed = Run({"list", package});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("17 bytes, 0 entries"));
}

// One command line that must fail. In this table exit code 2 marks a command line of the wrong
// shape (missing command, file, option or value) and 1 a well-formed one whose values, files or
// images are refused.
struct BadInput {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for file x in the scratch directory
    int exitCode;
    // A part of the expected standard error; its first "@demo.bin" is replaced with that file's
    // path before matching.
    const char* message;
};

// Each case runs in a fresh QuillonPack fixture, so demo.bin, digits.bin and small.bin exist and
// out.bin does not.
class QuillonPackBadInput : public QuillonPack, public testing::WithParamInterface<BadInput> {};

TEST_P(QuillonPackBadInput, FailsWithAClearMessage) {
    // cut.bin holds the 17-byte header and count (byte 16 set to 1), one entry of 73 fixed bytes,
    // then 10 image bytes. The entry's key is at byte 17, its identifier at 18 to 21 and its
    // length, lowest byte first, from 22. So byte 22 = 11 states eleven image bytes.
    WriteBytes(dir_ / "cut.bin", [] {
        std::vector<uint8_t> p(17 + 73 + 10, 0);
        p[16] = 1;
        p[17 + 5] = 11;  // one image byte more than the file holds
        return p;
    }());
    std::vector<std::string> args;
    // Arguments starting with @ become paths in the scratch directory; others, such as /dev/zero
    // or the tool's own path, pass unchanged.
    for (const auto& a : GetParam().args)
        args.push_back(a.starts_with("@") ? dir_ / a.substr(1) : a);

    std::string message = GetParam().message;
    // 9 is the length of "@demo.bin". Only the first occurrence is replaced, which is enough for
    // the one case that uses it.
    if (const size_t at = message.find("@demo.bin"); at != std::string::npos)
        message.replace(at, 9, std::string(dir_ / "demo.bin"));

    const ToolResult r = Run(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    EXPECT_THAT(r.err, HasSubstr(message));
    // Checked for every case, including those that never name out.bin, where it holds trivially.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.bin")) << "a failed create writes nothing";
}

// ImageOfAnotherFirmware packs the demo image twice. Entry 0 claims the identifier the image holds
// at 0x13006 and entry 1 one that differs in its last digit, so only entry 1 is refused.
// KeyTooLarge shows 0x100, one past 0xFF, refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuillonPackBadInput,
    testing::Values(
        BadInput{"NoCommand", {}, 2, "no command given"},
        BadInput{"UnknownCommand", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
        BadInput{"CreateWithoutOutput", {"create"}, 2, "create needs an OUTPUT file"},
        BadInput{"UnknownOption",
                 {"create", "@out.bin", "--frobnicate"},
                 2,
                 "unknown option '--frobnicate'"},
        BadInput{"ImageWithoutFirmwareLayout",
                 {"create", "@out.bin", "--entry", "0x88", "51444d31", "@small.bin", "--name", "x"},
                 1,
                 "small.bin': the image (100 bytes) carries no firmware layout: no sector table "
                 "at 0x160 and too short for a parameter table at 0x5800; give --force"},
        BadInput{"ImageOfAnotherFirmware",
                 {"create", "@out.bin", "--entry", "0x88", "51444d31", "@demo.bin", "--entry",
                  "0x88", "51444d39", "@demo.bin"},
                 1,
                 "entry 1: '@demo.bin': the image does not hold identifier 51444d39 where a "
                 "camera reads it (0x13006: 51444d31, "},
        BadInput{"ErasedIdentifier",
                 {"create", "@out.bin", "--entry", "0x88", "ffffffff", "@demo.bin"},
                 1,
                 "identifier ffffffff is what an erased flash reads"},
        BadInput{"EntryMissingValues",
                 {"create", "@out.bin", "--entry", "0x88", "51444d31"},
                 2,
                 "--entry needs 3 values"},
        BadInput{"NameBeforeEntry",
                 {"create", "@out.bin", "--name", "x"},
                 2,
                 "--name must follow the --entry it names"},
        BadInput{"KeyTooLarge",
                 {"create", "@out.bin", "--entry", "0x100", "51444d31", "@small.bin"},
                 1,
                 "chip key: '0x100' is out of range"},
        BadInput{"KeyNotANumber",
                 {"create", "@out.bin", "--entry", "8z", "51444d31", "@small.bin"},
                 1,
                 "chip key: '8z' is not a number"},
        BadInput{"IdTooShort",
                 {"create", "@out.bin", "--entry", "0x88", "51444d3", "@small.bin"},
                 1,
                 "must be 8 hex digits"},
        BadInput{"IdNotHex",
                 {"create", "@out.bin", "--entry", "0x88", "5144zz31", "@small.bin"},
                 1,
                 "must be 8 hex digits"},
        BadInput{"MissingImage",
                 {"create", "@out.bin", "--entry", "0x88", "51444d31", "@none.bin", "--name", "x"},
                 1,
                 "cannot open"},
        BadInput{"NameTooLong",
                 {"create", "@out.bin", "--entry", "0x88", "51444d31", "@small.bin", "--name",
                  std::string(65, 'n')},
                 1,
                 "entry 0: name is 65 bytes long; at most 64 fit"},
        BadInput{"NoVersionAddressesForKey",
                 {"create", "@out.bin", "--entry", "0x32", "51444d31", "@demo.bin"},
                 1,
                 "chip key 0x32 keep their version fields at no fixed place; give --name"},
        BadInput{"ImageTooShortForVersionFields",
                 {"create", "@out.bin", "--entry", "0x88", "51444d31", "@small.bin"},
                 1,
                 "(100 bytes) is too short to hold the version fields"},
        BadInput{"PaddedSizeTooSmall",
                 {"create", "@out.bin", "--pad-to", "100", "--entry", "0x88", "51444d31",
                  "@small.bin", "--name", "x"},
                 1,
                 "more than the padded size of 100"},
        BadInput{"ListWithoutFile", {"list"}, 2, "list needs exactly one FILE"},
        BadInput{"ListMissingFile", {"list", "@none.bin"}, 1, "cannot open"},
        // A device would be read without end.
        BadInput{"ListDevice", {"list", "/dev/zero"}, 1, "'/dev/zero' is not a regular file"},
        BadInput{"ExtractFromDevice",
                 {"extract", "/dev/zero", "@out.bin"},
                 1,
                 "'/dev/zero' is not a regular file"},
        BadInput{"ListDamagedPackage",
                 {"list", "@cut.bin"},
                 1,
                 "damaged package: entry 0 (at byte 17): the image runs past the end"},
        BadInput{"ListProgramWithoutPackage",
                 {"list", QUILLON_PACK_EXE},
                 1,
                 "has no section .quillon.res.FW.133"},
        BadInput{
            "ExtractFromNonProgram", {"extract", "@small.bin", "@out.bin"}, 1, "is not a program"}),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// Images of each layout a camera reads its identifier through; the tool
// packs each only with the identifier where that layout puts it.
struct LayoutImage {
    const char* name;
    int table;  // 0: none, 1: short sector table, 2: long sector table
    // Offset of the four identifier bytes in the image; for the table layouts the table bytes
    // below also encode it.
    uint32_t idAt;
};

class QuillonPackLayouts : public QuillonPack, public testing::WithParamInterface<LayoutImage> {
  protected:
    // Builds a 0x20000-byte image whose filler cycles through 0 to 250, so it never contains 0xFF.
    // It marks 0x160 with "tSec" in every case, encodes idAt there for the table layouts, writes
    // the identifier at idAt and returns the written file's path.
    std::string Image(const LayoutImage& l, const std::vector<uint8_t>& id) {
        std::vector<uint8_t> image(0x20000);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 251);
        const char tag[] = "tSec";
        std::copy(tag, tag + 4, image.begin() + 0x160);
        // Short table: the byte at 0x168 holds bits 8 to 15 of idAt, so 0x4006 stores 0x40; the
        // low byte is not stored.
        if (l.table == 1) image[0x160 + 8] = static_cast<uint8_t>(l.idAt >> 8);
        // Long table: bytes 0x16F to 0x172 read 00 01 A0 00 for 0x1A006, bits 16 to 23 and 8 to 15
        // of idAt between two zero bytes.
        if (l.table == 2) {
            image[0x160 + 15] = 0;
            image[0x160 + 16] = static_cast<uint8_t>(l.idAt >> 16);
            image[0x160 + 17] = static_cast<uint8_t>(l.idAt >> 8);
            image[0x160 + 18] = 0;
        }
        // For the three fixed layouts only these bytes differ between cases; the tag at 0x160 is
        // followed by filler.
        std::copy(id.begin(), id.end(), image.begin() + l.idAt);
        const std::string path = dir_ / (std::string(l.name) + ".bin");
        WriteBytes(path, image);
        return path;
    }
};

// The same image is packed twice under the same key. With the identifier it holds, it must succeed
// without any warning; with one whose last byte is off by one, it must be refused with exit code
// 1.
TEST_P(QuillonPackLayouts, PacksAnImageHoldingItsIdentifierWhereTheLayoutPutsIt) {
    const std::string package = dir_ / "package.bin";
    const std::string image = Image(GetParam(), {0x0A, 0x0B, 0x0C, 0x0D});
    const ToolResult packed =
        Run({"create", package, "--entry", "0x85", "0a0b0c0d", image, "--name", "n"});
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    const ToolResult other =
        Run({"create", package, "--entry", "0x85", "0a0b0c0e", image, "--name", "n"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_THAT(other.err, HasSubstr("does not hold identifier 0a0b0c0e"));
}

// Each fixed case puts the identifier 6 bytes past its named offset, as 0x13006 is in the demo
// image and 0x4006 and 0x1A006 are in the table cases.
INSTANTIATE_TEST_SUITE_P(
    Layouts, QuillonPackLayouts,
    testing::Values(LayoutImage{"ShortTable", 1, 0x4006}, LayoutImage{"LongTable", 2, 0x1A006},
                    LayoutImage{"Fixed5800", 0, 0x5806}, LayoutImage{"Fixed8000", 0, 0x8006},
                    LayoutImage{"FixedC000", 0, 0xC006}),
    [](const testing::TestParamInfo<LayoutImage>& info) { return std::string(info.param.name); });

// This test program links the build's package resource, as the application
// does, so the tool can be pointed at it.
TEST_F(QuillonPack, ListsAndExtractsThePackageAProgramCarries) {
    // On Linux /proc/self/exe links to the running test program, which carries the build's
    // package.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ToolResult listed = Run({"list", self});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // QUILLON_EMBEDDED_PACKAGE is the package file itself; listing it directly gives the reference
    // output.
    const ToolResult direct = Run({"list", QUILLON_EMBEDDED_PACKAGE});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    // Same listing but for the label before the first ':'.
    EXPECT_EQ(listed.out.substr(listed.out.find(':')), direct.out.substr(direct.out.find(':')));
    EXPECT_THAT(listed.out, HasSubstr("(carried package)"));

    const std::string extracted = dir_ / "extracted.bin";
    // Extracting must reproduce the embedded file byte for byte.
    const ToolResult r = Run({"extract", self, extracted});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(extracted), ReadBytes(QUILLON_EMBEDDED_PACKAGE));
}

TEST_F(QuillonPack, CarriedDemoPackageShowsItsEntry) {
    // The entry check below holds only for the demo package, so other builds skip the test instead
    // of failing it.
    if (!QUILLON_EMBEDDED_PACKAGE_IS_DEMO)
        GTEST_SKIP() << "this build embeds " << QUILLON_EMBEDDED_PACKAGE << ", not the demo";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ToolResult listed = Run({"list", self});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("1 entry"));
    // Entry index 0, key 0x88, identifier 51444d31, 131072 bytes (0x20000), any eight-hex-digit
    // CRC, then the demo name in quotes.
    EXPECT_THAT(listed.out, testing::ContainsRegex("0  0x88  51444d31 +131072  [0-9a-f]{8}  \"" +
                                                   DemoName() + "\""));
}

}  // namespace
}  // namespace quillon
