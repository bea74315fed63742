// The virtual camera's descriptors, read back by the library's own descriptor
// walk, so the face and the real backend agree on what a camera declares.
#include "sim/usb/descriptors.h"

#include <gtest/gtest.h>

#include <variant>

#include "platform/linux/uvc_descriptors.h"
#include "sim/camera.h"
#include "sim/usb/usb_identity.h"

namespace {

using namespace sim::usb;
namespace uvc = platform::uvc;

// Parses one camera entry as the scenario reader would, under the path "cameras[0]" so that errors
// name that path. On a parse error it records a test failure and returns a default config, so the
// test still runs to its end.
sim::CameraConfig Config(const std::string& json) {
    auto parsed = sim::ParseCamera(json, "cameras[0]");
    if (auto* e = std::get_if<sim::ParseError>(&parsed)) {
        ADD_FAILURE() << e->message;
        return {};
    }
    return std::get<sim::CameraConfig>(parsed);
}

// What the sysfs `descriptors` file of the device holds.
std::vector<uint8_t> SysfsBlob(const Descriptors& d) {
    // Starts with the device descriptor and appends the whole configuration after it, so the
    // parser sees the same layout the sysfs file holds.
    std::vector<uint8_t> blob = d.device;
    blob.insert(blob.end(), d.configuration.begin(), d.configuration.end());
    return blob;
}

// Reads a little-endian 16-bit field: the bytes 0x00, 0x02 at `at` give 0x0200.
uint16_t Le16(const std::vector<uint8_t>& d, size_t at) {
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

// One scenario and what the descriptor walk must find in it: the extension unit's id, the
// selectors whose bmControls bits must be set or clear, and the numbers of the streaming
// interfaces.
struct UnitCase {
    const char* name;
    const char* camera;
    std::optional<uint8_t> unitId;  // nothing: no unit with the vendor's GUID
    std::vector<uint32_t> declared;
    std::vector<uint32_t> undeclared;
    std::vector<uint8_t> streaming;
};

class DescriptorUnits : public testing::TestWithParam<UnitCase> {};

TEST_P(DescriptorUnits, TheLibrarysWalkFindsWhatTheScenarioSays) {
    const UnitCase& c = GetParam();
    const Descriptors d = BuildDescriptors(IdentityOf(Config(c.camera)));
    const auto blob = SysfsBlob(d);
    // Parses the device descriptor and configuration back with the backend's walk, so this checks
    // the simulated layout against the real parser.
    const uvc::ParsedDescriptors parsed = uvc::ParseVideoFunctions(blob, kConfigurationValue);
    EXPECT_FALSE(parsed.malformed);
    ASSERT_EQ(parsed.functions.size(), 1u);
    const uvc::VideoFunction& f = parsed.functions[0];
    EXPECT_EQ(f.controlInterface, kControlInterface);
    EXPECT_EQ(f.streamingInterfaces, c.streaming);
    // The GUID is converted to the byte order USB stores before the lookup, so only a unit
    // declared with the vendor's GUID can match.
    const auto unit = uvc::FindUnit(f, uvc::ToUsbGuid(sim::kExtensionUnitSet));
    // A mismatch stops the test here. When neither side has a unit, the return below skips the
    // unit checks.
    ASSERT_EQ(unit.has_value(), c.unitId.has_value());
    if (!unit) return;
    EXPECT_EQ(unit->unitId, *c.unitId);
    for (uint32_t s : c.declared) EXPECT_TRUE(unit->Declares(s)) << "selector " << s;
    for (uint32_t s : c.undeclared) EXPECT_FALSE(unit->Declares(s)) << "selector " << s;
}

// The cases work as follows. With bind false the unit stays but the streaming list is empty. A
// foreign GUID still declares a unit, yet the lookup by the vendor's GUID finds none. Each case's
// name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cameras, DescriptorUnits,
    testing::Values(UnitCase{"Defaults", "{}", 3, {1, 3, 4, 5, 6}, {2, 7, 8, 9}, {1}},
                    UnitCase{"OwnUnitAndControls",
                             R"({"usb": {"unit_id": 9, "controls": [1, 3, 12]}})",
                             9,
                             {1, 3, 12},
                             {2, 4, 5, 6, 11, 13},
                             {1}},
                    UnitCase{"NoUnit", R"({"xu_node": -1})", std::nullopt, {}, {}, {1}},
                    UnitCase{"SomeoneElsesUnit",
                             R"({"usb": {"unit_guid": "{01234567-89ab-cdef-0123-456789abcdef}"}})",
                             std::nullopt,
                             {},
                             {},
                             {1}},
                    UnitCase{"DoesNotBind", R"({"bind": false})", 3, {1, 6}, {2}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Descriptors, ForeignGuidIsStoredAsUsbStoresGuids) {
    const auto id =
        IdentityOf(Config(R"({"usb": {"unit_guid": "01234567-89ab-cdef-0123-456789abcdef"}})"));
    const Descriptors d = BuildDescriptors(id);
    const auto blob = SysfsBlob(d);
    const auto parsed = uvc::ParseVideoFunctions(blob, kConfigurationValue);
    ASSERT_EQ(parsed.functions.size(), 1u);
    ASSERT_EQ(parsed.functions[0].units.size(), 1u);
    // In the stored form the first three GUID fields are little-endian: 01234567 becomes 67 45 23
    // 01, 89ab becomes ab 89, and cdef becomes ef cd. The last eight bytes stay in the order they
    // were written.
    const uvc::UsbGuid expected{0x67, 0x45, 0x23, 0x01, 0xab, 0x89, 0xef, 0xcd,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(parsed.functions[0].units[0].guid, expected);
}

// Every length field agrees with the descriptors it covers: the kernel
// rejects a configuration whose lengths do not add up.
TEST(Descriptors, LengthsAddUp) {
    // Four configurations are checked: the default, an unbound camera, one with no unit, and one
    // whose control list reaches selector 20.
    for (const char* camera : {"{}", R"({"bind": false})", R"({"xu_node": -1})",
                               R"({"usb": {"controls": [1, 3, 4, 5, 6, 20]}})"}) {
        SCOPED_TRACE(camera);
        const auto c = BuildDescriptors(IdentityOf(Config(camera))).configuration;
        // Nine bytes is the configuration header, and its wTotalLength at offset 2 must cover the
        // whole blob.
        ASSERT_GE(c.size(), 9u);
        EXPECT_EQ(Le16(c, 2), c.size());
        size_t interfaces = 0;
        for (size_t at = 0; at < c.size();) {
            // A bLength below 2 would stall the walk (at += 0), and a descriptor running past the
            // end would be read out of bounds, so both stop the test.
            ASSERT_GE(c[at], 2) << "at " << at;
            ASSERT_LE(at + c[at], c.size()) << "at " << at;
            const uint8_t type = c[at + 1];
            if (type == 0x04) ++interfaces;
            // Type 0x24 with subtype 0x01 is a class header. The VideoControl header keeps
            // wTotalLength at offset 5 (after bcdUVC), and the streaming input header keeps it at
            // offset 4 (after bNumFormats).
            if (type == 0x24 && c[at + 2] == 0x01) {
                // A class header: its total runs to the end of its interface's descriptors.
                const size_t total = Le16(c, at + (interfaces == 1 ? 5 : 4));
                // The run ends at the next interface (0x04) or endpoint (0x05) descriptor, or at
                // the end of the blob.
                size_t end = at;
                while (end < c.size() && c[end + 1] != 0x04 && c[end + 1] != 0x05) end += c[end];
                EXPECT_EQ(total, end - at) << "header at " << at;
            }
            at += c[at];
        }
        // Offset 4 of the configuration is bNumInterfaces.
        EXPECT_EQ(interfaces, c[4]);
    }
}

// The path's VID_1D6B and PID_0102 must appear as idVendor at offset 8 and idProduct at offset 10.
// The product string index is read from offset 15, and bcdUSB at offset 2 must be 0x0200.
TEST(Descriptors, DeviceCarriesTheIdsAndTheProductString) {
    const auto id = IdentityOf(Config(
        R"({"name": "USB 2.0 Camera", "path": "usb#VID_1D6B&PID_0102&mi_00#6&1a2b&0&0000"})"));
    const Descriptors d = BuildDescriptors(id);
    ASSERT_EQ(d.device.size(), 18u);
    EXPECT_EQ(Le16(d.device, 2), 0x0200);
    EXPECT_EQ(Le16(d.device, 8), 0x1d6b);
    EXPECT_EQ(Le16(d.device, 10), 0x0102);
    EXPECT_EQ(d.device[15], kProductStringIndex);
    // String 0 is the language list: length 4, type 3, then LANGID 0x0409 in little-endian order.
    const auto languages = d.String(0);
    ASSERT_TRUE(languages);
    EXPECT_EQ(std::vector<uint8_t>(languages->begin(), languages->end()),
              (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    const auto product = d.String(kProductStringIndex);
    ASSERT_TRUE(product);
    // "USB 2.0 Camera" has 14 characters at two bytes each, plus the 2-byte header: 30 bytes. The
    // low byte of the first character sits at offset 2.
    EXPECT_EQ((*product)[0], 2 + 2 * 14);
    EXPECT_EQ((*product)[2], 'U');
    EXPECT_FALSE(d.String(2));
}

// Ids given in the scenario win over the path's, whether written as a hex string or as a number.
TEST(Descriptors, ScenarioIdsOverrideThePath) {
    const auto id = IdentityOf(Config(
        R"({"path": "usb#vid_1d6b&pid_0102", "usb": {"vendor": "0x0c45", "product": 25344}})"));
    EXPECT_EQ(id.vendor, 0x0c45);
    EXPECT_EQ(id.product, 25344);
}

// A camera with no name gets iProduct 0 and has no product string to fetch.
TEST(Descriptors, NamelessCameraHasNoProductString) {
    const Descriptors d = BuildDescriptors(IdentityOf(Config("{}")));
    EXPECT_EQ(d.device[15], 0);
    EXPECT_FALSE(d.String(kProductStringIndex));
}

// Three characters encode to 2 + 3 * 2 = 8 bytes, each UTF-16 unit little-endian. bLength is a
// single byte, so 300 characters are clipped to 126: 2 + 2 * 126 = 254.
TEST(Descriptors, ProductStringIsUtf16AndFitsADescriptor) {
    const auto zh = StringDescriptor("摄像头");
    EXPECT_EQ(zh, (std::vector<uint8_t>{8, 3, 0x44, 0x64, 0xCF, 0x50, 0x34, 0x59}));
    const auto longest = StringDescriptor(std::string(300, 'x'));
    EXPECT_EQ(longest.size(), 254u);
    EXPECT_EQ(longest[0], 254);
}

// For unit ids 1 to 3, both terminals must take ids that differ from the unit's id and from each
// other.
TEST(Descriptors, TerminalsKeepClearOfTheUnitId) {
    for (int unit = 1; unit <= 3; ++unit) {
        const auto id = IdentityOf(Config(R"({"usb": {"unit_id": )" + std::to_string(unit) + "}}"));
        const Entities e = BuildDescriptors(id).entities;
        EXPECT_EQ(e.unit, unit);
        EXPECT_NE(e.cameraTerminal, e.unit);
        EXPECT_NE(e.outputTerminal, e.unit);
        EXPECT_NE(e.cameraTerminal, e.outputTerminal);
    }
}

TEST(UsbIdentity, PathIdsAreTheFourHexDigitsAfterTheToken) {
    struct Case {
        const char* path;
        std::optional<uint16_t> vid;
    };
    // The token matches in any case. Fewer than four hex digits gives nothing. A bad first match
    // ("vid_12zz") is skipped for a later valid one, which gives 0x0001. A bare token or an empty
    // path gives nothing.
    for (const Case& c :
         {Case{"usb#vid_1d6b&pid_0102", 0x1d6b}, Case{"USB#VID_ABCD", 0xabcd},
          Case{"usb#vid_12&pid_0102", std::nullopt}, Case{"usb#vid_12zz&vid_0001", 0x0001},
          Case{"vid_", std::nullopt}, Case{"", std::nullopt}}) {
        EXPECT_EQ(PathId(c.path, "vid_"), c.vid) << c.path;
    }
}

}  // namespace

namespace {

// The USB fields are checked where they are read: a misspelt or impossible
// value names itself instead of giving a device the kernel would refuse.
TEST(ScenarioUsbFields, RejectsWhatNoDeviceCouldDeclare) {
    struct Case {
        const char* usb;
        const char* where;
    };
    // The cases are: an unknown key, a vendor above 0xFFFF, unit id 0, selector 65 (blamed at
    // index 1), controls that are not a list, and GUIDs that are short, use a wrong separator or
    // hold a non-hex digit.
    for (const Case& c : {
             Case{R"({"vendr": 1})", "cameras[0].usb.vendr: unknown field"},
             Case{R"({"vendor": 65536})", "cameras[0].usb.vendor"},
             Case{R"({"unit_id": 0})", "cameras[0].usb.unit_id"},
             Case{R"({"controls": [1, 65]})", "cameras[0].usb.controls[1]"},
             Case{R"({"controls": 1})", "cameras[0].usb.controls"},
             Case{R"({"unit_guid": "28f03370-6311-4a2e-ba2c-6890eb33401"})",
                  "cameras[0].usb.unit_guid"},
             Case{R"({"unit_guid": "28f03370x6311-4a2e-ba2c-6890eb334016"})",
                  "cameras[0].usb.unit_guid"},
             Case{R"({"unit_guid": "{28f03370-6311-4a2e-ba2c-6890eb33401g}"})",
                  "cameras[0].usb.unit_guid"},
         }) {
        auto parsed = sim::ParseCamera(std::string(R"({"usb": )") + c.usb + "}", "cameras[0]");
        const auto* error = std::get_if<sim::ParseError>(&parsed);
        ASSERT_TRUE(error) << c.usb;
        // rfind from position 0 tests for a prefix, so the message must begin with the field's
        // path.
        EXPECT_EQ(error->message.rfind(c.where, 0), 0u) << error->message;
    }
}

// Braces and mixed-case hex are accepted and parse to the vendor's GUID.
TEST(ScenarioUsbFields, GuidIsReadAsWritten) {
    const auto config =
        Config(R"({"usb": {"unit_guid": "{28F03370-6311-4a2e-BA2C-6890EB334016}"}})");
    ASSERT_TRUE(config.usb.unitGuid);
    EXPECT_TRUE(*config.usb.unitGuid == sim::kExtensionUnitSet);
}

}  // namespace
