// Two programs on one camera: one process works a camera at a time. The test
// process holds a simulated camera through the library (as a first quillon
// would) while the built quillon runs on the same scenario at each phase of a
// burn; and two quillon processes are started together on one camera.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "camlib/camlib.h"
#include "camlib/library_state.h"
#include "tests/e2e/e2e_support.h"

namespace quillon_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// `quillon -h` on the scenario in `dir`; its output goes to files named after
// `tag` in `outputDir` (empty: `dir`).
Launch UpgradeLaunch(const fs::path& dir, const std::string& tag,
                     const std::string& lang = kEnglish, const fs::path& outputDir = {}) {
    Launch launch = QuillonLaunch(dir, {"-h"}, lang);
    CaptureOutput(launch, outputDir.empty() ? dir : outputDir, tag);
    return launch;
}

Outcome RunUpgrade(const fs::path& dir, const std::string& tag,
                   const std::string& lang = kEnglish) {
    return RunProgram(UpgradeLaunch(dir, tag, lang));
}

using TwoProgramsTest = CameraHoldingTest;

// What the second program must do while the camera is held: write nothing,
// say "No video device!" and why (the reason in English, its heading in the
// user's language).
void ExpectTurnedAway(const Outcome& run, const fs::path& dir, const std::vector<uint8_t>& before,
                      const char* phase, bool chinese = false) {
    SCOPED_TRACE(phase);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, chinese ? "没有找到摄像头设备！\n" : "No video device!\n");
    EXPECT_THAT(run.err, HasSubstr(chinese ? "quillon: 原因：\n" : "quillon: Why:\n"));
    EXPECT_THAT(run.err, HasSubstr("Simulated Camera 0 (flash file " + FlashFile(dir, 0).string() +
                                   "): " + kInUse));
    EXPECT_TRUE(ReadBytes(FlashFile(dir, 0)) == before) << "the second program changed the flash";
}

struct BurnWatch {
    fs::path dir;
    const std::vector<uint8_t>* oldImage;
    bool ran = false;
    Outcome run{};
};

// Halfway through the burn the flash holds neither image: the second program
// runs then, and must leave the half-written flash alone.
void AtHalfway(void* context, float fraction) {
    auto* watch = static_cast<BurnWatch*>(context);
    if (watch->ran || fraction < 0.5f) return;
    watch->ran = true;
    const std::vector<uint8_t> before = ReadBytes(FlashFile(watch->dir, 0));
    watch->run = RunUpgrade(watch->dir, "during-burn");
    ExpectTurnedAway(watch->run, watch->dir, before, "during the burn");
}

TEST_F(TwoProgramsTest, WhileOneProcessHoldsTheCameraAnotherWritesNothingAndSaysWhy) {
    ScenarioBuilder b;
    DemoCamera(b, oldImage_);
    auto sim = b.Install();
    const fs::path dir = sim.Dir();

    ASSERT_EQ(CamInitialize(nullptr), 0);
    ExpectTurnedAway(RunUpgrade(dir, "kept"), dir, ReadBytes(FlashFile(dir, 0)), "camera kept");
    ExpectTurnedAway(RunUpgrade(dir, "kept-zh", kChinese), dir, ReadBytes(FlashFile(dir, 0)),
                     "camera kept, Chinese", true);

    int32_t flashType = 0;
    ASSERT_EQ(CamGetFlashType(&flashType, 1), 0);
    ExpectTurnedAway(RunUpgrade(dir, "identified"), dir, ReadBytes(FlashFile(dir, 0)),
                     "flash identified");

    BurnWatch watch{dir, &oldImage_};
    ASSERT_EQ(CamBurnFirmware(newImage_.data(), static_cast<int32_t>(newImage_.size()), AtHalfway,
                              &watch, flashType, 1),
              0);
    EXPECT_TRUE(watch.ran);
    EXPECT_TRUE(FileStartsWith(FlashFile(dir, 0), newImage_));
    ExpectTurnedAway(RunUpgrade(dir, "burnt"), dir, ReadBytes(FlashFile(dir, 0)), "after the burn");
    (void)CamFinishUpgrade();
    ExpectTurnedAway(RunUpgrade(dir, "finished"), dir, ReadBytes(FlashFile(dir, 0)),
                     "after finishing");

    // Letting the camera go (the registry empties) lets the next program in.
    quillon::ResetLibraryForTesting();
    const Outcome after = RunUpgrade(dir, "released");
    EXPECT_THAT(after.err, Not(HasSubstr(kInUse)));
    EXPECT_THAT(after.out, Not(HasSubstr("No video device!")));
    EXPECT_TRUE(FileStartsWith(FlashFile(dir, 0), newImage_));
}

// Whether the two overlap is up to the system's scheduler (the staggered test
// above makes them overlap at every phase); either way each one either
// upgrades alone or is turned away with the reason, and the flash ends up
// holding the image. A program that comes after the other one finished finds
// the camera free and upgrades it again, which is a success of its own.
TEST_F(TwoProgramsTest, TwoUpgradesStartedTogetherEachUpgradeAloneOrAreTurnedAway) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScenarioBuilder b;
        DemoCamera(b, oldImage_);
        const ScratchDir scratch;
        const fs::path& dir = scratch.Path();
        b.WriteTo(dir);

        RunningProgram firstProgram(UpgradeLaunch(dir, "first"));
        RunningProgram secondProgram(UpgradeLaunch(dir, "second"));
        const Outcome first = firstProgram.Finish();
        const Outcome second = secondProgram.Finish();

        int upgraded = 0;
        for (const Outcome* run : {&first, &second}) {
            if (run->exitCode == 1) {
                ++upgraded;
                EXPECT_EQ(run->out, "Updating......\nUpdate successed\n");
            } else {
                EXPECT_EQ(run->exitCode, 0) << run->err;
                EXPECT_EQ(run->out, "No video device!\n");
                EXPECT_THAT(run->err, HasSubstr(kInUse));
            }
        }
        EXPECT_GE(upgraded, 1) << first.err << second.err;
        EXPECT_TRUE(FileStartsWith(FlashFile(dir, 0), newImage_));
    }
}

// Why no camera could be used reaches the user: standard error, in English,
// under the heading in the user's language; standard output as before.
struct ReasonCase {
    const char* name;
    void (*arrange)(const fs::path& dir);
    const char* reason;  // after "<dir>": when it starts with ':', else after "<dir>/"
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class ReasonsTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonsTest, NoVideoDeviceAndWhy) {
    const ReasonCase& c = GetParam();
    const ScratchDir scratch;
    const fs::path& dir = scratch.Path();
    c.arrange(dir);
    for (const bool chinese : {false, true}) {
        const Outcome run = RunUpgrade(dir, chinese ? "zh" : "en", chinese ? kChinese : kEnglish);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, chinese ? "没有找到摄像头设备！\n" : "No video device!\n");
        const std::string where =
            c.reason[0] == ':' ? dir.string() : (dir / "cameras.json").string();
        EXPECT_EQ(run.err, std::string("quillon: ") + (chinese ? "原因：" : "Why:") +
                               "\nquillon:   " + where + c.reason + "\n");
    }
}

void MisspeltField(const fs::path& dir) {
    std::ofstream(dir / "cameras.json") << R"({"cameras": [{"nmae": "Cam"}]})";
}
void WrongType(const fs::path& dir) {
    std::ofstream(dir / "cameras.json") << R"({"cameras": [{"flash": {"size": "abc"}}]})";
}
void Fifo(const fs::path& dir) {
    ASSERT_EQ(::mkfifo((dir / "cameras.json").c_str(), 0644), 0);
}
void DeepNesting(const fs::path& dir) {
    std::ofstream(dir / "cameras.json") << std::string(100000, '[') << std::string(100000, ']');
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ReasonsTest,
    ::testing::Values(ReasonCase{"MisspeltField", MisspeltField,
                                 ": cameras[0].nmae: unknown field"},
                      ReasonCase{"WrongType", WrongType,
                                 R"(: cameras[0].flash.size: expected a number, got "abc")"},
                      ReasonCase{"Fifo", Fifo, " is not a regular file"},
                      ReasonCase{"DeepNesting", DeepNesting,
                                 ": cameras.json: lists and objects nest deeper than 64 levels"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reasons, AScenarioDirectoryThatDoesNotExist) {
    const ScratchDir output;
    const fs::path dir = output.Path() / "nowhere";
    const Outcome run = RunProgram(UpgradeLaunch(dir, "missing", kEnglish, output.Path()));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "No video device!\n");
    EXPECT_EQ(run.err, "quillon: Why:\nquillon:   scenario directory " + dir.string() +
                           " does not exist or is not a directory\n");
}

}  // namespace
}  // namespace quillon_test
