// Two programs on one camera: one process works a camera at a time. The test
// process holds a simulated camera through the library (as a first quillon
// would) while the built quillon runs on the same scenario at each phase of a
// burn; and two quillon processes are started together on one camera.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "camlib/camlib.h"
#include "camlib/library_state.h"
#include "tests/testing/scenario_builder.h"
#include "transport/timed_calls.h"

extern char** environ;

namespace quillon_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kInUse[] = "in use by another program";

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

struct Program {
    pid_t pid = -1;
    fs::path out, err;
    int exitCode = -1;  // -1: did not exit normally
    std::string stdOut, stdErr;
};

// Starts `quillon -h` with the console front end on the scenario in `dir`;
// its output goes to files named after `tag` in `outputDir` (empty: `dir`).
Program Start(const fs::path& dir, const std::string& tag, const std::string& lang,
              const fs::path& outputDir = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG" || name == "QUILLON_UI" ||
            name.rfind("QUILLON_SIMULATOR", 0) == 0 || name == "DISPLAY" ||
            name == "WAYLAND_DISPLAY")
            continue;
        env.push_back(entry);
    }
    env.push_back("LANG=" + lang);
    env.push_back("QUILLON_UI=console");
    env.push_back("QUILLON_SIMULATOR=" + dir.string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = QUILLON_EXE, flag = "-h";
    char* argv[] = {exe.data(), flag.data(), nullptr};

    Program run;
    const fs::path& output = outputDir.empty() ? dir : outputDir;
    run.out = output / (tag + ".out");
    run.err = output / (tag + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int rc = posix_spawn(&run.pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot run " << exe << ": " << std::strerror(rc);
        run.pid = -1;
    }
    return run;
}

void Finish(Program& run) {
    if (run.pid <= 0) return;
    int status = 0;
    waitpid(run.pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.stdOut = ReadText(run.out);
    run.stdErr = ReadText(run.err);
}

Program RunQuillon(const fs::path& dir, const std::string& tag,
                   const std::string& lang = "en_US.UTF-8") {
    Program run = Start(dir, tag, lang);
    Finish(run);
    return run;
}

// The camera of the demo package: chip 0x88 (ROM "QMCT0") holding `firmware`.
void DemoCamera(ScenarioBuilder& b, const std::vector<uint8_t>& firmware) {
    b.AddCamera()
        .Register(0x101F, 0x5A)
        .Register(0x80F0, 0x88)
        .ReadOnly(0x80F0, 0xFF)
        .Arch(1)
        .CommandRegisters()
        .Rom(0xAFF8, "QMCT0", 1, 0x46)
        .FlashSize(0x40000)
        .FlashId(0x9F, {0xC2, 0x20, 0x10})
        .FlashData(0, firmware);
}

class TwoProgramsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!QUILLON_EMBEDDED_PACKAGE_IS_DEMO)
            GTEST_SKIP() << "quillon carries another package than the demo package";
        oldImage_ = ReadBytes(QUILLON_DEMO_FIRMWARE_OLD);
        newImage_ = ReadBytes(QUILLON_DEMO_FIRMWARE_NEW);
        ASSERT_FALSE(oldImage_.empty());
        ASSERT_NE(oldImage_, newImage_);
        quillon::ResetLibraryForTesting();
    }
    void TearDown() override {
        quillon::WaitForTimedWorkers();
        quillon::ResetLibraryForTesting();
    }

    bool FlashHolds(const fs::path& dir, const std::vector<uint8_t>& image) const {
        std::vector<uint8_t> flash = ReadBytes(dir / "cam0.bin");
        if (flash.size() > image.size()) flash.resize(image.size());
        return flash == image;
    }

    std::vector<uint8_t> oldImage_, newImage_;
};

// What the second program must do while the camera is held: write nothing,
// say "No video device!" and why (the reason in English, its heading in the
// user's language).
void ExpectTurnedAway(const Program& run, const fs::path& dir, const std::vector<uint8_t>& before,
                      const char* phase, bool chinese = false) {
    SCOPED_TRACE(phase);
    EXPECT_EQ(run.exitCode, 0) << run.stdErr;
    EXPECT_EQ(run.stdOut, chinese ? "没有找到摄像头设备！\n" : "No video device!\n");
    EXPECT_THAT(run.stdErr, HasSubstr(chinese ? "quillon: 原因：\n" : "quillon: Why:\n"));
    EXPECT_THAT(run.stdErr, HasSubstr("Simulated Camera 0 (flash file " +
                                      (dir / "cam0.bin").string() + "): " + kInUse));
    EXPECT_TRUE(ReadBytes(dir / "cam0.bin") == before) << "the second program changed the flash";
}

struct BurnWatch {
    fs::path dir;
    const std::vector<uint8_t>* oldImage;
    bool ran = false;
    Program run{};
};

// Halfway through the burn the flash holds neither image: the second program
// runs then, and must leave the half-written flash alone.
void AtHalfway(void* context, float fraction) {
    auto* watch = static_cast<BurnWatch*>(context);
    if (watch->ran || fraction < 0.5f) return;
    watch->ran = true;
    const std::vector<uint8_t> before = ReadBytes(watch->dir / "cam0.bin");
    watch->run = RunQuillon(watch->dir, "during-burn");
    ExpectTurnedAway(watch->run, watch->dir, before, "during the burn");
}

TEST_F(TwoProgramsTest, WhileOneProcessHoldsTheCameraAnotherWritesNothingAndSaysWhy) {
    ScenarioBuilder b;
    DemoCamera(b, oldImage_);
    auto sim = b.Install();
    const fs::path dir = sim.Dir();

    ASSERT_EQ(CamInitialize(nullptr), 0);
    ExpectTurnedAway(RunQuillon(dir, "kept"), dir, ReadBytes(dir / "cam0.bin"), "camera kept");
    ExpectTurnedAway(RunQuillon(dir, "kept-zh", "zh_CN.UTF-8"), dir, ReadBytes(dir / "cam0.bin"),
                     "camera kept, Chinese", true);

    int32_t flashType = 0;
    ASSERT_EQ(CamGetFlashType(&flashType, 1), 0);
    ExpectTurnedAway(RunQuillon(dir, "identified"), dir, ReadBytes(dir / "cam0.bin"),
                     "flash identified");

    BurnWatch watch{dir, &oldImage_};
    ASSERT_EQ(CamBurnFirmware(newImage_.data(), static_cast<int32_t>(newImage_.size()), AtHalfway,
                              &watch, flashType, 1),
              0);
    EXPECT_TRUE(watch.ran);
    EXPECT_TRUE(FlashHolds(dir, newImage_));
    ExpectTurnedAway(RunQuillon(dir, "burnt"), dir, ReadBytes(dir / "cam0.bin"), "after the burn");
    (void)CamFinishUpgrade();
    ExpectTurnedAway(RunQuillon(dir, "finished"), dir, ReadBytes(dir / "cam0.bin"),
                     "after finishing");

    // Letting the camera go (the registry empties) lets the next program in.
    quillon::ResetLibraryForTesting();
    const Program after = RunQuillon(dir, "released");
    EXPECT_THAT(after.stdErr, Not(HasSubstr(kInUse)));
    EXPECT_THAT(after.stdOut, Not(HasSubstr("No video device!")));
    EXPECT_TRUE(FlashHolds(dir, newImage_));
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
        const fs::path dir = MakeTempDir();
        b.WriteTo(dir);

        Program first = Start(dir, "first", "en_US.UTF-8");
        Program second = Start(dir, "second", "en_US.UTF-8");
        Finish(first);
        Finish(second);

        int upgraded = 0;
        for (const Program* run : {&first, &second}) {
            if (run->exitCode == 1) {
                ++upgraded;
                EXPECT_EQ(run->stdOut, "Updating......\nUpdate successed\n");
            } else {
                EXPECT_EQ(run->exitCode, 0) << run->stdErr;
                EXPECT_EQ(run->stdOut, "No video device!\n");
                EXPECT_THAT(run->stdErr, HasSubstr(kInUse));
            }
        }
        EXPECT_GE(upgraded, 1) << first.stdErr << second.stdErr;
        EXPECT_TRUE(FlashHolds(dir, newImage_));
        std::error_code ec;
        fs::remove_all(dir, ec);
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
    const fs::path dir = MakeTempDir();
    c.arrange(dir);
    for (const bool chinese : {false, true}) {
        const Program run =
            RunQuillon(dir, chinese ? "zh" : "en", chinese ? "zh_CN.UTF-8" : "en_US.UTF-8");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.stdOut, chinese ? "没有找到摄像头设备！\n" : "No video device!\n");
        const std::string where =
            c.reason[0] == ':' ? dir.string() : (dir / "cameras.json").string();
        EXPECT_EQ(run.stdErr, std::string("quillon: ") + (chinese ? "原因：" : "Why:") +
                                  "\nquillon:   " + where + c.reason + "\n");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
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
    const fs::path output = MakeTempDir();
    const fs::path dir = output / "nowhere";
    Program run = Start(dir, "missing", "en_US.UTF-8", output);
    Finish(run);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stdOut, "No video device!\n");
    EXPECT_EQ(run.stdErr, "quillon: Why:\nquillon:   scenario directory " + dir.string() +
                              " does not exist or is not a directory\n");
    std::error_code ec;
    fs::remove_all(output, ec);
}

}  // namespace
}  // namespace quillon_test
