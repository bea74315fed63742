// Whole conversations with a virtual camera as the kernel holds them over
// USB/IP: enumeration, the driver's probe of the streaming interface, the
// extension unit's requests with their exchanges and trace, refusals with the
// request-error-code control, and the injected faults.
#include <gtest/gtest.h>

#include "platform/linux/uvc_descriptors.h"
#include "sim/status.h"
#include "sim/usb/descriptors.h"
#include "tests/sim/sim_test_support.h"
#include "tests/testing/scenario_builder.h"
#include "tests/usbface/usb_host.h"

namespace {

using namespace quillon_test;
using namespace sim::usb;

constexpr const char* kCamera = R"({
    "name": "USB 2.0 Camera", "path": "usb#vid_1d6b&pid_0102&mi_00#6&1a2b3c4d&0&0000",
    "nodes": 4, "xu_node": 2, "registers": {"0x101F": "0x40"}, "arch": 1,
    "flash": {"size": "0x10000"}})";

Bytes RegisterRead(uint16_t address) {
    return {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0x00, 0xFF};
}

TEST(UsbEnumeration, TheKernelsSequenceSucceeds) {
    TestCamera cam(kCamera);
    UsbHost host(*cam.camera);

    // Device descriptor: first as much as fits 64 bytes, then exactly.
    Received r = host.Control(GetDescriptor(1, 0, 64));
    EXPECT_EQ(r.reply.status, kStatusOk);
    ASSERT_EQ(r.data.size(), 18u);
    r = host.Control(GetDescriptor(1, 0, 18));
    ASSERT_EQ(r.data.size(), 18u);
    EXPECT_EQ(r.data[8] | r.data[9] << 8, 0x1d6b);

    // Configuration: its head, then the whole of it.
    r = host.Control(GetDescriptor(2, 0, 9));
    ASSERT_EQ(r.data.size(), 9u);
    const uint16_t total = static_cast<uint16_t>(r.data[2] | r.data[3] << 8);
    r = host.Control(GetDescriptor(2, 0, total));
    ASSERT_EQ(r.data.size(), total);
    Bytes sysfs = host.Control(GetDescriptor(1, 0, 18)).data;
    sysfs.insert(sysfs.end(), r.data.begin(), r.data.end());
    const auto parsed = platform::uvc::ParseVideoFunctions(sysfs, 1);
    ASSERT_EQ(parsed.functions.size(), 1u);
    const auto unit = platform::uvc::FindUnit(parsed.functions[0],
                                              platform::uvc::ToUsbGuid(sim::kExtensionUnitSet));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->unitId, 3);

    // Strings: the languages, then the product in US English.
    r = host.Control(GetDescriptor(3, 0, 255));
    EXPECT_EQ(r.data, (Bytes{4, 3, 0x09, 0x04}));
    r = host.Control(GetDescriptor(3, 1, 255));
    ASSERT_EQ(r.data.size(), 2u + 2 * 14);
    EXPECT_EQ(r.data[2], 'U');
    EXPECT_EQ(host.Control(GetDescriptor(3, 2, 255)).reply.status, kStatusStall);

    EXPECT_EQ(host.Control({0x00, 0x09, 1, 0, 0}).reply.status, kStatusOk);  // SET_CONFIGURATION
    r = host.Control({0x80, 0x08, 0, 0, 1});                                 // GET_CONFIGURATION
    EXPECT_EQ(r.data, Bytes{1});

    // uvcvideo: the streaming interface's setting 0, then the probe control.
    EXPECT_EQ(host.Control({0x01, 0x0B, 0, 1, 0}).reply.status, kStatusOk);
    r = host.Control(ClassRequest(kGetDef, 1, 0, kProbeControl, 26));
    ASSERT_EQ(r.data.size(), 26u);
    EXPECT_EQ(r.data[2], 1);  // format
    EXPECT_EQ(r.data[3], 1);  // frame
    Bytes asked = r.data;
    asked[2] = 7;  // a format the camera does not have: it keeps its own
    r = host.Control(ClassRequest(kSetCur, 1, 0, kProbeControl, 26), asked);
    EXPECT_EQ(r.reply.status, kStatusOk);
    EXPECT_EQ(r.reply.actualLength, 26);  // an OUT transfer reports what it took
    r = host.Control(ClassRequest(kGetCur, 1, 0, kProbeControl, 26));
    ASSERT_EQ(r.data.size(), 26u);
    const auto probe = DefaultProbe();
    EXPECT_EQ(r.data, Bytes(probe.begin(), probe.end()));

    // None of this reached the chip.
    EXPECT_EQ(cam.camera->ExchangeCount(), 0u);
    EXPECT_TRUE(cam.Trace().empty());
}

TEST(UsbEnumeration, WithoutBindThereIsNoStreamingInterface) {
    TestCamera cam(R"({"bind": false})");
    UsbHost host(*cam.camera);
    const Bytes config = host.Control(GetDescriptor(2, 0, 255)).data;
    ASSERT_GE(config.size(), 9u);
    EXPECT_EQ(config[4], 1);  // one interface
    EXPECT_EQ(host.Control({0x01, 0x0B, 0, 1, 0}).reply.status, kStatusStall);
    EXPECT_EQ(host.Control(ClassRequest(kGetCur, 1, 0, kProbeControl, 26)).reply.status,
              kStatusStall);
}

// The unit's GET_CUR and SET_CUR are the camera's exchanges, traced as the
// other face traces them; the driver's GET_LEN and GET_INFO are not.
TEST(UsbUnit, ExchangesMatchTheOtherFace) {
    quillon_test::ScenarioBuilder b;
    b.AddCamera().XuNode(2).Nodes(4).Arch(1).Register(0x1234, 0x56);
    auto installed = b.Install();
    sim::SimCamera& camera = installed.Camera(0);

    auto other = quillon_test::Open(0);
    installed.ClearTrace();  // the discovery's probe
    ASSERT_EQ(other.xu.Set(sim::kSelectorRegister, RegisterRead(0x1234)), sim::kStatusOk);
    EXPECT_EQ(other.xu.Get(sim::kSelectorRegister, 4)[2], 0x56);
    ASSERT_EQ(other.xu.Set(sim::kSelectorRegister, {0x34, 0x12, 0x57, 0x00}), sim::kStatusOk);
    const auto otherTrace = installed.Trace();
    ASSERT_EQ(otherTrace.size(), 3u);
    installed.ClearTrace();
    ASSERT_EQ(other.xu.WriteRegister(0x1234, 0x56), sim::kStatusOk);  // back as it was
    installed.ClearTrace();

    UsbHost host(camera);
    const uint32_t before = camera.ExchangeCount();
    Received r = host.Control(UnitRequest(kGetLen, 1, 2));
    EXPECT_EQ(r.data, (Bytes{4, 0}));
    r = host.Control(UnitRequest(kGetInfo, 1, 1));
    EXPECT_EQ(r.data, Bytes{0x03});
    r = host.Control(UnitRequest(kGetLen, 6, 2));
    EXPECT_EQ(r.data, (Bytes{64, 0}));
    r = host.Control(UnitRequest(kGetInfo, 5, 1));
    EXPECT_EQ(r.data, Bytes{0x01});  // the memory-type control is read-only
    EXPECT_EQ(camera.ExchangeCount(), before);

    EXPECT_EQ(host.Control(UnitRequest(kSetCur, 1, 4), RegisterRead(0x1234)).reply.status,
              kStatusOk);
    r = host.Control(UnitRequest(kGetCur, 1, 4));
    ASSERT_EQ(r.data.size(), 4u);
    EXPECT_EQ(r.data[2], 0x56);
    EXPECT_EQ(host.Control(UnitRequest(kSetCur, 1, 4), {0x34, 0x12, 0x57, 0x00}).reply.status,
              kStatusOk);
    EXPECT_EQ(installed.Trace(), otherTrace);
    EXPECT_EQ(camera.ExchangeCount(), before + 3);
    EXPECT_EQ(camera.Register(0x1234), 0x57);
}

struct Refusal {
    const char* name;
    const char* camera;
    SetupPacket request;
    Bytes out;
    uint8_t errorCode;
    bool exchange;  // reaches the camera (counted and traced)
};

class UsbRefusals : public testing::TestWithParam<Refusal> {};

// What a real unit rejects stalls; the request-error-code control then says
// why, once: the successful read clears it.
TEST_P(UsbRefusals, StallAndTellWhy) {
    const Refusal& c = GetParam();
    TestCamera cam(c.camera);
    UsbHost host(*cam.camera);
    EXPECT_EQ(host.Control(c.request, c.out).reply.status, kStatusStall);
    EXPECT_EQ(host.Control(ErrorCodeRequest()).data, Bytes{c.errorCode});
    EXPECT_EQ(host.Control(ErrorCodeRequest()).data, Bytes{kErrorNone});
    EXPECT_EQ(cam.camera->ExchangeCount(), c.exchange ? 1u : 0u);
    EXPECT_EQ(cam.Trace().size(), c.exchange ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, UsbRefusals,
    testing::Values(
        Refusal{"WrongLength", "{}", UnitRequest(kGetCur, 1, 5), {}, kErrorOutOfRange, true},
        Refusal{"SetOfAReadOnlyControl", "{}", UnitRequest(kSetCur, 5, 12), Bytes(12, 0),
                kErrorInvalidRequest, true},
        Refusal{"UndeclaredSelector",
                "{}",
                UnitRequest(kGetCur, 2, 4),
                {},
                kErrorInvalidControl,
                false},
        Refusal{"SelectorLeftOutOfBmControls",
                R"({"usb": {"controls": [1, 3, 4, 5]}})",
                UnitRequest(kGetCur, 6, 64),
                {},
                kErrorInvalidControl,
                false},
        Refusal{"SomeoneElsesUnit",
                R"({"usb": {"unit_guid": "01234567-89ab-cdef-0123-456789abcdef"}})",
                UnitRequest(kGetCur, 1, 4),
                {},
                kErrorInvalidControl,
                true},
        Refusal{"RangeOfAUnitControl",
                "{}",
                UnitRequest(kGetMax, 1, 4),
                {},
                kErrorInvalidRequest,
                false},
        Refusal{"NoUnitThere",
                R"({"xu_node": -1})",
                UnitRequest(kGetCur, 1, 4),
                {},
                kErrorInvalidUnit,
                false},
        Refusal{"OtherUnitId",
                R"({"usb": {"unit_id": 5}})",
                UnitRequest(kGetCur, 1, 4, 3),
                {},
                kErrorInvalidUnit,
                false},
        Refusal{"TerminalControl",
                "{}",
                UnitRequest(kGetCur, 1, 4, 1),
                {},
                kErrorInvalidControl,
                false},
        Refusal{"ProbeOfTheWrongLength",
                "{}",
                ClassRequest(kGetCur, 1, 0, kProbeControl, 34),
                {},
                kErrorOutOfRange,
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbFaults, FailAtStallsThatExchangeOnly) {
    TestCamera cam(R"({"faults": {"fail_at": [2]}})");
    UsbHost host(*cam.camera);
    EXPECT_EQ(host.Control(UnitRequest(kSetCur, 1, 4), RegisterRead(0x101F)).reply.status,
              kStatusOk);
    EXPECT_EQ(host.Control(UnitRequest(kGetCur, 1, 4)).reply.status, kStatusStall);
    EXPECT_EQ(host.Control(ErrorCodeRequest()).data, Bytes{kErrorUnknown});
    EXPECT_EQ(host.Control(UnitRequest(kGetCur, 1, 4)).reply.status, kStatusOk);
    const auto trace = cam.Trace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1], "0 GET 1 00000000 31");
}

// A hanging exchange leaves its transfer unanswered while the reader goes on:
// the host's UNLINK is answered at once, and the late answer never comes.
TEST(UsbFaults, HangIsUnlinkedWhileItHangs) {
    TestCamera cam(R"({"faults": {"hang_at": [1], "hang_ms": 5000}})");
    UsbHost host(*cam.camera);
    cam.clock->Hold();
    const uint32_t hanging = host.Submit(UnitRequest(kGetCur, 1, 4));
    cam.clock->WaitForSleeper();
    const uint32_t unlink = host.Unlink(hanging);
    Received r = host.Read();
    EXPECT_EQ(r.reply.command, kRetUnlink);
    EXPECT_EQ(r.reply.seqnum, unlink);
    EXPECT_EQ(r.reply.status, kStatusUnlinked);
    cam.clock->Release();
    // The next reply is for the next request, not the unlinked one.
    r = host.Control({0x80, 0x00, 0, 0, 2});
    EXPECT_EQ(r.reply.status, kStatusOk);
    EXPECT_EQ(cam.clock->NowMs(), 5000u);
    EXPECT_EQ(cam.Trace(), std::vector<std::string>{"0 GET 1 00000000 31"});
}

TEST(UsbFaults, HangThatOutlastsNoTimeoutStalls) {
    TestCamera cam(R"({"faults": {"hang_at": [1], "hang_ms": 300}})");
    UsbHost host(*cam.camera);
    EXPECT_EQ(host.Control(UnitRequest(kGetCur, 1, 4)).reply.status, kStatusStall);
    EXPECT_EQ(cam.clock->NowMs(), 300u);
}

// Unplugging pulls the device: the transfer is never answered, the owner is
// told to detach it, and nothing more comes from it.
TEST(UsbFaults, UnplugAtDetachesTheDevice) {
    TestCamera cam(R"({"faults": {"unplug_at": 2}})");
    UsbHost host(*cam.camera);
    EXPECT_EQ(host.Control(UnitRequest(kSetCur, 1, 4), RegisterRead(0x101F)).reply.status,
              kStatusOk);
    host.Submit(UnitRequest(kGetCur, 1, 4));
    host.WaitForUnplug();
    host.Submit(GetDescriptor(1, 0, 18));
    EXPECT_TRUE(host.Rest().empty());
    EXPECT_EQ(host.Unplugs(), 1);
    EXPECT_TRUE(host.Server().Unplugged());
    EXPECT_FALSE(cam.camera->Present());
    ASSERT_EQ(cam.Trace().size(), 2u);
    EXPECT_EQ(cam.Trace()[1], "0 GET 1 00000000 31");
}

TEST(UsbStreaming, BulkTransfersWaitUntilUnlinked) {
    TestCamera cam("{}");
    UsbHost host(*cam.camera);
    const uint32_t bulk = host.SubmitBulkIn(1, 38400);
    // The control pipe goes on meanwhile.
    EXPECT_EQ(host.Control({0x80, 0x00, 0, 0, 2}).reply.status, kStatusOk);
    host.Unlink(bulk);
    Received r = host.Read();
    EXPECT_EQ(r.reply.command, kRetUnlink);
    EXPECT_EQ(r.reply.status, kStatusUnlinked);
    // A transfer already answered: the unlink finds nothing to cancel.
    const uint32_t answered = host.Submit({0x80, 0x00, 0, 0, 2});
    EXPECT_EQ(host.Read().reply.seqnum, answered);
    host.Unlink(answered);
    r = host.Read();
    EXPECT_EQ(r.reply.command, kRetUnlink);
    EXPECT_EQ(r.reply.status, kStatusOk);
    // Other endpoints do not exist.
    host.SubmitBulkIn(2, 64);
    EXPECT_EQ(host.Read().reply.status, kStatusStall);
}

TEST(UsbEnumeration, OversizedControlIsReadAndRefused) {
    TestCamera cam("{}");
    UsbHost host(*cam.camera);
    const Bytes big(kMaxControlData + 100, 0xAB);
    EXPECT_EQ(
        host.Control(UnitRequest(kSetCur, 1, static_cast<uint16_t>(big.size())), big).reply.status,
        kStatusStall);
    // The stream stays in step.
    EXPECT_EQ(host.Control(GetDescriptor(1, 0, 18)).data.size(), 18u);
    EXPECT_EQ(cam.camera->ExchangeCount(), 0u);
}

}  // namespace
