// One process works a camera at a time: the library holds every camera it
// keeps, from enumeration until the camera leaves the registry, and tells why
// it left out a camera that another process holds. A second simulator loaded
// from the same scenario files stands for the other process: it has its own
// open flash files, as another process has.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "camlib/camera_manager.h"
#include "camlib/camlib.h"
#include "camlib/library_state.h"
#include "sim/simulator.h"
#include "tests/testing/camera_presets.h"
#include "tests/testing/scenario_builder.h"
#include "transport/timed_calls.h"
#include "transport/xu_controls.h"

namespace quillon {
namespace {

using quillon_test::CameraBuilder;
using quillon_test::Qualifying;
using quillon_test::ScenarioBuilder;
using ::testing::HasSubstr;

// The other process: its own simulator on the scenario's files, told to use
// `choice` (QUILLON_DEVICE) when one is given.
class OtherProcess {
  public:
    explicit OtherProcess(const std::string& dir, const std::string& choice = {}) {
        std::string error;
        sim_ = sim::Simulator::Load(dir, error, choice);
        EXPECT_NE(sim_, nullptr) << error;
    }
    // Opens camera `position` of the listing as the library would; true while
    // this process now holds it.
    bool Take(uint32_t position) {
        const auto cameras = sim_->ListCameras();
        if (position >= cameras.size()) return false;
        auto unit = cameras[position].handle->OpenUnit(XU_PROPSET);
        if (!unit) return false;
        units_.push_back(std::move(unit));
        return true;
    }
    void LetGo() { units_.clear(); }
    std::string Reasons() const { return sim_->Diagnostics(); }

  private:
    std::shared_ptr<sim::Simulator> sim_;
    std::vector<std::shared_ptr<platform::UnitTransport>> units_;
};

std::string Diagnostics() {
    char text[1024];
    EXPECT_EQ(CamGetDiagnostics(text, sizeof text), 0);
    return text;
}

class CameraHold : public ::testing::Test {
  protected:
    void SetUp() override { ResetLibraryForTesting(); }
    void TearDown() override {
        WaitForTimedWorkers();
        ResetLibraryForTesting();
    }
};

TEST_F(CameraHold, ACameraAnotherProcessHoldsIsLeftOutWithTheReason) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("Held").FlashFile("cam0.bin"));
    Qualifying(b.AddCamera().Name("Free").FlashFile("cam1.bin"));
    auto sim = b.Install();
    OtherProcess other(sim.Dir().string());
    ASSERT_TRUE(other.Take(0));

    ASSERT_EQ(CamInitialize(nullptr), 0);
    DeviceInfo infos[2];
    int32_t count = 0;
    ASSERT_EQ(CamEnumDevices(infos, &count, 2), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::u16string(infos[0].friendName), u"Free");
    EXPECT_EQ(Diagnostics(), "Held (flash file " + (sim.Dir() / "cam0.bin").string() +
                                 "): in use by another program");

    // Once the other process lets go, the next enumeration takes the camera.
    other.LetGo();
    ASSERT_EQ(CamEnumDevices(infos, &count, 2), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Diagnostics(), "");
}

TEST_F(CameraHold, WithEveryCameraHeldInitialisationFailsAndSaysWhy) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("Held").FlashFile("cam0.bin"));
    auto sim = b.Install();
    OtherProcess other(sim.Dir().string());
    ASSERT_TRUE(other.Take(0));

    EXPECT_EQ(CamInitialize(nullptr), 1);
    int32_t error = 0;
    ASSERT_EQ(CamGetLastError(&error), 0);
    EXPECT_EQ(error, ERR_ENUM_FAILED);
    EXPECT_THAT(Diagnostics(), HasSubstr("Held (flash file "));
    EXPECT_THAT(Diagnostics(), HasSubstr("in use by another program"));
}

TEST_F(CameraHold, TheRegistryHoldsItsCamerasAcrossEnumerationsAndLetsGoOfDroppedOnes) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().FlashFile("cam0.bin"));
    Qualifying(b.AddCamera().FlashFile("cam1.bin"));
    auto sim = b.Install();
    OtherProcess other(sim.Dir().string());

    ASSERT_EQ(CamInitialize(nullptr), 0);
    EXPECT_FALSE(other.Take(0));
    EXPECT_THAT(other.Reasons(), HasSubstr("in use by another program"));

    // Enumerating again binds each camera anew; the kept devices keep the hold.
    DeviceInfo infos[2];
    int32_t count = 0;
    ASSERT_EQ(CamEnumDevices(infos, &count, 2), 0);
    ASSERT_EQ(CamEnumDevices(infos, &count, 2), 0);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(other.Take(0));
    EXPECT_FALSE(other.Take(1));

    // A camera that leaves the registry is let go; the other stays held.
    sim->Unplug(0);
    ASSERT_EQ(CamEnumDevices(infos, &count, 2), 0);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(other.Take(0));
    EXPECT_FALSE(other.Take(1));
}

TEST_F(CameraHold, TheHolderReadsTheFlashAsTheOtherProcessLeftIt) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().FlashFile("cam0.bin"));
    auto sim = b.Install();
    // Another process wrote the flash file after this one loaded the scenario.
    const std::vector<uint8_t> written = {0xA5, 0x5A, 0xC3};
    {
        std::string error;
        auto writer = sim::Simulator::Load(sim.Dir().string(), error);
        ASSERT_NE(writer, nullptr) << error;
        ASSERT_TRUE(writer->Camera(0).Flash().LockFile());
        ASSERT_TRUE(writer->Camera(0).Flash().ProgramFromChip(0x10, written, 0x06, 0x02));
        writer->Camera(0).Flash().UnlockFile();
    }
    ASSERT_EQ(CamInitialize(nullptr), 0);
    const std::vector<uint8_t> flash = sim.Camera(0).FlashContents();
    EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 0x10, flash.begin() + 0x13), written);
}

// QUILLON_DEVICE: a process told to use one camera keeps that camera only,
// so the process told to use the other one takes it (a factory line runs one
// process per camera).
TEST_F(CameraHold, AProcessToldToUseOneCameraLeavesTheOtherToItsOwnProcess) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("A").Path("usb#a").FlashFile("a.bin"));
    Qualifying(b.AddCamera().Name("B").Path("usb#b").FlashFile("b.bin"));
    const std::filesystem::path dir = quillon_test::MakeTempDir();
    b.WriteTo(dir);
    std::string error;
    auto mine = sim::Simulator::Load(dir.string(), error, "usb#b");
    ASSERT_NE(mine, nullptr) << error;
    quillon_test::InstalledScenario installed(mine, dir);

    ASSERT_EQ(CamInitialize(nullptr), 0);
    DeviceInfo infos[2];
    int32_t count = 0;
    ASSERT_EQ(CamEnumDevices(infos, &count, 2), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::u16string(infos[0].devicePath), u"usb#b");
    EXPECT_EQ(Diagnostics(), "");

    OtherProcess toldA(dir.string(), "usb#a");
    EXPECT_TRUE(toldA.Take(0)) << toldA.Reasons();
    OtherProcess toldB(dir.string(), "usb#b");
    EXPECT_FALSE(toldB.Take(0));
    EXPECT_THAT(toldB.Reasons(), HasSubstr("B (flash file "));
    EXPECT_THAT(toldB.Reasons(), HasSubstr("in use by another program"));

    // With camera A held by the other process, this one still sees only its own.
    ASSERT_EQ(CamEnumDevices(infos, &count, 2), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Diagnostics(), "");
}

TEST_F(CameraHold, AChoiceThatFitsNoCameraFailsInitialisationAndSaysWhy) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Path("usb#a"));
    const std::filesystem::path dir = quillon_test::MakeTempDir();
    b.WriteTo(dir);
    std::string error;
    auto mine = sim::Simulator::Load(dir.string(), error, "usb#z");
    ASSERT_NE(mine, nullptr) << error;
    quillon_test::InstalledScenario installed(mine, dir);

    EXPECT_EQ(CamInitialize(nullptr), 1);
    int32_t code = 0;
    ASSERT_EQ(CamGetLastError(&code), 0);
    EXPECT_EQ(code, ERR_ENUM_FAILED);
    EXPECT_EQ(Diagnostics(), "QUILLON_DEVICE=usb#z: no such camera");
}

}  // namespace
}  // namespace quillon
