// One process per camera: quillon told by QUILLON_DEVICE which camera to use
// works that camera only, so two of them started together on a two-camera
// system each upgrade their own, and a process holding one camera never turns
// away the process told to use the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "camlib/camlib.h"
#include "sim/simulator.h"
#include "tests/e2e/e2e_support.h"

namespace quillon_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kUpgraded[] = "Updating......\nUpdate successed\n";
const std::string kPaths[] = {"usb#vid_1d6b&pid_0102&mi_00#7&aa&0&0001",
                              "usb#vid_1d6b&pid_0102&mi_00#7&bb&0&0002"};

// `quillon -h` on the scenario in `dir`, told to use `device`; its output
// goes to files named after `tag` in `dir`.
Launch ToldToUse(const fs::path& dir, const std::string& tag, const std::string& device,
                 const std::string& lang = kEnglish) {
    Launch launch = QuillonLaunch(dir, {"-h"}, lang);
    launch.env["QUILLON_DEVICE"] = device;
    CaptureOutput(launch, dir, tag);
    return launch;
}

class DeviceChoiceTest : public CameraHoldingTest {
  protected:
    // Two cameras of the demo package holding the old demo firmware, in
    // cam0.bin and cam1.bin, written into a fresh directory.
    ScratchDir TwoOldCameras() const {
        ScenarioBuilder b;
        for (const std::string& path : kPaths) DemoCamera(b, oldImage_).Path(path);
        ScratchDir dir;
        b.WriteTo(dir.Path());
        return dir;
    }
};

TEST_F(DeviceChoiceTest, TwoProcessesStartedTogetherEachUpgradeTheirOwnCamera) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ScratchDir scratch = TwoOldCameras();
        const fs::path& dir = scratch.Path();
        RunningProgram firstProgram(ToldToUse(dir, "first", kPaths[0]));
        RunningProgram secondProgram(ToldToUse(dir, "second", kPaths[1]));
        const Outcome first = firstProgram.Finish();
        const Outcome second = secondProgram.Finish();
        for (const Outcome* run : {&first, &second}) {
            EXPECT_EQ(run->exitCode, 1) << run->err;
            EXPECT_EQ(run->out, kUpgraded);
            EXPECT_THAT(run->err, Not(HasSubstr(kInUse)));
        }
        EXPECT_TRUE(FileStartsWith(FlashFile(dir, 0), newImage_));
        EXPECT_TRUE(FileStartsWith(FlashFile(dir, 1), newImage_));
    }
}

// Deterministic overlap: this process holds the first camera through the
// library, as a quillon told to use it would, for as long as the test runs.
TEST_F(DeviceChoiceTest, WhileOneCameraIsHeldTheProcessToldToUseTheOtherUpgradesIt) {
    const ScratchDir scratch = TwoOldCameras();
    const fs::path& dir = scratch.Path();
    std::string error;
    auto mine = sim::Simulator::Load(dir.string(), error, kPaths[0]);
    ASSERT_NE(mine, nullptr) << error;
    InstalledScenario installed(mine, dir);
    ASSERT_EQ(CamInitialize(nullptr), 0);

    const Outcome other = RunProgram(ToldToUse(dir, "other", kPaths[1]));
    EXPECT_EQ(other.exitCode, 1) << other.err;
    EXPECT_EQ(other.out, kUpgraded);
    EXPECT_TRUE(FileStartsWith(FlashFile(dir, 1), newImage_));

    const Outcome same = RunProgram(ToldToUse(dir, "same", kPaths[0]));
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_EQ(same.out, "No video device!\n");
    EXPECT_THAT(same.err, HasSubstr("(flash file " + FlashFile(dir, 0).string() + "): " + kInUse));
    EXPECT_TRUE(FileStartsWith(FlashFile(dir, 0), oldImage_));
}

TEST_F(DeviceChoiceTest, AChoiceThatFitsNoCameraIsNoVideoDeviceAndSaysWhy) {
    const ScratchDir scratch = TwoOldCameras();
    const fs::path& dir = scratch.Path();
    for (const bool chinese : {false, true}) {
        const Outcome run = RunProgram(
            ToldToUse(dir, chinese ? "zh" : "en", "/dev/video7", chinese ? kChinese : kEnglish));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, chinese ? "没有找到摄像头设备！\n" : "No video device!\n");
        EXPECT_EQ(run.err, std::string("quillon: ") + (chinese ? "原因：" : "Why:") +
                               "\nquillon:   QUILLON_DEVICE=/dev/video7: no such camera\n");
    }
    EXPECT_TRUE(FileStartsWith(FlashFile(dir, 0), oldImage_));
    EXPECT_TRUE(FileStartsWith(FlashFile(dir, 1), oldImage_));
}

}  // namespace
}  // namespace quillon_test
