/*
 * Surveys the cameras the library enumerates and describes each one as JSON, then renders the
 * survey as text. TakeSurvey initializes the library, enumerates devices, and hands each index to
 * DescribeCamera. DescribeCamera first sets every field to a placeholder, overwrites the ones the
 * library answers, and matches the chip ID and firmware identifier against the package entries.
 * The cameras the library left out come from its reasons text, one line each. FormatSurvey prints
 * each camera's name followed by its non-empty fields in a fixed order, then the left-out lines.
 */
#include "tools/batch/camera_survey.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "app/matching.h"
#include "app/quillon_dlg.h"
#include "camlib/camlib.h"
#include "platform/text.h"
#include "tools/batch/batch_texts.h"
#include "tools/batch/camera_record.h"
#include "tools/batch/library_text.h"
#include "tools/lib/cli.h"
#include "tools/lib/package_file.h"

namespace quillon::batch {
namespace {

// The capacity of the array handed to CamEnumDevices.
constexpr int32_t kMaxCameras = 64;

// The 4 hex digits after `token` ("vid_", "pid_"), or unknown.
std::string HexAfter(const std::string& path, const char* token) {
    // Requires the token plus four more characters and is case-sensitive: "vid_0c45" gives "0c45",
    // while "VID_" or a truncated "vid_0c" gives unknown. The four characters are not checked to
    // be hex.
    const size_t at = path.find(token);
    if (at == std::string::npos || path.size() < at + std::strlen(token) + 4) return kUnknown;
    return path.substr(at + std::strlen(token), 4);
}

// Splits on '\n' and drops empty lines; a '\r' at the end of a line is kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Lowercase, two digits a byte, no separator: {0x01, 0xab} gives "01ab".
std::string Hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        // Three characters hold the two digits and the terminating NUL.
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

// "c2 20 13": the bytes as a datasheet lists them.
std::string SpacedHex(const uint8_t* bytes, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) text += ' ';
        text += Hex(bytes + i, 1);
    }
    return text;
}

// "QMCT0 v1", or unknown when the ROM answers no known code.
std::string RomCodeText(int32_t index) {
    // Zero-filled, so the code can be read as a C string up to its first NUL.
    char code[CAM_ROM_CODE_SIZE] = {};
    int32_t version = 0;
    if (CamGetRomCode(index, code, sizeof code, &version) != 0) return kUnknown;
    return std::string(code) + " v" + std::to_string(version);
}

// "c2 20 13", or unknown when no flash answers.
std::string FlashIdText(int32_t index) {
    uint8_t id[CAM_FLASH_ID_SIZE] = {};
    int32_t length = 0;
    if (CamGetFlashId(index, id, sizeof id, &length) != 0) return kUnknown;
    // Shows only the `length` bytes the library reports.
    return SpacedHex(id, static_cast<size_t>(length));
}

// kNone, and any value not listed, gives "none".
std::string MatchName(CameraMatch::Kind kind) {
    switch (kind) {
        case CameraMatch::Kind::kExact:
            return "exact";
        case CameraMatch::Kind::kBlank:
            return "blank";
        case CameraMatch::Kind::kBlankSeveralEntries:
            return "blank-several-images";
        case CameraMatch::Kind::kNone:
            break;
    }
    return "none";
}

// Every key is present from the start with a placeholder, so every camera object has the same keys
// whichever step below stops early. An "entry" of -1 means no entry.
nlohmann::json DescribeCamera(int32_t index, const DeviceInfo& info, const FwPackage& package,
                              bool flashType, ui::Language language) {
    const std::string device = FieldText(info.devicePath, std::size(info.devicePath));
    const PathFacts facts = FactsFromPath(device);
    nlohmann::json camera = {{"device", device},
                             {"name", FieldText(info.friendName, std::size(info.friendName))},
                             {"node", facts.node},
                             {"usb_vendor", facts.usbVendor},
                             {"usb_product", facts.usbProduct},
                             {"port", facts.port},
                             // The library lists only cameras with the unit.
                             {"vendor_unit", true},
                             {"rom_code", kUnknown},
                             {"flash_id", kUnknown},
                             {"flash_type", kUnknown},
                             {"chip_id", kUnknown},
                             {"chip_class", kUnknown},
                             {"firmware_id", kUnknown},
                             {"version", kUnknown},
                             {"match", "none"},
                             {"entry", -1},
                             {"entry_name", ""},
                             {"why", ""}};
    // Told even when the firmware cannot be read: they name the parts on the board.
    camera["rom_code"] = RomCodeText(index);
    // The flash ID is queried only when flash information was asked for; otherwise it stays
    // unknown.
    if (flashType) camera["flash_id"] = FlashIdText(index);
    int32_t chipClass = -1;
    uint8_t chipId = 0;
    uint8_t firmwareId[4] = {};
    // If either the chip ID or the firmware ID cannot be read, the description stops here: chip,
    // version, flash type and match stay at their placeholders, while the ROM code and flash ID
    // are already filled in.
    if (CamGetChipId(index, &chipClass, &chipId) != 0 ||
        CamGetFirmwareId(index, firmwareId, sizeof firmwareId) != 0) {
        camera["why"] = "the chip or its firmware identifier cannot be read";
        return camera;
    }
    camera["chip_id"] = tools::FormatByte(chipId);
    camera["chip_class"] = chipClass;
    camera["firmware_id"] = Hex(firmwareId, sizeof firmwareId);
    // Version and flash type are read only after selecting the camera. A failed select leaves them
    // unknown, but matching still goes ahead.
    if (CamSelectDevice(index) == 0) {
        // An empty version leaves "unknown" in place.
        if (const std::string version = SelectedVersion(); !version.empty())
            camera["version"] = version;
        int32_t type = 0;
        if (flashType && CamGetFlashType(&type, 0) == 0) camera["flash_type"] = type;
    }
    // The match depends only on the chip ID and the firmware identifier.
    const CameraMatch match = MatchCamera(package.entries, chipId, firmwareId);
    camera["match"] = MatchName(match.kind);
    camera["entry"] = match.entryIndex;
    // A non-negative index means an entry fits, and "why" stays empty. Otherwise the reason
    // depends on whether several blank-image entries were the cause.
    if (match.entryIndex >= 0) {
        const FwPackageEntry& entry = package.entries[static_cast<size_t>(match.entryIndex)];
        camera["entry_name"] = tools::PrintableName(entry.name);
    } else if (match.kind == CameraMatch::Kind::kBlankSeveralEntries) {
        camera["why"] = TextFor(language, Text::kBlankSeveral);
    } else {
        camera["why"] = TextFor(language, Text::kNoMatch);
    }
    return camera;
}

}  // namespace

// The vendor and product are looked for anywhere in the path. The port and node are taken only
// from exactly four backslash-separated parts starting with "usb". For example,
// "usb\vid_0c45&pid_6366&mi_00\1-2\video0" gives port "1-2" and node "/dev/video0".
PathFacts FactsFromPath(const std::string& devicePath) {
    PathFacts facts;
    facts.usbVendor = HexAfter(devicePath, "vid_");
    facts.usbProduct = HexAfter(devicePath, "pid_");
    // Real cameras: usb\vid_..&pid_..&mi_..\<port>\<node>.
    std::vector<std::string> parts;
    std::istringstream in(devicePath);
    for (std::string part; std::getline(in, part, '\\');) parts.push_back(part);
    if (parts.size() == 4 && parts[0] == "usb") {
        facts.port = parts[2];
        // rfind at position 0 is a prefix test: only a last part starting with "video" becomes a
        // node.
        if (parts[3].rfind("video", 0) == 0) facts.node = "/dev/" + parts[3];
    }
    return facts;
}

nlohmann::json TakeSurvey(const FwPackage& package, bool flashType, ui::Language language) {
    nlohmann::json survey = {{"cameras", nlohmann::json::array()},
                             {"left_out", nlohmann::json::array()}};
    std::array<DeviceInfo, kMaxCameras> infos{};
    int32_t count = 0;
    // If initialization or enumeration fails, "cameras" stays empty, but "left_out" is still
    // filled below.
    if (CamInitialize(nullptr) == 0 && CamEnumDevices(infos.data(), &count, kMaxCameras) == 0) {
        for (int32_t i = 0; i < count; ++i)
            survey["cameras"].push_back(
                DescribeCamera(i, infos[static_cast<size_t>(i)], package, flashType, language));
    }
    // The library's reasons are read after enumeration, one non-empty line per left-out camera.
    for (const std::string& line : Lines(LibraryReasons())) survey["left_out"].push_back(line);
    return survey;
}

std::string FormatSurvey(const nlohmann::json& survey) {
    std::ostringstream out;
    // Strings are printed bare; numbers and booleans are printed as JSON text, such as true or -1.
    auto text = [](const nlohmann::json& v) {
        return v.is_string() ? v.get<std::string>() : JsonText(v);
    };
    for (const nlohmann::json& c : survey.at("cameras")) {
        out << text(c["name"]) << "\n";
        for (const char* key :
             {"device", "node", "usb_vendor", "usb_product", "port", "vendor_unit", "chip_id",
              "chip_class", "rom_code", "flash_id", "flash_type", "firmware_id", "version", "match",
              "entry", "entry_name", "why"}) {
            // Only keys holding an empty string are skipped, so values such as "none", -1 and
            // "unknown" are still printed. The name is printed only as the heading line above.
            if (c.contains(key) && !(c[key].is_string() && c[key].get<std::string>().empty()))
                out << "  " << key << ": " << text(c[key]) << "\n";
        }
    }
    // Each left-out reason goes on its own line, after all the cameras.
    for (const nlohmann::json& line : survey.at("left_out"))
        out << "left out: " << text(line) << "\n";
    return out.str();
}

}  // namespace quillon::batch
