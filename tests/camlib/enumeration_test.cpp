// Enumeration against simulated cameras, also as they change between
// enumerations in one process.
#include <gtest/gtest.h>

#include <string>

#include "camlib/camera_device.h"
#include "camlib/camera_manager.h"
#include "tests/testing/camera_presets.h"
#include "tests/testing/scenario_builder.h"
#include "transport/timed_calls.h"

namespace quillon {
namespace {

using quillon_test::CameraBuilder;
using quillon_test::Qualifying;
using quillon_test::ScenarioBuilder;

// Each test works on the process-wide CameraManager singleton, so the fixture resets it before and
// after every test to keep enumeration state from carrying over.
class Enumeration : public ::testing::Test {
  protected:
    CameraManager& m = CameraManager::Instance();
    void SetUp() override { m.ResetForTesting(); }
    void TearDown() override {
        // Waits for the timed workers to finish before resetting, so the registry is reset only
        // once they are done.
        WaitForTimedWorkers();
        m.ResetForTesting();
    }
    // Dereferences DeviceAt without a null check, so call it only for an index that holds a
    // device.
    std::u16string NameAt(uint32_t i) { return m.DeviceAt(i)->friendName; }
};

// Five cameras are offered and three fail one condition each: no XU node, a chip register value of
// 0x12, or a refused bind. Only the two Qualifying ones are kept, in the order they were added,
// and index 0 becomes selected.
TEST_F(Enumeration, TwoQualifyingCamerasInOrderFirstSelected) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("First"));
    b.AddCamera().Name("No unit").XuNode(-1);
    b.AddCamera().Name("Unknown chip").Register(0x80F0, 0x12);
    b.AddCamera().Name("Cannot bind").Bind(false);
    Qualifying(b.AddCamera().Name("Second"));
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    ASSERT_EQ(m.DeviceCount(), 2u);
    EXPECT_EQ(NameAt(0), u"First");
    EXPECT_EQ(NameAt(1), u"Second");
    EXPECT_EQ(m.selectedIndex, 0);
    // The expected chip ID and class size follow from the registers the Qualifying preset sets.
    DeviceInfo info;
    m.DeviceAt(1)->GetDeviceInfo(info);
    EXPECT_EQ(info.chipID, 0x88);
    EXPECT_EQ(info.classSize, 0x20000u);
    EXPECT_TRUE(m.DeviceAt(0)->chip.blockTransfer);
    EXPECT_EQ(m.DeviceAt(0)->chip.profile.registers[REG_SF_CS], 0x8E11);
}

// Enumerating again with the same cameras must reuse the same CameraDevice pointers and keep their
// per-device error code and the selected index.
TEST_F(Enumeration, KeptCamerasKeepTheirObjectsStateAndSelection) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    CameraDevice* first = m.DeviceAt(0);
    CameraDevice* second = m.DeviceAt(1);
    // 18 is a marker: a rebuilt object would report its own error code instead.
    second->SetLastError(18);
    ASSERT_EQ(m.SelectDevice(1), 0);
    ASSERT_EQ(m.EnumerateDevices(), 0);
    EXPECT_EQ(m.DeviceAt(0), first);
    EXPECT_EQ(m.DeviceAt(1), second);
    EXPECT_EQ(second->LastError(), 18);
    EXPECT_EQ(m.selectedIndex, 1);
    // Re-probing a kept camera must leave its timed-call settings as they were: no worker thread
    // and a 1000 ms timeout.
    EXPECT_FALSE(
        second->chip.channel.timedCalls.useWorkerThread);  // the probes put the settings back
    EXPECT_EQ(second->chip.channel.timedCalls.timeoutMs, 1000u);
}

// Unplugging the selected camera at index 0 moves B down to index 0 as the same object. The
// selection stays at 0, which now names B.
TEST_F(Enumeration, SelectedCameraUnpluggedSelectionFallsToTheOther) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("A"));
    Qualifying(b.AddCamera().Name("B"));
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    // B's pointer is saved before the unplug to check that its object survives the move.
    CameraDevice* b0 = m.DeviceAt(1);
    ASSERT_EQ(m.SelectDevice(0), 0);
    sim->Unplug(0);
    ASSERT_EQ(m.EnumerateDevices(), 0);
    ASSERT_EQ(m.DeviceCount(), 1u);
    EXPECT_EQ(NameAt(0), u"B");
    EXPECT_EQ(m.DeviceAt(0), b0);
    EXPECT_EQ(m.selectedIndex, 0);
}

// Selection is kept by camera, not by slot: B was selected at index 1 and is still selected at
// index 0.
TEST_F(Enumeration, SelectionFollowsAKeptCameraToItsNewPlace) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("A"));
    Qualifying(b.AddCamera().Name("B"));
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    ASSERT_EQ(m.SelectDevice(1), 0);
    sim->Unplug(0);
    ASSERT_EQ(m.EnumerateDevices(), 0);
    EXPECT_EQ(m.selectedIndex, 0);
    EXPECT_EQ(NameAt(0), u"B");
}

// After unplug and replug the old object no longer passes its probe, so enumeration builds a new
// one with a fresh error code.
TEST_F(Enumeration, ReplugMakesTheOldObjectFailItsProbeAndANewOneTakesItsPlace) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    CameraDevice* old = m.DeviceAt(0);
    // 13 marks the old object, so a reused object would show it.
    old->SetLastError(13);
    sim->Unplug(0);
    sim->Plug(0);
    ASSERT_EQ(m.EnumerateDevices(), 0);
    ASSERT_EQ(m.DeviceCount(), 1u);
    EXPECT_NE(m.DeviceAt(0), old);
    EXPECT_EQ(m.DeviceAt(0)->LastError(), 0);
    EXPECT_EQ(m.DeviceAt(0)->ProbeChip(), 0);
}

// A camera that stops answering between enumerations is removed and the remaining one moves to
// index 0.
TEST_F(Enumeration, ACameraThatStopsAnsweringIsDropped) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("Silent"));
    Qualifying(b.AddCamera().Name("Fine"));
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    sim->SetAnswering(0, false);
    ASSERT_EQ(m.EnumerateDevices(), 0);
    ASSERT_EQ(m.DeviceCount(), 1u);
    EXPECT_EQ(NameAt(0), u"Fine");
}

// With no video input device at all, enumeration returns 1 and leaves the count, the objects and
// the selection as they were.
TEST_F(Enumeration, NoVideoInputDeviceLeavesTheRegistryAsItWas) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    ASSERT_EQ(m.SelectDevice(1), 0);
    CameraDevice* kept = m.DeviceAt(1);
    sim->Unplug(0);
    sim->Unplug(1);
    EXPECT_EQ(m.EnumerateDevices(), 1);
    EXPECT_EQ(m.DeviceCount(), 2u);
    EXPECT_EQ(m.DeviceAt(1), kept);
    EXPECT_EQ(m.selectedIndex, 1);
}

// Cameras are present but none qualifies: enumeration returns 1 and empties every slot, yet keeps
// the count at 2 and the selected index at 1.
TEST_F(Enumeration, NoneQualifyingEmptiesEverySlotAndKeepsCountAndSelection) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    ASSERT_EQ(m.SelectDevice(1), 0);
    sim->Camera(0).SetRegister(0x80F0, 0x12);  // now an unknown chip
    sim->Camera(1).SetRegister(0x80F0, 0x12);
    EXPECT_EQ(m.EnumerateDevices(), 1);
    EXPECT_EQ(m.DeviceCount(), 2u);
    EXPECT_EQ(m.selectedIndex, 1);
    // Index 2, one past the count, is checked as well and must also be null.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(m.DeviceAt(i), nullptr);
    EXPECT_EQ(m.SelectedDevice(), nullptr);
}

// A first enumeration where nothing qualifies gives a count of 0 and the selected index -1.
TEST_F(Enumeration, FirstEnumerationWithNothingQualifyingFails) {
    ScenarioBuilder b;
    b.AddCamera().XuNode(-1);
    auto sim = b.Install();
    EXPECT_EQ(m.EnumerateDevices(), 1);
    EXPECT_EQ(m.DeviceCount(), 0u);
    EXPECT_EQ(m.selectedIndex, -1);
}

// A camera with no readable name or path must get empty texts, not the first camera's name and
// path.
TEST_F(Enumeration, UnreadableTextsAreEmptyNotThePreviousCameras) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("Named").Path("usb#vid_1111&pid_2222#a"));
    Qualifying(b.AddCamera().NoName().NoPath());
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    ASSERT_EQ(m.DeviceCount(), 2u);
    EXPECT_EQ(m.DeviceAt(1)->friendName, u"");
    EXPECT_EQ(m.DeviceAt(1)->devicePath, u"");
    DeviceInfo info;
    m.DeviceAt(1)->GetDeviceInfo(info);
    EXPECT_EQ(info.friendName[0], 0);
}

TEST_F(Enumeration, LongTextsAreCutToTheRecordAndStillMatchThemselves) {
    const std::string longName(1500, 'n');
    // The prefix is 22 characters, so 1002 'p' characters bring the path to 1024.
    std::string exactPath = "usb#vid_1d6b&pid_0102#";
    exactPath += std::string(1024 - exactPath.size(), 'p');  // fills the field exactly
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name(longName).Path(exactPath));
    auto sim = b.Install();
    ASSERT_EQ(m.EnumerateDevices(), 0);
    CameraDevice* d = m.DeviceAt(0);
    // The 1500-character name is cut to 1024 characters, the length of the record field.
    EXPECT_EQ(d->friendName, std::u16string(1024, u'n'));
    EXPECT_EQ(d->devicePath.size(), 1024u);
    // The vendor and product IDs are still parsed from the start of the path after it fills the
    // field.
    EXPECT_EQ(d->VidPidString(), "1d6b0102");
    // A second enumeration must match the camera by its cut texts and reuse the same object.
    ASSERT_EQ(m.EnumerateDevices(), 0);
    EXPECT_EQ(m.DeviceAt(0), d);
}

}  // namespace
}  // namespace quillon
