/*
 * Builds the byte images a virtual video-class camera hands out. BuildDescriptors picks entity IDs
 * first, then serialises the device descriptor, the configuration and the string descriptors.
 * Writer appends little-endian fields to a vector. Headers whose total length depends on what
 * follows are first written with length zero and patched by PutLe16 once the later descriptors are
 * appended. The extension unit appears only when the identity has a unit, and the streaming
 * interface only when it streams.
 */
#include "sim/usb/descriptors.h"

#include <string>

#include "platform/text.h"

namespace sim::usb {

namespace {

constexpr uint8_t kTypeDevice = 0x01;
constexpr uint8_t kTypeConfiguration = 0x02;
constexpr uint8_t kTypeString = 0x03;
constexpr uint8_t kTypeInterface = 0x04;
constexpr uint8_t kTypeEndpoint = 0x05;
constexpr uint8_t kTypeAssociation = 0x0B;
constexpr uint8_t kTypeClassInterface = 0x24;

constexpr uint8_t kClassVideo = 0x0E;
constexpr uint8_t kSubclassControl = 0x01;
constexpr uint8_t kSubclassStreaming = 0x02;
constexpr uint8_t kSubclassCollection = 0x03;

// VideoControl subtypes.
constexpr uint8_t kVcHeader = 0x01;
constexpr uint8_t kVcInputTerminal = 0x02;
constexpr uint8_t kVcOutputTerminal = 0x03;
constexpr uint8_t kVcExtensionUnit = 0x06;
// VideoStreaming subtypes.
constexpr uint8_t kVsInputHeader = 0x01;
constexpr uint8_t kVsFormatUncompressed = 0x04;
constexpr uint8_t kVsFrameUncompressed = 0x05;

constexpr uint16_t kCameraTerminalType = 0x0201;
constexpr uint16_t kStreamingTerminalType = 0x0101;

// One frame every thirtieth of a second: 160*120*2 = 38400 bytes, times 8 times 30, gives
// 9,216,000 bits a second.
constexpr uint32_t kBitRate = kFrameBytes * 8 * 30;
// YUY2, as the descriptor stores the GUID.
constexpr uint8_t kYuy2[16] = {0x59, 0x55, 0x59, 0x32, 0x00, 0x00, 0x10, 0x00,
                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

class Writer {
  public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    Writer& U8(uint8_t v) {
        out_.push_back(v);
        return *this;
    }
    Writer& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    Writer& U32(uint32_t v) {
        return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
    }
    Writer& Bytes(std::span<const uint8_t> b) {
        out_.insert(out_.end(), b.begin(), b.end());
        return *this;
    }

  private:
    std::vector<uint8_t>& out_;
};

// Overwrites two bytes already in d, so `at + 1` must be inside it; v is cut to its low 16 bits.
void PutLe16(std::vector<uint8_t>& d, size_t at, size_t v) {
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The GUID as USB descriptors store it: three little-endian fields, then the eight bytes.
std::array<uint8_t, 16> UsbGuidBytes(const platform::GUID& g) {
    std::array<uint8_t, 16> b{};
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<uint8_t>(g.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<uint8_t>(g.Data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
    return b;
}

// bmControls: bit n declares selector n + 1; at least one byte.
std::vector<uint8_t> ControlBits(const std::vector<uint8_t>& selectors) {
    std::vector<uint8_t> bits(1, 0);
    for (uint8_t s : selectors) {
        // Example: selectors 1 and 10 set bits 0 and 9, giving two bytes, 0x01 then 0x02.
        const size_t bit = s - 1u;
        if (bits.size() <= bit / 8) bits.resize(bit / 8 + 1, 0);
        bits[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    return bits;
}

size_t DeclaredCount(const std::vector<uint8_t>& bits) {
    size_t n = 0;
    for (uint8_t b : bits)
        for (; b; b &= static_cast<uint8_t>(b - 1)) ++n;
    return n;
}

Entities ChooseEntities(const UsbIdentity& id) {
    Entities e;
    e.unit = id.hasUnit ? id.unitId : 0;
    uint8_t next = 1;
    // Hands out IDs upward from 1, skipping the unit's ID. Unit 1 gives terminals 2 and 3; no unit
    // (0) gives 1 and 2.
    const auto free = [&] {
        while (next == e.unit) ++next;
        return next++;
    };
    e.cameraTerminal = free();
    e.outputTerminal = free();
    return e;
}

std::vector<uint8_t> DeviceDescriptor(const UsbIdentity& id) {
    std::vector<uint8_t> d;
    Writer(d)
        .U8(18)
        .U8(kTypeDevice)
        .U16(0x0200)  // USB 2.0: no BOS descriptor is asked for
        .U8(0xEF)     // miscellaneous class with interface association
        .U8(0x02)
        .U8(0x01)
        .U8(64)  // ep0 packet size
        .U16(id.vendor)
        .U16(id.product)
        .U16(0x0100)
        .U8(0)  // no manufacturer string
        .U8(id.productName ? kProductStringIndex : 0)
        .U8(0)  // no serial number
        .U8(1);
    return d;
}

void ControlInterface(std::vector<uint8_t>& d, const UsbIdentity& id, const Entities& e) {
    Writer(d)
        .U8(9)
        .U8(kTypeInterface)
        .U8(kControlInterface)
        .U8(0)
        .U8(0)
        .U8(kClassVideo)
        .U8(kSubclassControl)
        .U8(0)
        .U8(0);
    // Remembered so the header's total-length field, at offset 5, can be patched once the
    // terminals and unit follow.
    const size_t headerAt = d.size();
    // The header carries one interface number per stream, so it is 12 bytes without streaming and
    // 13 with it.
    const uint8_t streams = id.streaming ? 1 : 0;
    Writer(d)
        .U8(static_cast<uint8_t>(12 + streams))
        .U8(kTypeClassInterface)
        .U8(kVcHeader)
        .U16(0x0100)  // UVC 1.00: 26-byte probe control
        .U16(0)       // total length, patched below
        .U32(48000000)
        .U8(streams);
    if (id.streaming) Writer(d).U8(kStreamingInterface);
    // The 18-byte camera terminal: the 3 near the end is its controls bitmap size, and those three
    // bytes are zero, so it declares no camera controls.
    Writer(d)
        .U8(18)
        .U8(kTypeClassInterface)
        .U8(kVcInputTerminal)
        .U8(e.cameraTerminal)
        .U16(kCameraTerminalType)
        .U8(0)
        .U8(0)
        .U16(0)
        .U16(0)
        .U16(0)
        .U8(3)
        .U8(0)
        .U8(0)
        .U8(0);
    // The output terminal takes the unit as its source when there is one, chaining camera
    // terminal, unit, output terminal.
    uint8_t source = e.cameraTerminal;
    if (id.hasUnit) {
        // Example: selectors 1 and 2 give one bitmap byte, 0x03, so the unit descriptor is 26
        // bytes and declares two controls.
        const auto bits = ControlBits(id.controls);
        const auto guid = UsbGuidBytes(id.unitGuid);
        // 24 bytes besides the source IDs (one here) and the control bits.
        Writer(d)
            .U8(static_cast<uint8_t>(24 + 1 + bits.size()))
            .U8(kTypeClassInterface)
            .U8(kVcExtensionUnit)
            .U8(e.unit)
            .Bytes(guid)
            .U8(static_cast<uint8_t>(DeclaredCount(bits)))
            .U8(1)
            .U8(source)
            .U8(static_cast<uint8_t>(bits.size()))
            .Bytes(bits)
            .U8(0);
        source = e.unit;
    }
    Writer(d)
        .U8(9)
        .U8(kTypeClassInterface)
        .U8(kVcOutputTerminal)
        .U8(e.outputTerminal)
        .U16(kStreamingTerminalType)
        .U8(0)
        .U8(source)
        .U8(0);
    // The length counts from the class header through the output terminal, not the interface
    // descriptor before it.
    PutLe16(d, headerAt + 5, d.size() - headerAt);
}

void StreamingInterface(std::vector<uint8_t>& d, const Entities& e) {
    Writer(d)
        .U8(9)
        .U8(kTypeInterface)
        .U8(kStreamingInterface)
        .U8(0)
        .U8(1)
        .U8(kClassVideo)
        .U8(kSubclassStreaming)
        .U8(0)
        .U8(0);
    const size_t headerAt = d.size();
    // The terminal link names the output terminal, tying this stream to the VideoControl chain.
    // The closing 1 and 0 are a one-byte control field for the single format.
    Writer(d)
        .U8(14)
        .U8(kTypeClassInterface)
        .U8(kVsInputHeader)
        .U8(1)   // one format
        .U16(0)  // total length, patched below
        .U8(kStreamingEndpoint)
        .U8(0)
        .U8(e.outputTerminal)
        .U8(0)
        .U8(0)
        .U8(0)
        .U8(1)
        .U8(0);
    // 16 bits per pixel; default frame index 1 points at the only frame descriptor below.
    Writer(d)
        .U8(27)
        .U8(kTypeClassInterface)
        .U8(kVsFormatUncompressed)
        .U8(1)
        .U8(1)
        .Bytes(kYuy2)
        .U8(16)
        .U8(1)
        .U8(0)
        .U8(0)
        .U8(0)
        .U8(0);
    // One discrete interval, equal to the default, so 30 frames a second is the only rate offered.
    Writer(d)
        .U8(30)
        .U8(kTypeClassInterface)
        .U8(kVsFrameUncompressed)
        .U8(1)
        .U8(0)
        .U16(kWidth)
        .U16(kHeight)
        .U32(kBitRate)
        .U32(kBitRate)
        .U32(kFrameBytes)
        .U32(kFrameInterval)
        .U8(1)
        .U32(kFrameInterval);
    PutLe16(d, headerAt + 4, d.size() - headerAt);
    // A bulk IN endpoint with 512-byte packets. It is appended after the patch, so the input
    // header's total length leaves it out.
    Writer(d).U8(7).U8(kTypeEndpoint).U8(kStreamingEndpoint).U8(0x02).U16(512).U8(0);
}

std::vector<uint8_t> ConfigurationDescriptor(const UsbIdentity& id, const Entities& e) {
    std::vector<uint8_t> d;
    const uint8_t interfaces = id.streaming ? 2 : 1;
    Writer(d)
        .U8(9)
        .U8(kTypeConfiguration)
        .U16(0)
        .U8(interfaces)
        .U8(kConfigurationValue)
        .U8(0)
        .U8(0x80)
        .U8(250);  // bus powered, 500 mA
    Writer(d)
        .U8(8)
        .U8(kTypeAssociation)
        .U8(kControlInterface)
        .U8(interfaces)
        .U8(kClassVideo)
        .U8(kSubclassCollection)
        .U8(0)
        .U8(0);
    ControlInterface(d, id, e);
    if (id.streaming) StreamingInterface(d, e);
    PutLe16(d, 2, d.size());
    return d;
}

}  // namespace

std::vector<uint8_t> StringDescriptor(std::string_view utf8) {
    std::u16string text = platform::WideFromNarrow(utf8);
    // 126 units is the most a one-byte length allows: 2 + 2*126 = 254.
    if (text.size() > 126) text.resize(126);
    std::vector<uint8_t> d;
    Writer(d).U8(static_cast<uint8_t>(2 + 2 * text.size())).U8(kTypeString);
    for (char16_t c : text) Writer(d).U16(static_cast<uint16_t>(c));
    return d;
}

std::optional<std::span<const uint8_t>> Descriptors::String(uint8_t index) const {
    // Index 1 answers only when a product name was given, matching the device descriptor's string
    // index.
    if (index >= strings.size() || strings[index].empty()) return std::nullopt;
    return std::span<const uint8_t>(strings[index]);
}

Descriptors BuildDescriptors(const UsbIdentity& id) {
    Descriptors d;
    d.entities = ChooseEntities(id);
    d.device = DeviceDescriptor(id);
    d.configuration = ConfigurationDescriptor(id, d.entities);
    std::vector<uint8_t> languages;
    Writer(languages).U8(4).U8(kTypeString).U16(kLanguageEnglishUs);
    d.strings.push_back(std::move(languages));
    if (id.productName) d.strings.push_back(StringDescriptor(*id.productName));
    return d;
}

}  // namespace sim::usb
