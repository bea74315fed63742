// One process per camera: quillon told by QUILLON_DEVICE which camera to use
// works that camera only, so two of them started together on a two-camera
// system each upgrade their own, and a process holding one camera never turns
// away the process told to use the other.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camlib/camlib.h"
#include "camlib/library_state.h"
#include "sim/simulator.h"
#include "tests/testing/scenario_builder.h"
#include "transport/timed_calls.h"

extern char** environ;

namespace quillon_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kInUse[] = "in use by another program";
constexpr char kUpgraded[] = "Updating......\nUpdate successed\n";
const std::string kPaths[] = {"usb#vid_1d6b&pid_0102&mi_00#7&aa&0&0001",
                              "usb#vid_1d6b&pid_0102&mi_00#7&bb&0&0002"};

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Program {
    pid_t pid = -1;
    fs::path out, err;
    int exitCode = -1;  // -1: did not exit normally
    std::string stdOut, stdErr;
};

// Starts `quillon -h` with the console front end on the scenario in `dir`,
// told to use `device`; its output goes to files named after `tag` in `dir`.
Program Start(const fs::path& dir, const std::string& tag, const std::string& device,
              const std::string& lang = "en_US.UTF-8") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG" || name == "QUILLON_UI" ||
            name == "QUILLON_DEVICE" || name.rfind("QUILLON_SIMULATOR", 0) == 0 ||
            name == "DISPLAY" || name == "WAYLAND_DISPLAY")
            continue;
        env.push_back(entry);
    }
    env.push_back("LANG=" + lang);
    env.push_back("QUILLON_UI=console");
    env.push_back("QUILLON_SIMULATOR=" + dir.string());
    env.push_back("QUILLON_DEVICE=" + device);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = QUILLON_EXE, flag = "-h";
    char* argv[] = {exe.data(), flag.data(), nullptr};

    Program run;
    run.out = dir / (tag + ".out");
    run.err = dir / (tag + ".err");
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
    const std::vector<uint8_t> out = ReadBytes(run.out), err = ReadBytes(run.err);
    run.stdOut.assign(out.begin(), out.end());
    run.stdErr.assign(err.begin(), err.end());
}

Program RunQuillon(const fs::path& dir, const std::string& tag, const std::string& device,
                   const std::string& lang = "en_US.UTF-8") {
    Program run = Start(dir, tag, device, lang);
    Finish(run);
    return run;
}

class DeviceChoiceTest : public ::testing::Test {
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

    // Two cameras of the demo package (chip 0x88, ROM "QMCT0") holding the
    // old demo firmware, in cam0.bin and cam1.bin, written into a fresh directory.
    fs::path TwoOldCameras() const {
        ScenarioBuilder b;
        for (const std::string& path : kPaths) {
            b.AddCamera()
                .Path(path)
                .Register(0x101F, 0x5A)
                .Register(0x80F0, 0x88)
                .ReadOnly(0x80F0, 0xFF)
                .Arch(1)
                .CommandRegisters()
                .Rom(0xAFF8, "QMCT0", 1, 0x46)
                .FlashSize(0x40000)
                .FlashId(0x9F, {0xC2, 0x20, 0x10})
                .FlashData(0, oldImage_);
        }
        const fs::path dir = MakeTempDir();
        b.WriteTo(dir);
        return dir;
    }

    bool Holds(const fs::path& flashFile, const std::vector<uint8_t>& image) const {
        std::vector<uint8_t> flash = ReadBytes(flashFile);
        if (flash.size() > image.size()) flash.resize(image.size());
        return flash == image;
    }

    std::vector<uint8_t> oldImage_, newImage_;
};

TEST_F(DeviceChoiceTest, TwoProcessesStartedTogetherEachUpgradeTheirOwnCamera) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path dir = TwoOldCameras();
        Program first = Start(dir, "first", kPaths[0]);
        Program second = Start(dir, "second", kPaths[1]);
        Finish(first);
        Finish(second);
        for (const Program* run : {&first, &second}) {
            EXPECT_EQ(run->exitCode, 1) << run->stdErr;
            EXPECT_EQ(run->stdOut, kUpgraded);
            EXPECT_THAT(run->stdErr, Not(HasSubstr(kInUse)));
        }
        EXPECT_TRUE(Holds(dir / "cam0.bin", newImage_));
        EXPECT_TRUE(Holds(dir / "cam1.bin", newImage_));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// Deterministic overlap: this process holds the first camera through the
// library, as a quillon told to use it would, for as long as the test runs.
TEST_F(DeviceChoiceTest, WhileOneCameraIsHeldTheProcessToldToUseTheOtherUpgradesIt) {
    const fs::path dir = TwoOldCameras();
    std::string error;
    auto mine = sim::Simulator::Load(dir.string(), error, kPaths[0]);
    ASSERT_NE(mine, nullptr) << error;
    InstalledScenario installed(mine, dir);
    ASSERT_EQ(CamInitialize(nullptr), 0);

    const Program other = RunQuillon(dir, "other", kPaths[1]);
    EXPECT_EQ(other.exitCode, 1) << other.stdErr;
    EXPECT_EQ(other.stdOut, kUpgraded);
    EXPECT_TRUE(Holds(dir / "cam1.bin", newImage_));

    const Program same = RunQuillon(dir, "same", kPaths[0]);
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_EQ(same.stdOut, "No video device!\n");
    EXPECT_THAT(same.stdErr,
                HasSubstr("(flash file " + (dir / "cam0.bin").string() + "): " + kInUse));
    EXPECT_TRUE(Holds(dir / "cam0.bin", oldImage_));
}

TEST_F(DeviceChoiceTest, AChoiceThatFitsNoCameraIsNoVideoDeviceAndSaysWhy) {
    const fs::path dir = TwoOldCameras();
    for (const bool chinese : {false, true}) {
        const Program run = RunQuillon(dir, chinese ? "zh" : "en", "/dev/video7",
                                       chinese ? "zh_CN.UTF-8" : "en_US.UTF-8");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.stdOut, chinese ? "没有找到摄像头设备！\n" : "No video device!\n");
        EXPECT_EQ(run.stdErr, std::string("quillon: ") + (chinese ? "原因：" : "Why:") +
                                  "\nquillon:   QUILLON_DEVICE=/dev/video7: no such camera\n");
    }
    EXPECT_TRUE(Holds(dir / "cam0.bin", oldImage_));
    EXPECT_TRUE(Holds(dir / "cam1.bin", oldImage_));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace quillon_test
