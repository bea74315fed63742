/*
 * Lists a machine's cameras by walking sysfs's video4linux class directory. Each "videoN" entry
 * whose device link names a USB interface gets its IDs, interface number and device path from
 * sysfs, and is opened once for its V4L2 capabilities. If it captures video, its USB descriptors
 * are parsed for the extension unit with the GUID asked for. Lister gathers nodes and notes, then
 * sorts the nodes and keeps one per video function. A choice narrows the listing before any node
 * is opened, matched by device path or by node after ResolveLinks follows links on both sides.
 */
#include "platform/linux/video_nodes.h"

#include <fcntl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/device_choice.h"
#include "platform/text.h"

namespace platform::uvc {

namespace {

// Cap on bytes read from one sysfs text attribute such as idVendor or product.
constexpr size_t kTextFileLimit = 4096;
// A configuration is at most 64 KiB; a device has a handful of them.
constexpr size_t kDescriptorsLimit = 1 << 20;

// Accepts only the whole of `text` as one unsigned number in `base`: no sign, whitespace or "0x"
// prefix, and a value past 32 bits is out of range, so "1f" in base 16 gives 31 while "1f " or ""
// give nothing.
std::optional<uint32_t> ParseNumber(std::string_view text, int base) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// Strips the trailing newline sysfs attributes end with, plus spaces, tabs, carriage returns and
// NULs; "0c45\n" becomes "0c45".
std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' ||
                          s.back() == '\r' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

// "video12" -> 12; other class entries (v4l-subdev0, vbi0, radio0) are not capture nodes.
std::optional<uint32_t> VideoNodeIndex(std::string_view name) {
    constexpr std::string_view kPrefix = "video";
    // "video" alone leaves an empty rest, which ParseNumber rejects, as it does "video1a".
    if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    return ParseNumber(name.substr(kPrefix.size()), 10);
}

// A missing or unreadable file gives empty text, the same as an empty attribute; ReadHex then
// yields nothing for either.
std::string ReadText(SystemCalls& sys, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (sys.ReadFile(path, bytes, kTextFileLimit) != 0) return {};
    return std::string(
        TrimRight(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

std::optional<uint32_t> ReadHex(SystemCalls& sys, const std::string& path) {
    return ParseNumber(ReadText(sys, path), 16);
}

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

// The node's capabilities, or -errno. The node is open only for the question.
int QueryCapabilities(SystemCalls& sys, const std::string& devNode, v4l2_capability& cap) {
    // Opened read-write with close-on-exec; a negative result is passed straight back as the
    // error.
    const int fd = sys.Open(devNode, O_RDWR | O_CLOEXEC);
    if (fd < 0) return fd;
    cap = v4l2_capability{};
    const int r = RetryIoctl(sys, fd, VIDIOC_QUERYCAP, &cap);
    // Closed whether the ioctl succeeded or not, so no node stays open past the question.
    sys.Close(fd);
    return r < 0 ? r : 0;
}

bool IsVideoCapture(const v4l2_capability& cap) {
    // With V4L2_CAP_DEVICE_CAPS set, `capabilities` covers the whole device and `device_caps` this
    // node alone, so a camera's metadata node is rejected even though its device captures.
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

// Puts the non-empty components of `path` in front of those still to walk.
void PushFrontComponents(std::string_view path, std::deque<std::string>& toWalk) {
    // "a//b/" gives ["a","b"]; collecting them first keeps their order when inserted as a block
    // before the front, so a link's target is walked before what followed the link.
    std::vector<std::string> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    toWalk.insert(toWalk.begin(), parts.begin(), parts.end());
}

std::string JoinPath(const std::vector<std::string>& parts) {
    // No components means the root; ["dev","video0"] becomes "/dev/video0".
    if (parts.empty()) return "/";
    std::string path;
    for (const std::string& p : parts) path += "/" + p;
    return path;
}

std::string CardName(const v4l2_capability& cap) {
    // `card` is a fixed byte array that need not end in a NUL, so strnlen bounds the length by its
    // size.
    const char* card = reinterpret_cast<const char*>(cap.card);
    return std::string(TrimRight(std::string_view(card, strnlen(card, sizeof cap.card))));
}

// Fills listing_ and function_ as it walks, so each Lister serves a single Run, which moves the
// listing out.
class Lister {
  public:
    Lister(SystemCalls& sys, const Paths& paths, const UsbGuid& guid, std::string_view choice)
        : sys_(sys), paths_(paths), guid_(guid), choice_(choice) {}

    NodeListing Run() {
        ListNodes();
        // Nothing seen for the choice, and no note saying why, means the choice names no camera
        // here.
        if (!choice_.empty() && !chosenSeen_) listing_.notes.push_back(NoSuchCameraNote(choice_));
        return std::move(listing_);
    }

  private:
    void ListNodes() {
        const std::string classDir = paths_.sysfs + "/class/video4linux";
        std::vector<std::string> names;
        const int r = sys_.ReadDir(classDir, names);
        // A missing class directory gets its own hint; any other failure to read it is reported
        // with the system's message.
        if (r == -ENOENT) {
            listing_.notes.push_back(
                "No video devices: " + classDir +
                " does not exist (no camera attached, or the video drivers are not loaded)");
            return;
        }
        if (r < 0) {
            listing_.notes.push_back(classDir + ": " + ErrorText(-r));
            return;
        }
        std::vector<CaptureNode> nodes;
        for (const std::string& name : names)
            if (auto node = Inspect(name)) nodes.push_back(std::move(*node));
        // Units are noted only after deduplication, so a second node of the same camera adds no
        // note.
        SortAndKeepOnePerFunction(nodes);
        for (const CaptureNode& n : listing_.cameras) NoteUnit(n);
    }

    std::optional<CaptureNode> Inspect(const std::string& name) {
        const auto index = VideoNodeIndex(name);
        if (!index) return std::nullopt;
        const std::string nodeDir = paths_.sysfs + "/class/video4linux/" + name;
        const std::string interfaceDir = nodeDir + "/device";
        // Only USB video devices carry the descriptors the unit is found in.
        std::string target;
        // The node's "device" link points at its USB interface directory, whose last name such as
        // "1-2.3:1.0" is parsed; a node with no link or a name not in that form is skipped without
        // a note.
        if (sys_.ReadLink(interfaceDir, target) != 0) return std::nullopt;
        const auto usb = ParseInterfaceName(target.substr(target.find_last_of('/') + 1));
        if (!usb) return std::nullopt;
        // The interface's parent is the USB device directory holding idVendor, idProduct, product
        // and descriptors.
        const std::string usbDir = interfaceDir + "/..";
        const auto vendor = ReadHex(sys_, usbDir + "/idVendor");
        const auto product = ReadHex(sys_, usbDir + "/idProduct");
        if (!vendor || !product) return std::nullopt;

        CaptureNode n;
        n.node = name;
        n.index = *index;
        n.devNode = paths_.dev + "/" + name;
        n.usb = *usb;
        n.vendorId = static_cast<uint16_t>(*vendor);
        n.productId = static_cast<uint16_t>(*product);
        const auto number = ReadHex(sys_, interfaceDir + "/bInterfaceNumber");
        // Prefers the bInterfaceNumber attribute and falls back to the number in the interface
        // name, 0 in "1-2.3:1.0".
        n.interfaceNumber = static_cast<uint8_t>(number ? *number : usb->interface);
        n.devicePath = DevicePath(n.vendorId, n.productId, n.interfaceNumber, usb->device, name);
        // Decided before the node is opened: another process may be working it.
        if (!choice_.empty() && !NamesNode(sys_, choice_, n.devicePath, n.devNode))
            return std::nullopt;

        v4l2_capability cap{};
        const int r = QueryCapabilities(sys_, n.devNode, cap);
        if (r < 0) {
            listing_.notes.push_back(OpenFailureNote(n.devNode, -r));
            chosenSeen_ = true;  // the note tells why the chosen camera is missing
            return std::nullopt;
        }
        // A node that opens but does not capture is dropped without marking the choice seen, so a
        // choice naming only such a node still ends with the no-such-camera note.
        if (!IsVideoCapture(cap)) return std::nullopt;
        chosenSeen_ = true;

        n.friendlyName = FriendlyName(ReadText(sys_, usbDir + "/product"), CardName(cap),
                                      n.vendorId, n.productId);
        ReadUnit(usbDir, n);
        return n;
    }

    void ReadUnit(const std::string& usbDir, CaptureNode& n) {
        std::vector<uint8_t> blob;
        // The raw descriptors of the whole device, up to kDescriptorsLimit; a failed read leaves
        // the camera listed without a unit, with a note.
        if (const int r = sys_.ReadFile(usbDir + "/descriptors", blob, kDescriptorsLimit); r < 0) {
            listing_.notes.push_back(DescribeNode(n) +
                                     ": cannot read the USB descriptors: " + ErrorText(-r));
            return;
        }
        const ParsedDescriptors parsed =
            ParseVideoFunctions(blob, static_cast<uint8_t>(n.usb.configuration));
        n.descriptorsMalformed = parsed.malformed;
        const VideoFunction* f = FunctionOfInterface(parsed, n.interfaceNumber);
        // With no video function owning this interface the node keeps no unit and no function_
        // entry, so deduplication falls back to its interface number.
        if (!f) return;
        // The owning VideoControl interface becomes the node's deduplication key.
        function_[n.devNode] = f->controlInterface;
        n.unit = FindUnit(*f, guid_);
    }

    void SortAndKeepOnePerFunction(std::vector<CaptureNode>& nodes) {
        auto key = [](const CaptureNode& n) {
            // Tuples compare element by element and port vectors lexicographically, so bus 1 ports
            // [2] sorts before bus 1 ports [2,3], and within a device lower interfaces and node
            // numbers come first.
            return std::tie(n.usb.bus, n.usb.ports, n.interfaceNumber, n.index, n.node);
        };
        std::sort(nodes.begin(), nodes.end(),
                  [&](const CaptureNode& a, const CaptureNode& b) { return key(a) < key(b); });
        // A function with two capture nodes is still one camera: the first node stands for it.
        std::set<std::pair<std::string, uint32_t>> seen;
        for (CaptureNode& n : nodes) {
            const auto it = function_.find(n.devNode);
            // Example: video0 and video1 on "1-2.3" both owned by control interface 0 give the key
            // ("1-2.3", 0) twice; sorting put video0 first, so only video0 is kept.
            const uint32_t function = it != function_.end() ? it->second : n.interfaceNumber;
            if (seen.insert({n.usb.device, function}).second)
                listing_.cameras.push_back(std::move(n));
        }
    }

    void NoteUnit(const CaptureNode& n) {
        if (n.unit) return;
        std::string note = DescribeNode(n) + ": no vendor extension unit; it cannot be upgraded";
        if (n.descriptorsMalformed) note += " (its USB descriptors are malformed)";
        listing_.notes.push_back(std::move(note));
    }

    // Borrowed, as are paths_ and guid_; ListCaptureNodes keeps them alive for the Lister's one
    // Run.
    SystemCalls& sys_;
    const Paths& paths_;
    const UsbGuid& guid_;
    const std::string_view choice_;  // QUILLON_DEVICE; empty: every camera
    bool chosenSeen_ = false;        // a capture node fits the choice, or a note says why not
    NodeListing listing_;
    std::map<std::string, uint32_t> function_;  // node -> its VideoControl interface
};

}  // namespace

std::optional<UsbInterfaceName> ParseInterfaceName(std::string_view name) {
    // <bus>-<port>[.<port>...]:<configuration>.<interface>
    const size_t dash = name.find('-');
    const size_t colon = name.find(':');
    // Example: "1-2.3:1.0" has its dash at 1 and colon at 5, giving device "1-2.3", bus 1, ports
    // [2,3], configuration 1 and interface 0; a name with no dash or colon, or a colon before the
    // dash, is rejected.
    if (dash == std::string_view::npos || colon == std::string_view::npos || colon < dash)
        return std::nullopt;
    UsbInterfaceName out;
    out.device = std::string(name.substr(0, colon));
    const auto bus = ParseNumber(name.substr(0, dash), 10);
    if (!bus) return std::nullopt;
    out.bus = *bus;
    std::string_view ports = name.substr(dash + 1, colon - dash - 1);
    for (;;) {
        const size_t dot = ports.find('.');
        // Each dot-separated port must be a number, so an empty segment as in "1-2..3" or a
        // trailing dot fails the whole name.
        const auto port = ParseNumber(ports.substr(0, dot), 10);
        if (!port) return std::nullopt;
        out.ports.push_back(*port);
        if (dot == std::string_view::npos) break;
        ports.remove_prefix(dot + 1);
    }
    const std::string_view tail = name.substr(colon + 1);
    const size_t dot = tail.find('.');
    // The tail must be "<configuration>.<interface>"; "1.0" yields 1 and 0.
    if (dot == std::string_view::npos) return std::nullopt;
    const auto configuration = ParseNumber(tail.substr(0, dot), 10);
    const auto interface = ParseNumber(tail.substr(dot + 1), 10);
    if (!configuration || !interface) return std::nullopt;
    out.configuration = *configuration;
    out.interface = *interface;
    return out;
}

std::u16string FriendlyName(std::string_view product, std::string_view card, uint16_t vendorId,
                            uint16_t productId) {
    if (!product.empty()) return WideFromNarrow(product);
    if (!card.empty()) return WideFromNarrow(card);
    // Example: vendor 0x1d6b and product 0x0102 with no names give "USB video device 1d6b:0102",
    // which fits the 48-byte buffer whole.
    char text[48];
    std::snprintf(text, sizeof text, "USB video device %04x:%04x", vendorId, productId);
    return WideFromNarrow(text);
}

std::u16string DevicePath(uint16_t vendorId, uint16_t productId, uint8_t interfaceNumber,
                          std::string_view usbDevice, std::string_view node) {
    // Four hex digits per ID and two for the interface keep the prefix at 28 characters, inside
    // the 40-byte buffer; the USB device name and node follow, as "1-2.3\video0".
    char identity[40];
    std::snprintf(identity, sizeof identity, "usb\\vid_%04x&pid_%04x&mi_%02x\\", vendorId,
                  productId, interfaceNumber);
    std::string path = identity;
    path.append(usbDevice);
    path += '\\';
    path.append(node);
    return WideFromNarrow(path);
}

std::string DescribeNode(const CaptureNode& n) {
    return n.devNode + " (" + NarrowFromWide(n.friendlyName) + ")";
}

std::string OpenFailureNote(const std::string& devNode, int error) {
    // Permission errors get a hint on how to gain access; every other errno gets the system's
    // message.
    if (error == EACCES || error == EPERM)
        return devNode +
               ": permission denied — add your user to the video group "
               "(sudo usermod -aG video $USER, then log in again), or use the camera from a "
               "local desktop session";
    return devNode + ": cannot be opened: " + ErrorText(error);
}

NodeListing ListCaptureNodes(SystemCalls& sys, const Paths& paths, const UsbGuid& unitGuid,
                             std::string_view choice) {
    // The temporary Lister lives until Run returns, so its references to the arguments stay valid
    // throughout.
    return Lister(sys, paths, unitGuid, choice).Run();
}

bool NamesNode(SystemCalls& sys, std::string_view choice, const std::u16string& devicePath,
               const std::string& devNode) {
    // A device-path match needs no file-system access; otherwise only an absolute choice is tried
    // as a node path.
    if (SameDevicePath(choice, NarrowFromWide(devicePath))) return true;
    if (choice.empty() || choice.front() != '/') return false;
    const std::string chosen = ResolveLinks(sys, choice);
    // An empty resolution means the links looped, which counts as no match rather than matching
    // another looping path.
    return !chosen.empty() && chosen == ResolveLinks(sys, devNode);
}

std::string ResolveLinks(SystemCalls& sys, std::string_view path) {
    // The kernel's own limit on links followed in one walk.
    constexpr int kMaxLinks = 40;
    std::vector<std::string> resolved;  // components walked so far, links followed
    std::deque<std::string> left;       // components still to walk
    // JoinPath always starts with "/", so a relative `path` is walked from the root.
    PushFrontComponents(path, left);
    int links = 0;
    while (!left.empty()) {
        std::string part = std::move(left.front());
        left.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // ".." at the root stays at the root.
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        std::string target;
        // The link is tried at the path walked so far plus this name, e.g. "/dev/v4l/by-path" plus
        // the next name.
        const std::string here =
            (resolved.empty() ? std::string() : JoinPath(resolved)) + "/" + part;
        if (sys.ReadLink(here, target) != 0) {
            // Not a link, or nothing there: the name stands as written.
            resolved.push_back(std::move(part));
            continue;
        }
        // Counts every link followed in this walk, nested ones included; past 40 the walk gives up
        // with empty text.
        if (++links > kMaxLinks) return {};
        // An absolute target restarts from the root; a relative one resolves from the link's own
        // directory, since the link's name was not pushed. Example: /dev/v4l/by-path/x ->
        // "../../video0" leaves [dev,v4l,by-path], pops twice and ends at "/dev/video0".
        if (!target.empty() && target.front() == '/') resolved.clear();
        PushFrontComponents(target, left);
    }
    return JoinPath(resolved);
}

}  // namespace platform::uvc
