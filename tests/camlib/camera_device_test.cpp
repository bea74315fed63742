// The device object: its fresh state, its DeviceInfo and its destruction order.
#include "camlib/camera_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/testing/fake_unit.h"

namespace quillon {
namespace {

using quillon_test::FakeUnit;

TEST(CameraDeviceObject, FreshState) {
    CameraDevice d(nullptr);
    EXPECT_EQ(d.LastError(), 0);
    EXPECT_TRUE(d.friendName.empty());
    EXPECT_TRUE(d.devicePath.empty());
    EXPECT_FALSE(d.chip.blockTransfer);
    EXPECT_FALSE(d.chip.channel.timedCalls.useWorkerThread);
    EXPECT_EQ(d.chip.channel.timedCalls.timeoutMs, 1000u);
    const DeviceInfo zero{};
    EXPECT_EQ(0, std::memcmp(&d.info, &zero, sizeof zero));
}

TEST(CameraDeviceObject, DeviceInfoRoundTripsByteForByte) {
    DeviceInfo rec;
    std::memset(&rec, 0, sizeof rec);
    const std::u16string name = u"USB 2.0 Camera";
    std::memcpy(rec.friendName, name.data(), name.size() * 2);
    // Bytes after the terminating zero belong to the record and come back as they were.
    rec.friendName[100] = u'x';
    for (int i = 0; i < 1024; ++i) rec.devicePath[i] = u'p';  // fills the field exactly
    rec.classSize = 0x20000;
    rec.chipID = 0x88;
    CameraDevice d(nullptr);
    d.SetDeviceInfo(rec);
    EXPECT_EQ(d.friendName, name);
    EXPECT_EQ(d.devicePath, std::u16string(1024, u'p'));
    DeviceInfo out;
    std::memset(&out, 0xAB, sizeof out);
    d.GetDeviceInfo(out);
    EXPECT_EQ(0, std::memcmp(&out, &rec, sizeof rec));
}

// The unit keeps the camera held for this process; the device lets it go
// when it is destroyed, and not before, without a last request.
TEST(CameraDeviceObject, DestructionLetsTheUnitGoAndSendsNothing) {
    bool unitGone = false;
    auto unit = FakeUnit::Create();
    unit->onDestroy = [&] { unitGone = true; };
    std::weak_ptr<FakeUnit> watch = unit;
    {
        CameraDevice d(std::move(unit));
        EXPECT_FALSE(unitGone);
        EXPECT_TRUE(watch.lock()->requests.empty());
    }
    EXPECT_TRUE(unitGone);
}

}  // namespace
}  // namespace quillon
