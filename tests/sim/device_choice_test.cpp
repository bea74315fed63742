// QUILLON_DEVICE on simulated cameras: only the camera whose path it names is
// listed, and the other cameras' flash files are never opened, so the process
// told to use another camera takes it undisturbed.
#include "platform/device_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"

namespace quillon_test {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kFirstPath[] = "usb#vid_1d6b&pid_0102&mi_00#6&1a2b3c4d&0&0000";
constexpr char kSecondPath[] = "usb#vid_1d6b&pid_0103&mi_00#6&1a2b3c4d&0&0001";

// Two cameras with flash files, and one without a path; the directory goes with it.
class TwoCameras {
  public:
    TwoCameras() : dir_(MakeTempDir()) {
        ScenarioBuilder b;
        b.AddCamera().Name("First").Path(kFirstPath).FlashFile("first.bin");
        b.AddCamera().Name("Second").Path(kSecondPath).FlashFile("second.bin");
        b.AddCamera().Name("Nameless path").NoPath();
        b.WriteTo(dir_);
    }
    ~TwoCameras() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& Dir() const { return dir_; }

    // A process's simulator on these cameras, told to use `choice`.
    std::shared_ptr<sim::Simulator> Load(const std::string& choice) const {
        std::string error;
        auto simulator = sim::Simulator::Load(dir_.string(), error, choice);
        EXPECT_NE(simulator, nullptr) << error;
        return simulator;
    }

  private:
    fs::path dir_;
};

std::vector<std::u16string> ListedNames(Backend& backend) {
    std::vector<std::u16string> names;
    for (const ListedCamera& c : backend.ListCameras()) names.push_back(c.friendlyName);
    return names;
}

// Whether this process has the file open.
bool OpenHere(const fs::path& file) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        if (!linkError && target == file) return true;
    }
    return false;
}

struct ChoiceCase {
    const char* name;
    const char* choice;
    const char16_t* listed;  // null: none, and the note says so
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class SimDeviceChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SimDeviceChoice, OnlyTheCameraWhosePathItNamesIsListed) {
    const ChoiceCase& c = GetParam();
    TwoCameras cameras;
    auto simulator = cameras.Load(c.choice);
    ASSERT_TRUE(simulator);
    if (c.listed) {
        EXPECT_THAT(ListedNames(*simulator), ElementsAre(c.listed));
        EXPECT_EQ(simulator->Diagnostics(), "");
    } else {
        EXPECT_THAT(ListedNames(*simulator), IsEmpty());
        EXPECT_EQ(simulator->Diagnostics(),
                  std::string("QUILLON_DEVICE=") + c.choice + ": no such camera");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, SimDeviceChoice,
    ::testing::Values(
        ChoiceCase{"SecondPath", kSecondPath, u"Second"},
        ChoiceCase{"FirstPath", kFirstPath, u"First"},
        ChoiceCase{"PathInCapitals", "USB#VID_1D6B&PID_0103&MI_00#6&1A2B3C4D&0&0001", u"Second"},
        ChoiceCase{"PartOfAPath", "usb#vid_1d6b&pid_0103&mi_00", nullptr},
        ChoiceCase{"PathWithMore", "usb#vid_1d6b&pid_0103&mi_00#6&1a2b3c4d&0&00011", nullptr},
        ChoiceCase{"ANameIsNoPath", "Second", nullptr},
        ChoiceCase{"NodeOfARealCamera", "/dev/video0", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimDeviceChoiceFiles, TheOtherCamerasFlashFilesAreNeverOpened) {
    TwoCameras cameras;
    auto second = cameras.Load(kSecondPath);
    ASSERT_TRUE(second);
    // Not created, not held open: neither read nor locked, not even for a moment.
    EXPECT_FALSE(fs::exists(cameras.Dir() / "first.bin"));
    EXPECT_TRUE(OpenHere(cameras.Dir() / "second.bin"));

    // The process told to use the first camera creates its file and takes it
    // while the second camera is held by the other.
    auto secondListed = second->ListCameras();
    ASSERT_EQ(secondListed.size(), 1u);
    auto secondHeld = secondListed[0].handle->OpenUnit(sim::kExtensionUnitSet);
    ASSERT_NE(secondHeld, nullptr);
    auto first = cameras.Load(kFirstPath);
    ASSERT_TRUE(first);
    EXPECT_EQ(fs::file_size(cameras.Dir() / "first.bin"), 0x20000u);
    auto firstListed = first->ListCameras();
    ASSERT_EQ(firstListed.size(), 1u);
    EXPECT_NE(firstListed[0].handle->OpenUnit(sim::kExtensionUnitSet), nullptr)
        << first->Diagnostics();
    EXPECT_EQ(first->Diagnostics(), "");
}

TEST(SimDeviceChoiceFiles, AChosenCameraUnpluggedIsNoSuchCameraUntilPluggedAgain) {
    TwoCameras cameras;
    auto simulator = cameras.Load(kFirstPath);
    ASSERT_TRUE(simulator);
    simulator->Unplug(0);
    EXPECT_THAT(ListedNames(*simulator), IsEmpty());
    EXPECT_EQ(simulator->Diagnostics(),
              std::string("QUILLON_DEVICE=") + kFirstPath + ": no such camera");
    simulator->Plug(0);
    EXPECT_THAT(ListedNames(*simulator), ElementsAre(u"First"));
    EXPECT_EQ(simulator->Diagnostics(), "");
}

// QUILLON_DEVICE set for the duration of a test; empty is as good as unset.
class DeviceVariable {
  public:
    explicit DeviceVariable(const char* value) { ::setenv(kDeviceChoiceVariable, value, 1); }
    ~DeviceVariable() { ::unsetenv(kDeviceChoiceVariable); }
};

TEST(SimDeviceChoiceFiles, TheBackendIsToldTheChoiceByTheEnvironment) {
    TwoCameras cameras;
    std::string error;
    {
        DeviceVariable variable(kSecondPath);
        auto backend = MakeSimulatorBackend(cameras.Dir().string(), error);
        ASSERT_TRUE(backend) << error;
        EXPECT_THAT(ListedNames(*backend), ElementsAre(u"Second"));
    }
    {
        DeviceVariable variable("");
        auto backend = MakeSimulatorBackend(cameras.Dir().string(), error);
        ASSERT_TRUE(backend) << error;
        EXPECT_EQ(ListedNames(*backend).size(), 3u);
    }
}

}  // namespace
}  // namespace quillon_test
