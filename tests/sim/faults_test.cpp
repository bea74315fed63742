// Injected faults and a changing system: failing and hanging exchanges, cameras
// unplugged, plugged in again, silent, or added while the process runs.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/sim/sim_test_support.h"

namespace quillon_test {
namespace {

using namespace platform;
using sim::kStatusDeviceFailure;
using sim::kStatusOk;

TEST(Faults, FailAtFailsThoseExchangesAndChangesNothing) {
    ScenarioBuilder b;
    // Exchanges are numbered from 1 for each camera, and FailAt(2) and FailAt(4) fail exactly
    // those two.
    b.AddCamera().FailAt(2).FailAt(4);
    auto sim = b.Install();
    OpenCamera cam = Open(0);
    EXPECT_EQ(cam.xu.WriteRegister(0x2000, 0x11), kStatusOk);             // 1
    // The failed write at exchange 2 leaves register 0x2000 holding 0x11 from exchange 1.
    EXPECT_EQ(cam.xu.WriteRegister(0x2000, 0x22), kStatusDeviceFailure);  // 2
    EXPECT_EQ(cam.xu.Set(1, {0x00, 0x20, 0x00, 0xFF}), kStatusOk);        // 3
    Bytes data;
    // The Get that fails at exchange 4 does not use up the read request set up by exchange 3.
    // Exchange 5 therefore still answers with 0x11 in byte 2.
    EXPECT_EQ(cam.xu.Get(1, 4, data), kStatusDeviceFailure);                              // 4
    EXPECT_EQ(cam.xu.Get(1, 4, data), kStatusOk) << "the read request is still pending";  // 5
    EXPECT_EQ(data[2], 0x11);
    EXPECT_EQ(sim.Camera(0).ExchangeCount(), 5u);
}

// Each camera keeps its own count even when exchanges interleave. Camera 1 fails on its first
// exchange, and camera 0 fails on its second, which comes fourth overall.
TEST(Faults, ExchangeNumbersCountPerCamera) {
    ScenarioBuilder b;
    b.AddCamera().FailAt(2);
    b.AddCamera().FailAt(1);
    auto sim = b.Install();
    OpenCamera a = Open(0), c = Open(1);
    EXPECT_EQ(a.xu.WriteRegister(0x10, 1), kStatusOk);
    EXPECT_EQ(c.xu.WriteRegister(0x10, 1), kStatusDeviceFailure);
    EXPECT_EQ(c.xu.WriteRegister(0x10, 1), kStatusOk);
    EXPECT_EQ(a.xu.WriteRegister(0x10, 1), kStatusDeviceFailure);
}

TEST(Faults, MalformedRequestsCountAsExchanges) {
    ScenarioBuilder b;
    b.AddCamera().FailAt(2);
    auto sim = b.Install();
    OpenCamera cam = Open(0);
    // Malformed requests still take an exchange number. At number 2 the injected fault is reported
    // in place of the bad length, and the same request at number 3 gets kStatusBadLength.
    EXPECT_EQ(cam.xu.Set(9, Bytes(4, 0)), sim::kStatusNotFound);   // 1
    EXPECT_EQ(cam.xu.Set(1, Bytes(3, 0)), kStatusDeviceFailure);   // 2: the fault wins
    EXPECT_EQ(cam.xu.Set(1, Bytes(3, 0)), sim::kStatusBadLength);  // 3
}

TEST(Faults, HangAtTakesHangMsOnTheVirtualClock) {
    ScenarioBuilder b;
    // The builder is on the virtual clock here. The hang at exchange 2 advances NowMs by exactly
    // HangMs, 7000, fails, and changes nothing. Exchanges 1 and 3 take no virtual time, and the
    // whole test stays well under five seconds of wall time.
    b.AddCamera().HangAt(2).HangMs(7000);
    auto sim = b.Install();
    OpenCamera cam = Open(0);
    const uint64_t start = sim.NowMs();
    const auto wallStart = std::chrono::steady_clock::now();
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 1), kStatusOk);
    EXPECT_EQ(sim.NowMs(), start);
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 2), kStatusDeviceFailure);
    EXPECT_EQ(sim.NowMs(), start + 7000);
    EXPECT_EQ(sim.Camera(0).Register(0x10), 1) << "the hung write changed nothing";
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 3), kStatusOk);
    EXPECT_EQ(sim.NowMs(), start + 7000);
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(5));
}

TEST(Faults, UnplugAtRemovesTheCamera) {
    ScenarioBuilder b;
    // UnplugAt(3) with a probe in between. The writes numbered 1 and 2 succeed because the probe
    // is not an exchange. The third write and every later one fail, and the register keeps 2.
    // Afterwards probes fail too, and only "second" is listed.
    b.AddCamera().Name("first").UnplugAt(3);
    b.AddCamera().Name("second");
    auto sim = b.Install();
    OpenCamera cam = Open(0);
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 1), kStatusOk);
    EXPECT_EQ(ProbeNode(sim.Camera(0), 0), 0);
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 2), kStatusOk);
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 3), kStatusDeviceFailure);
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 4), kStatusDeviceFailure);
    EXPECT_EQ(sim.Camera(0).Register(0x10), 2);
    EXPECT_LT(ProbeNode(sim.Camera(0), 0), 0) << "probes fail once it is gone";

    auto listed = ListCameras();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].friendlyName, u"second");
}

TEST(HotPlug, UnplugAndPlugAgain) {
    ScenarioBuilder b;
    b.AddCamera().Name("cam").Register(0x10, 0x77).FlashData(0x40, {0x00});
    auto sim = b.Install();
    OpenCamera old = Open(0);
    // The handle and the generation are captured before the unplug, so that they can be tried
    // again after the replug.
    auto oldHandle = ListCameras().at(0).handle;
    const uint32_t oldGeneration = sim.Camera(0).Generation();
    ASSERT_EQ(old.xu.WriteRegister(0x10, 0x01), kStatusOk);
    ASSERT_EQ(old.xu.WriteMemory(0, 0x41, {0x00}), kStatusOk);

    sim->Unplug(0);
    EXPECT_TRUE(ListCameras().empty());
    EXPECT_EQ(old.xu.WriteRegister(0x10, 0x02), kStatusDeviceFailure);
    EXPECT_LT(ProbeNode(sim.Camera(0), 0, oldGeneration), 0);
    EXPECT_EQ(oldHandle->OpenUnit(sim::kExtensionUnitSet), nullptr);

    // Plugging the camera in again starts a new generation. The old unit, old-generation probes
    // and the old handle keep failing, while a fresh Open works.
    sim->Plug(0);
    ASSERT_EQ(ListCameras().size(), 1u);
    EXPECT_EQ(old.xu.WriteRegister(0x10, 0x03), kStatusDeviceFailure) << "replugged: old unit";
    EXPECT_LT(ProbeNode(sim.Camera(0), 0, oldGeneration), 0);
    EXPECT_EQ(oldHandle->OpenUnit(sim::kExtensionUnitSet), nullptr) << "replugged: old handle";

    OpenCamera fresh = Open(0);
    EXPECT_EQ(ProbeNode(sim.Camera(0), 0), 0);
    // The register is back to the scenario's 0x77, but the 0x00 written to flash at 0x41 survives.
    // Reading two bytes from 0x40 gives 00 00.
    EXPECT_EQ(fresh.xu.ReadRegister(0x10), 0x77) << "the chip restarted";
    EXPECT_EQ(fresh.xu.ReadMemory(0, 0x40, 2), (Bytes{0x00, 0x00})) << "the flash kept its bytes";
    sim->Plug(0);  // already plugged in: nothing changes
    // The repeated Plug leaves the generation alone, so the fresh unit keeps working.
    EXPECT_EQ(fresh.xu.WriteRegister(0x10, 0x04), kStatusOk);
}

TEST(HotPlug, SilentCameraStaysListedAndHangs) {
    ScenarioBuilder b;
    b.AddCamera().HangMs(3000);
    auto sim = b.Install();
    OpenCamera cam = Open(0);
    // A camera that stops answering is still listed. Each exchange takes HangMs, 3000 virtual ms,
    // fails, and leaves the register at 0. Probes fail, so no unit can be opened.
    sim->SetAnswering(0, false);
    EXPECT_EQ(ListCameras().size(), 1u);
    const uint64_t start = sim.NowMs();
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 1), kStatusDeviceFailure);
    EXPECT_EQ(sim.NowMs(), start + 3000);
    EXPECT_LT(ProbeNode(sim.Camera(0), 0), 0);
    EXPECT_EQ(ListCameras().at(0).handle->OpenUnit(sim::kExtensionUnitSet), nullptr)
        << "a silent camera's unit does not answer the probe";
    EXPECT_EQ(sim.Camera(0).Register(0x10), 0);

    // Answering again brings back the same unit with no new Open, because the generation never
    // changed.
    sim->SetAnswering(0, true);
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 1), kStatusOk) << "the same unit works again";
    EXPECT_EQ(ProbeNode(sim.Camera(0), 0), 0);
}

TEST(HotPlug, AddedCameraIsListedNext) {
    ScenarioBuilder b;
    b.AddCamera().Name("first");
    auto sim = b.Install();
    CameraBuilder extra(1);
    extra.Name("added").Register(0x20, 0x5A).FlashData(0x10, {0x42});
    // The added camera takes the next index, 1. It is listed after the scenario's camera, and its
    // traced exchanges carry that index.
    EXPECT_EQ(sim.AddCamera(extra), 1u);
    auto listed = ListCameras();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].friendlyName, u"added");
    OpenCamera cam = Open(1);
    sim.ClearTrace();
    EXPECT_EQ(cam.xu.ReadRegister(0x20), 0x5A);
    EXPECT_EQ(cam.xu.ReadMemory(0, 0x10, 1), (Bytes{0x42}));
    EXPECT_EQ(sim.Trace().front().rfind("1 SET 1 ", 0), 0u) << "traced under its index";

    CameraBuilder bad(2);
    // Arch 5 lies outside the range the parser allows (0 to 1), and AddCamera reports it by
    // throwing.
    bad.Arch(5);
    EXPECT_THROW(sim.AddCamera(bad), std::runtime_error);
}

TEST(Latency, AddsWallTimeOnTheRealClockOnly) {
    {
        ScenarioBuilder b;
        // On the real clock, four exchanges at 3000 µs each must take at least 12 ms of wall time.
        b.RealClock().LatencyUs(3000);
        b.AddCamera();
        auto sim = b.Install();
        OpenCamera cam = Open(0);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i) ASSERT_EQ(cam.xu.WriteRegister(0x10, 1), kStatusOk);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(12));
    }
    {
        ScenarioBuilder b;
        // On the virtual clock even 2 s of latency is never waited for, so one write finishes in
        // well under a second.
        b.LatencyUs(2000000);  // virtual clock: never waited for
        b.AddCamera();
        auto sim = b.Install();
        OpenCamera cam = Open(0);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(cam.xu.WriteRegister(0x10, 1), kStatusOk);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

TEST(Latency, PerCameraValueOverridesTheScenarios) {
    ScenarioBuilder b;
    b.RealClock().LatencyUs(2000000);
    // A per-camera 0 is a value that was given, not an absent one. It overrides the scenario's 2
    // s, so the write does not wait.
    b.AddCamera().LatencyUs(0);
    auto sim = b.Install();
    OpenCamera cam = Open(0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(cam.xu.WriteRegister(0x10, 1), kStatusOk);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace quillon_test
