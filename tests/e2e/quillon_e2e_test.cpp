// The built quillon with the console front end on simulated cameras: what a
// user or a factory script sees (standard output, exit code) and what ends up
// in the camera's flash.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace quillon_test {
namespace {

enum class Flash { kNone, kNew, kOld };

// One automatic-mode run: `arrange` builds the scenario from the demo's old image, and the run's
// exit code and whole standard output must equal `exitCode` and `out`; `flashAfter` picks which
// image, if any, camera 0's flash must start with afterwards, and kNone leaves the flash
// unchecked.
struct E2eCase {
    const char* name;
    const char* lang;
    void (*arrange)(ScenarioBuilder&, const std::vector<uint8_t>& oldImage);
    int exitCode;
    const char* out;
    Flash flashAfter;
};

// Lets gtest name each case by `name` instead of dumping the struct's bytes.
void PrintTo(const E2eCase& c, std::ostream* os) {
    *os << c.name;
}

class AutomaticModeTest : public DemoPackageTest, public ::testing::WithParamInterface<E2eCase> {};

// Writes the case's scenario into the fixture's fresh directory, then runs quillon with "-h", the
// automatic mode, in the case's language.
TEST_P(AutomaticModeTest, ExitCodeOutputAndFlash) {
    const E2eCase& c = GetParam();
    ScenarioBuilder b;
    c.arrange(b, oldImage_);
    b.WriteTo(dir_);

    const Outcome run = RunQuillon(dir_, {"-h"}, c.lang);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Only the start of the flash file is compared with the image, so whatever follows it in the
    // flash does not matter.
    if (c.flashAfter == Flash::kNew) {
        EXPECT_TRUE(FileStartsWith(FlashFile(dir_, 0), newImage_));
    } else if (c.flashAfter == Flash::kOld) {
        EXPECT_TRUE(FileStartsWith(FlashFile(dir_, 0), oldImage_));
    }
}

void Matching(ScenarioBuilder& b, const std::vector<uint8_t>& old) {
    DemoCamera(b, old);
}
// Its cases use kNone: what a failed burn leaves in the flash is not checked.
void BurnFails(ScenarioBuilder& b, const std::vector<uint8_t>& old) {
    // A flash part that obeys another program command than the one the chip
    // is loaded with: nothing programmed arrives, the read-back differs.
    DemoCamera(b, old).FlashCommands(0xAD, 0x06);
}
// The old image is ignored: the camera holds firmware whose identifier no package entry fits, so
// nothing is burnt.
void OtherFirmware(ScenarioBuilder& b, const std::vector<uint8_t>&) {
    DemoCamera(b, UnmatchedFirmware());
}
// An empty scenario: quillon finds no camera at all.
void NoCamera(ScenarioBuilder&, const std::vector<uint8_t>&) {}
// With register 0xA312 set to 0x01, quillon starts, refuses with the open-flow message and leaves
// the old image, as the Streaming cases expect.
void Streaming(ScenarioBuilder& b, const std::vector<uint8_t>& old) {
    DemoCamera(b, old).Register(0xA312, 0x01);
}
// The order of the calls sets the camera indexes: camera 0 (cam0.bin) holds unmatched firmware and
// camera 1 holds the old demo image.
void SecondCameraMatches(ScenarioBuilder& b, const std::vector<uint8_t>& old) {
    DemoCamera(b, UnmatchedFirmware());
    DemoCamera(b, old);
}

// Exit code 1 appears only with a successful upgrade; every refusal or failure here exits 0.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, AutomaticModeTest,
    ::testing::Values(
        E2eCase{"Upgrade", kEnglish, Matching, 1, "Updating......\nUpdate successed\n",
                Flash::kNew},
        E2eCase{"UpgradeChinese", kChinese, Matching, 1, "更新中......\n升级成功\n", Flash::kNew},
        E2eCase{"BurnFails", kEnglish, BurnFails, 0, "Updating......\nUpgrade unsuccessful\n",
                Flash::kNone},
        E2eCase{"BurnFailsChinese", kChinese, BurnFails, 0, "更新中......\n升级失败！\n",
                Flash::kNone},
        E2eCase{"NoMatchingCamera", kEnglish, OtherFirmware, 0,
                "Firmware and device do not match!\n", Flash::kNone},
        E2eCase{"NoMatchingCameraChinese", kChinese, OtherFirmware, 0, "固件和设备不匹配!\n",
                Flash::kNone},
        E2eCase{"NoCamera", kEnglish, NoCamera, 0, "No video device!\n", Flash::kNone},
        E2eCase{"NoCameraChinese", kChinese, NoCamera, 0, "没有找到摄像头设备！\n", Flash::kNone},
        E2eCase{"Streaming", kEnglish, Streaming, 0,
                "Updating......\nIn open flow, cannot be upgraded\n", Flash::kOld},
        E2eCase{"StreamingChinese", kChinese, Streaming, 0, "更新中......\n开图中，不能升级！\n",
                Flash::kOld}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutomaticModeTest, TheFirstMatchingCameraIsUpgradedAndTheOtherLeftAlone) {
    ScenarioBuilder b;
    SecondCameraMatches(b, oldImage_);
    b.WriteTo(dir_);
    // Taken before the run, so the later check compares every byte of camera 0's flash, not just a
    // prefix.
    const std::vector<uint8_t> otherBefore = ReadBytes(FlashFile(dir_, 0));

    const Outcome run = RunQuillon(dir_, {"-h"}, kEnglish);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(ReadBytes(FlashFile(dir_, 0)), otherBefore);
    EXPECT_TRUE(FileStartsWith(FlashFile(dir_, 1), newImage_));
}

TEST_F(AutomaticModeTest, InteractiveCommandsFromStandardInput) {
    // "1" presses UPDATE; the end of the input closes the window once the
    // upgrade has finished. The exit code is only for the automatic mode.
    ScenarioBuilder b;
    Matching(b, oldImage_);
    b.WriteTo(dir_);
    // No "-h", so the interactive dialog opens, reading its "1" from the input file the helper
    // writes into `dir_`.
    const Outcome run = RunPressingUpdate(dir_, {});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Updating......\nUpdate successed\n");
    EXPECT_TRUE(FileStartsWith(FlashFile(dir_, 0), newImage_));
}

// Neither "-h" nor an input file: the dialog gets no command, prints nothing, exits 0 and leaves
// the old image.
TEST_F(AutomaticModeTest, WithoutInputTheInteractiveWindowJustCloses) {
    ScenarioBuilder b;
    Matching(b, oldImage_);
    b.WriteTo(dir_);
    const Outcome run = RunQuillon(dir_, {}, kEnglish);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(FileStartsWith(FlashFile(dir_, 0), oldImage_));
}

TEST_F(AutomaticModeTest, ABrokenScenarioIsNoCamera) {
    { std::ofstream(dir_ / "cameras.json") << "{ \"cameras\": [ {\"arch\": 7} "; }
    const Outcome run = RunQuillon(dir_, {"-h"}, kEnglish);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "No video device!\n");
}

}  // namespace
}  // namespace quillon_test
