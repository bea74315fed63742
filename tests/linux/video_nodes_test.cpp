// Listing the cameras from a sysfs tree: which nodes are cameras, in which
// order, what they are called, and why a camera is left out.
#include "platform/linux/video_nodes.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <filesystem>
#include <ostream>

#include "platform/linux/uvc_backend.h"
#include "platform/text.h"
#include "tests/linux/fake_uvc_system.h"
#include "tests/linux/uvc_blobs.h"

namespace {

using namespace platform::uvc;
using namespace quillon_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The capability sets the fake nodes report. A node with kMetadata is never listed as a camera,
// even when it sits on the same interface as a listed capture node.
constexpr uint32_t kCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
constexpr uint32_t kMetadata = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;

// The listing returns UTF-16 text, so fields are narrowed before they are compared with plain
// string literals.
std::string Narrow(const std::u16string& s) {
    return platform::NarrowFromWide(s);
}

class VideoNodesTest : public ::testing::Test {
  protected:
    // CameraGuid() is the unit GUID that marks a node as having the vendor unit. With no device
    // choice, every USB capture node in the fake tree is considered.
    NodeListing List() { return ListCaptureNodes(sys_, sys_.Paths(), CameraGuid()); }

    // A camera with the unit (id 4) on interface 0, a capture and a metadata node.
    void AddCamera(const std::string& usb, uint16_t pid, const std::string& capture,
                   const std::string& metadata, const std::optional<std::string>& product) {
        // Unit id 4 from this descriptor is what the listing reports as unitId. A std::nullopt
        // product leaves the friendly name to the card or ID fallbacks checked further down.
        sys_.AddUsbDevice(usb, 0x1d6b, pid, product,
                          Camera(UnitDescriptor(4, CameraGuid(), {0x2F})));
        // The suffix ":1.0" names configuration 1, interface 0 of the USB device (compare the
        // ParseInterfaceName test). Both nodes share it, like the capture and metadata nodes of
        // one real camera function.
        sys_.AddVideoNode(capture, usb + ":1.0", 0, kCapture);
        sys_.AddVideoNode(metadata, usb + ":1.0", 0, kMetadata);
    }

    // Keeps the listing's order, so ElementsAre checks the order as well as the set of nodes.
    std::vector<std::string> Nodes(const NodeListing& l) {
        std::vector<std::string> out;
        for (const CaptureNode& n : l.cameras) out.push_back(n.node);
        return out;
    }

    // This fake system answers every sysfs, open and ioctl call the listing makes. It also records
    // open flags, open descriptors and bad closes for the checks below.
    FakeSystem sys_;
};

// Ports compare as numbers: "1-9" sorts before "1-10", although the string order and the node
// numbers (video0 for 1-10) both say otherwise.
TEST_F(VideoNodesTest, TwoCamerasAreListedOnceEachByBusAndPortPath) {
    // Port 10 sorts after port 9 although its nodes are numbered lower, and
    // no camera is listed twice for its metadata node.
    AddCamera("1-10", 0x0102, "video0", "video1", "Second Cam");
    AddCamera("1-9", 0x0103, "video2", "video3", "First Cam");
    const NodeListing listing = List();
    EXPECT_THAT(Nodes(listing), ElementsAre("video2", "video0"));
    ASSERT_EQ(listing.cameras.size(), 2u);
    EXPECT_EQ(Narrow(listing.cameras[0].friendlyName), "First Cam");
    // Vendor 0x1d6b and product 0x0103 appear as lowercase four-digit hex, interface 0 as "mi_00",
    // followed by the USB device name and the node.
    EXPECT_EQ(Narrow(listing.cameras[0].devicePath), "usb\\vid_1d6b&pid_0103&mi_00\\1-9\\video2");
    EXPECT_EQ(Narrow(listing.cameras[1].devicePath), "usb\\vid_1d6b&pid_0102&mi_00\\1-10\\video0");
    for (const CaptureNode& n : listing.cameras) {
        ASSERT_TRUE(n.unit) << n.node;
        EXPECT_EQ(n.unit->unitId, 4);
    }
    // Both cameras carry the unit, so there is nothing to tell the user.
    EXPECT_TRUE(listing.notes.empty());
    // Listing again gives the same order.
    EXPECT_THAT(Nodes(List()), ElementsAre("video2", "video0"));
}

// Sorting goes by bus first, then port by port as numbers: 1-1 < 1-2.3 < 1-2.10 < 2-1, whatever
// the order the devices were added in.
TEST_F(VideoNodesTest, TheListingIsStableAcrossBusesAndHubs) {
    int next = 0;
    // Node numbers follow the insertion order here, so they cannot be what produces the expected
    // order.
    for (const char* usb : {"2-1", "1-2.10", "1-2.3", "1-1"}) {
        AddCamera(usb, 0x0100, "video" + std::to_string(next), "video" + std::to_string(next + 1),
                  std::nullopt);
        next += 2;
    }
    std::vector<std::string> order;
    for (const CaptureNode& n : List().cameras) order.push_back(n.usb.device);
    EXPECT_THAT(order, ElementsAre("1-1", "1-2.3", "1-2.10", "2-1"));
}

// Two capture nodes on one interface give a single entry. video5 stands for the function although
// it was added after video7.
TEST_F(VideoNodesTest, OneEntryPerFunctionAndTheLowerNodeStandsForIt) {
    sys_.AddUsbDevice("3-1", 0x1d6b, 0x0102, "Cam",
                      Camera(UnitDescriptor(4, CameraGuid(), {0x2F})));
    sys_.AddVideoNode("video7", "3-1:1.0", 0, kCapture);
    sys_.AddVideoNode("video5", "3-1:1.0", 0, kCapture);
    EXPECT_THAT(Nodes(List()), ElementsAre("video5"));
}

// Three kinds of node are dropped: a platform node with no USB parent, a class entry that is not a
// video node, and an output-only node on a USB device with empty descriptors. Only the real camera
// remains.
TEST_F(VideoNodesTest, NodesThatAreNotUsbCaptureNodesAreNotCameras) {
    AddCamera("1-1", 0x0102, "video0", "video1", "Cam");
    sys_.AddPlatformVideoNode("video4", kCapture);
    sys_.AddClassEntry("v4l-subdev0");
    sys_.AddUsbDevice("1-2", 0x1d6b, 0x0200, "Grabber", Camera(Bytes{}));
    sys_.AddVideoNode("video6", "1-2:1.0", 0, V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING);
    EXPECT_THAT(Nodes(List()), ElementsAre("video0"));
}

// The node sits on interface 1 rather than the interface that declares the unit, yet it still gets
// unit 9 of its device.
TEST_F(VideoNodesTest, ANodeOnTheStreamingInterfaceFindsTheUnitOfItsFunction) {
    sys_.AddUsbDevice("1-1", 0x1d6b, 0x0102, "Cam",
                      Camera(UnitDescriptor(9, CameraGuid(), {0x2F})));
    sys_.AddVideoNode("video0", "1-1:1.1", 1, kCapture);
    const NodeListing listing = List();
    ASSERT_EQ(listing.cameras.size(), 1u);
    ASSERT_TRUE(listing.cameras[0].unit);
    EXPECT_EQ(listing.cameras[0].unit->unitId, 9);
}

// A unit with another GUID does not drop the camera. The entry stays, with no unit, and the note
// explains it by node and product name.
TEST_F(VideoNodesTest, ACameraWithoutTheUnitIsListedWithANote) {
    // The library decides to leave it out; the note says why for the user.
    sys_.AddUsbDevice("1-1", 0x1d6b, 0x0102, "Plain Cam",
                      Camera(UnitDescriptor(4, OtherGuid(3), {0x2F})));
    sys_.AddVideoNode("video0", "1-1:1.0", 0, kCapture);
    const NodeListing listing = List();
    ASSERT_EQ(listing.cameras.size(), 1u);
    EXPECT_FALSE(listing.cameras[0].unit);
    EXPECT_THAT(listing.notes,
                ElementsAre(HasSubstr("video0 (Plain Cam): no vendor extension unit")));
}

// An open failing with EACCES drops only that camera, while the other one is still listed. The
// single note names the node path and points to the video group.
TEST_F(VideoNodesTest, ANodeWithoutPermissionIsLeftOutAndTheNoteSaysWhatToDo) {
    AddCamera("1-1", 0x0102, "video0", "video1", "Cam");
    AddCamera("1-2", 0x0103, "video2", "video3", "Other Cam");
    // The fake open of video2 fails with errno EACCES.
    sys_.Node("video2").openError = EACCES;
    const NodeListing listing = List();
    EXPECT_THAT(Nodes(listing), ElementsAre("video0"));
    ASSERT_EQ(listing.notes.size(), 1u);
    EXPECT_THAT(listing.notes[0], HasSubstr("/video2: permission denied"));
    EXPECT_THAT(listing.notes[0], HasSubstr("video group"));
}

// Each capability query opens the node exactly once with O_RDWR | O_CLOEXEC. Every descriptor is
// closed afterwards, and none is closed twice or unopened.
TEST_F(VideoNodesTest, EachNodeIsOpenedReadWriteForTheQuestionAndClosedAgain) {
    AddCamera("1-1", 0x0102, "video0", "video1", "Cam");
    (void)List();
    EXPECT_THAT(sys_.Node("video0").openFlags, ElementsAre(O_RDWR | O_CLOEXEC));
    EXPECT_EQ(sys_.OpenDescriptors(), 0);
    EXPECT_EQ(sys_.BadCloses(), 0);
}

// QUILLON_DEVICE: only the camera it names is listed, and no other node is
// even opened (another process may be working it). "{dev}" stands for the
// device directory of the fake system.
struct ChoiceCase {
    // The test-name suffix, used by PrintTo and by the naming lambda of the instantiation.
    const char* name;
    const char* choice;
    const char* listed;            // the node listed; empty: none, and the note says so
    const char* opened = nullptr;  // the only node opened; null: the one listed
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceChoiceListing : public VideoNodesTest,
                            public ::testing::WithParamInterface<ChoiceCase> {
  protected:
    // Two cameras as in the other tests, a by-path link to video2 made the way udev makes it, and
    // a link that points at itself.
    void SetUp() override {
        AddCamera("1-1", 0x0102, "video0", "video1", "First Cam");
        AddCamera("1-2", 0x0103, "video2", "video3", "Second Cam");
        const fs::path dev = sys_.Paths().dev;
        fs::create_directories(dev / "v4l" / "by-path");
        // The links udev makes: relative, from a directory two levels down.
        fs::create_symlink("../../video2",
                           dev / "v4l" / "by-path" / "pci-0000:00:14.0-usb-0:2:1.0-video-index0");
        // dev/loop resolves to itself, so following it can never reach a node; the LinkLoop case
        // expects no camera from it.
        fs::create_symlink("loop", dev / "loop");
    }

    // Replaces only the first "{dev}" (5 characters) with the fake device directory, e.g.
    // "{dev}/video2" becomes "<dev>/video2". A choice without the marker is returned unchanged.
    std::string Expand(std::string text) const {
        const size_t at = text.find("{dev}");
        if (at != std::string::npos) text.replace(at, 5, sys_.Paths().dev);
        return text;
    }
};

// Either exactly the named node is listed with no notes, or nothing is listed and the only note
// repeats the choice with "no such camera".
TEST_P(DeviceChoiceListing, OnlyTheNamedCameraIsListedAndOpened) {
    const ChoiceCase& c = GetParam();
    const std::string choice = Expand(c.choice);
    const NodeListing listing = ListCaptureNodes(sys_, sys_.Paths(), CameraGuid(), choice);
    const std::string listed = c.listed;
    if (listed.empty()) {
        EXPECT_TRUE(listing.cameras.empty());
        EXPECT_THAT(listing.notes, ElementsAre("QUILLON_DEVICE=" + choice + ": no such camera"));
    } else {
        EXPECT_THAT(Nodes(listing), ElementsAre(listed));
        EXPECT_TRUE(listing.notes.empty());
    }
    // With no opened given, the listed node is the one expected open. For the empty cases that is
    // "", so no node may be opened at all. The metadata case names video3: it is opened to learn
    // its capabilities and then refused.
    const std::string opened = c.opened ? c.opened : c.listed;
    for (const char* node : {"video0", "video1", "video2", "video3"}) {
        // The chosen node is opened once for its capabilities; the others never.
        EXPECT_EQ(sys_.Node(node).openFlags.size(), node == opened ? 1u : 0u) << node;
    }
    EXPECT_EQ(sys_.OpenDescriptors(), 0);
}

// Device paths match regardless of case. Node paths, udev links and paths with ".." resolve to the
// node. A bare node name, a device path cut short and a link loop match nothing.
INSTANTIATE_TEST_SUITE_P(
    Choices, DeviceChoiceListing,
    ::testing::Values(
        ChoiceCase{"DevicePath", R"(usb\vid_1d6b&pid_0103&mi_00\1-2\video2)", "video2"},
        ChoiceCase{"DevicePathInCapitals", R"(USB\VID_1D6B&PID_0103&MI_00\1-2\VIDEO2)", "video2"},
        ChoiceCase{"DevicePathOfTheFirstCamera", R"(usb\vid_1d6b&pid_0102&mi_00\1-1\video0)",
                   "video0"},
        ChoiceCase{"Node", "{dev}/video2", "video2"},
        ChoiceCase{"LinkToTheNode", "{dev}/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0",
                   "video2"},
        ChoiceCase{"NodeThroughDotDot", "{dev}/v4l/../video0", "video0"},
        ChoiceCase{"NoSuchNode", "{dev}/video7", ""},
        ChoiceCase{"MetadataNodeIsNoCamera", "{dev}/video3", "", "video3"},
        ChoiceCase{"BareNodeName", "video2", ""},
        ChoiceCase{"PartOfADevicePath", R"(usb\vid_1d6b&pid_0103&mi_00\1-2)", ""},
        ChoiceCase{"LinkLoop", "{dev}/loop", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// When the chosen node cannot be opened, the note gives the permission error instead of the
// generic "no such camera".
TEST_F(VideoNodesTest, AChosenNodeThatCannotBeOpenedIsExplainedByItsOwnNote) {
    AddCamera("1-1", 0x0102, "video0", "video1", "Cam");
    sys_.Node("video0").openError = EACCES;
    const NodeListing listing =
        ListCaptureNodes(sys_, sys_.Paths(), CameraGuid(), sys_.Paths().dev + "/video0");
    EXPECT_TRUE(listing.cameras.empty());
    EXPECT_THAT(listing.notes, ElementsAre(HasSubstr("/video0: permission denied")));
}

// With the sysfs root pointing at a directory that does not exist, there is no video class to
// walk.
TEST(VideoNodes, WithoutTheVideoClassThereIsNothingToListAndTheNoteSaysSo) {
    FakeSystem sys;
    Paths paths = sys.Paths();
    paths.sysfs += "/missing";
    const NodeListing listing = ListCaptureNodes(sys, paths, CameraGuid());
    EXPECT_TRUE(listing.cameras.empty());
    EXPECT_THAT(listing.notes, ElementsAre(HasSubstr("No video devices")));
}

// The product string wins when non-empty, then the card name, then "USB video device vvvv:pppp". A
// non-ASCII UTF-8 product survives the widen and narrow round trip.
TEST(VideoNodeTexts, TheFriendlyNameFallsBackFromProductToCardToIds) {
    struct Case {
        const char* product;
        const char* card;
        const char* expected;
    } cases[] = {
        {"HD Cam", "UVC Camera (1d6b:0102)", "HD Cam"},
        {"", "UVC Camera (1d6b:0102)", "UVC Camera (1d6b:0102)"},
        {"", "", "USB video device 1d6b:0102"},
        {"Caméra", "", "Caméra"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(FriendlyName(c.product, c.card, 0x1d6b, 0x0102)), c.expected);
}

TEST(VideoNodeTexts, TheDevicePathStartsWithTheVendorAndProduct) {
    // Vendor and product are printed as four lowercase hex digits with leading zeros (0x00EF gives
    // "00ef"), and the interface as two digits ("mi_02").
    const std::u16string path = DevicePath(0xABCD, 0x00EF, 2, "1-2.3", "video0");
    EXPECT_EQ(Narrow(path), "usb\\vid_abcd&pid_00ef&mi_02\\1-2.3\\video0");
    // The first "vid" in the text is the vendor's, four characters after it its ID.
    EXPECT_EQ(Narrow(path.substr(path.find(u"vid") + 4, 4)), "abcd");
    EXPECT_EQ(Narrow(path.substr(path.find(u"pid") + 4, 4)), "00ef");
}

// A name is "bus-port.port...:configuration.interface", with each part parsed as a number.
TEST(VideoNodeTexts, InterfaceNamesGiveBusPortsConfigurationAndInterface) {
    const auto name = ParseInterfaceName("3-1.12.4:2.1");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->device, "3-1.12.4");
    EXPECT_EQ(name->bus, 3u);
    EXPECT_THAT(name->ports, ElementsAre(1u, 12u, 4u));
    EXPECT_EQ(name->configuration, 2u);
    EXPECT_EQ(name->interface, 1u);
    // The rejects in order: no dash, a non-USB name, an empty port, no colon, no interface part, a
    // non-numeric bus, a trailing dot.
    for (const char* bad : {"usb1", "vivid.0", "1-:1.0", "1-2", "1-2:1", "x-2:1.0", "1-2.:1.0"})
        EXPECT_FALSE(ParseInterfaceName(bad)) << bad;
}

}  // namespace
