// The simulated system behind the camera seam: listing, names and paths,
// opening a camera, its units and the discovery probes.
#include <gtest/gtest.h>

#include "platform/backend.h"
#include "tests/sim/sim_test_support.h"

namespace quillon_test {
namespace {

using namespace platform;

// The second name holds a non-ASCII character, so this also checks that it reaches the listing
// unchanged as a UTF-16 string. The two entries come back in the order the builder added them, and
// each one carries a handle.
TEST(Listing, CamerasInScenarioOrderWithNamesAndPaths) {
    ScenarioBuilder b;
    b.AddCamera().Name("USB 2.0 Camera").Path("usb#vid_1d6b&pid_0102&mi_00#6&1a2b3c4d&0&0000");
    b.AddCamera().Name("Caméra intégrée").Path("usb#second");
    auto sim = b.Install();

    auto cameras = ListCameras();
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].friendlyName, u"USB 2.0 Camera");
    EXPECT_EQ(cameras[0].devicePath, u"usb#vid_1d6b&pid_0102&mi_00#6&1a2b3c4d&0&0000");
    EXPECT_EQ(cameras[0].devicePathStatus, kStatusOk);
    EXPECT_EQ(cameras[1].friendlyName, u"Caméra intégrée");
    EXPECT_EQ(cameras[1].devicePath, u"usb#second");
    for (const ListedCamera& c : cameras) EXPECT_NE(c.handle, nullptr);
}

// NoName gives an empty name with an ok path status. NoPath gives an empty path whose status is
// anything but ok. A reader should go by devicePathStatus, because an empty path alone does not
// show why it is empty.
TEST(Listing, AbsentNameIsEmptyAndAbsentPathSaysWhy) {
    ScenarioBuilder b;
    b.AddCamera().NoName().Path("p0");
    b.AddCamera().Name("n1").NoPath();
    auto sim = b.Install();
    auto cameras = ListCameras();
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].friendlyName, u"");
    EXPECT_EQ(cameras[0].devicePath, u"p0");
    EXPECT_EQ(cameras[0].devicePathStatus, kStatusOk);
    EXPECT_EQ(cameras[1].friendlyName, u"n1");
    EXPECT_EQ(cameras[1].devicePath, u"");
    EXPECT_NE(cameras[1].devicePathStatus, kStatusOk);
}

TEST(Listing, NoCamerasListsNothing) {
    ScenarioBuilder b;
    auto sim = b.Install();
    EXPECT_TRUE(sim->ListCameras().empty());
}

// A camera built with Bind(false) is still listed under its name. OpenUnit on it returns null and
// leaves a diagnostic that names the camera. The trace stays empty, so no node is probed.
TEST(Opening, BindFalseCannotBeOpenedAndSaysSo) {
    ScenarioBuilder b;
    b.AddCamera().Bind(false).Name("locked");
    auto sim = b.Install();
    auto cameras = ListCameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].handle->OpenUnit(sim::kExtensionUnitSet), nullptr);
    EXPECT_EQ(cameras[0].friendlyName, u"locked");
    EXPECT_EQ(sim->Diagnostics(), "locked: cannot be opened");
    EXPECT_TRUE(sim.Trace().empty()) << "nothing is probed on a camera that cannot be opened";
}

// cam is declared outside the block so that its unit is used after the installed scenario has gone
// out of scope. Reading back 0x5A shows the unit keeps its camera reachable by itself.
TEST(Opening, UnitsOutliveTheBackend) {
    OpenCamera cam;
    {
        ScenarioBuilder b;
        b.AddCamera().Register(0x2000, 0x5A);
        auto sim = b.Install();
        cam = Open(0);
    }
    // The scenario is uninstalled, yet the unit still reaches its camera.
    EXPECT_EQ(cam.xu.ReadRegister(0x2000), 0x5A);
}

TEST(Opening, HandlesOfOneListingOpenTheirOwnCameras) {
    ScenarioBuilder b;
    b.AddCamera().Register(0x2000, 0x01);
    b.AddCamera().Register(0x2000, 0x02);
    auto sim = b.Install();
    // Index 1 is opened before index 0, so each handle is tied to its own camera and not to the
    // order of opening. The register values 0x01 and 0x02 tell the two cameras apart.
    OpenCamera second = Open(1), first = Open(0);
    EXPECT_EQ(first.xu.ReadRegister(0x2000), 0x01);
    EXPECT_EQ(second.xu.ReadRegister(0x2000), 0x02);
}

// Discovery walks the units in order and probes each device-specific one
// until one serves the vendor's property set.
TEST(Discovery, ProbesDeviceSpecificUnitsInOrderUntilOneAccepts) {
    ScenarioBuilder b;
    // Five nodes, with the extension unit on node 3 and device-specific nodes 1 and 4. The trace
    // shows node 1 probed and refused, then node 3 accepted. Node 4 is never probed because the
    // walk stops at the first unit that accepts.
    b.AddCamera().Nodes(5).XuNode(3).DevSpecificNodes({1, 4});
    auto sim = b.Install();
    OpenCamera cam = Open(0);
    ASSERT_TRUE(cam.unit);
    EXPECT_EQ(sim.Camera(0).ExchangeCount(), 0u) << "probes are not exchanges";
    EXPECT_EQ(sim.Trace(), (std::vector<std::string>{"0 PROBE 1 - -2147023726", "0 PROBE 3 - 0"}));
    // The unit found is the one the camera's controls answer on.
    sim.ClearTrace();
    EXPECT_EQ(cam.xu.WriteRegister(0x10, 1), sim::kStatusOk);
    EXPECT_EQ(sim.Trace(), (std::vector<std::string>{"0 SET 1 10000100 0"}));
}

TEST(Discovery, AnotherPropertySetFindsNoUnit) {
    ScenarioBuilder b;
    b.AddCamera().Nodes(2).XuNode(1);
    auto sim = b.Install();
    // A property set the camera does not serve yields no unit. The trace holds a single probe, of
    // node 1, the extension unit's node. Node 0 is not probed.
    const GUID otherSet{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    auto cameras = ListCameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].handle->OpenUnit(otherSet), nullptr);
    EXPECT_EQ(sim.Trace(), (std::vector<std::string>{"0 PROBE 1 - -2147023726"}));
}

TEST(Discovery, OnlyTheExtensionUnitAcceptsTheProbe) {
    ScenarioBuilder b;
    b.AddCamera().Nodes(4).XuNode(2).DevSpecificNodes({3});
    auto sim = b.Install();
    sim::SimCamera& camera = sim.Camera(0);
    // ProbeNode probes a node directly, whatever its kind. Only node 2, the extension unit,
    // accepts. That same node then refuses another property set with kStatusSetNotFound. All five
    // probes are traced in order, and none is counted as an exchange.
    EXPECT_LT(ProbeNode(camera, 0), 0);
    EXPECT_LT(ProbeNode(camera, 1), 0);
    EXPECT_EQ(ProbeNode(camera, 2), 0);
    EXPECT_LT(ProbeNode(camera, 3), 0);
    const GUID otherSet{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(camera.Probe(camera.Generation(), 2, otherSet), sim::kStatusSetNotFound);
    EXPECT_EQ(camera.ExchangeCount(), 0u) << "probes are not exchanges";
    EXPECT_EQ(sim.Trace(),
              (std::vector<std::string>{"0 PROBE 0 - -2147023726", "0 PROBE 1 - -2147023726",
                                        "0 PROBE 2 - 0", "0 PROBE 3 - -2147023726",
                                        "0 PROBE 2 - -2147023726"}));
}

TEST(Discovery, CameraWithoutExtensionUnitOpensNoUnitAndSaysWhy) {
    ScenarioBuilder b;
    // XuNode(-1) leaves the camera without an extension unit. Discovery probes its one
    // device-specific node, gets a refusal, and reports that the camera cannot be upgraded.
    b.AddCamera().Name("plain").XuNode(-1).Nodes(3).DevSpecificNodes({1});
    auto sim = b.Install();
    auto cameras = ListCameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].handle->OpenUnit(sim::kExtensionUnitSet), nullptr);
    EXPECT_EQ(sim.Trace(), (std::vector<std::string>{"0 PROBE 1 - -2147023726"}));
    EXPECT_EQ(sim->Diagnostics(), "plain: no vendor extension unit; it cannot be upgraded");
    for (uint32_t node = 0; node < 3; ++node) EXPECT_LT(ProbeNode(sim.Camera(0), node), 0) << node;
    // A hand-built raw request sent to node 1 anyway also fails, so there is no unit to reach by
    // going around discovery.
    Bytes data{0x10, 0x00, 0x01, 0x00};
    EXPECT_NE(RawExchange(sim.Camera(0), Request(true, 1, 0), data), sim::kStatusOk);
}

}  // namespace
}  // namespace quillon_test
