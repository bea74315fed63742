/*
 * Plays a UVC camera's control endpoint: each setup packet is routed by its type bits either to
 * standard requests, answered from prebuilt descriptors and a stored configuration value, or to
 * class requests, split between the control interface and the optional streaming interface.
 * Extension-unit GET_CUR and SET_CUR pass through to the simulated camera as one exchange, while
 * probe and commit are kept locally and always settle on the single default format. Class refusals
 * record a reason that the request-error-code control reads back until the next successful class
 * request. A failed exchange while the camera is absent or replaced reports kGone instead of a
 * stall.
 */
#include "sim/usb/uvc_device.h"

#include <algorithm>

#include "sim/status.h"

namespace sim::usb {

namespace {

// Standard requests.
constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kClearFeature = 0x01;
constexpr uint8_t kSetFeature = 0x03;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetConfiguration = 0x08;
constexpr uint8_t kSetConfiguration = 0x09;
constexpr uint8_t kGetInterface = 0x0A;
constexpr uint8_t kSetInterface = 0x0B;

constexpr uint8_t kTypeMask = 0x60;
constexpr uint8_t kTypeStandard = 0x00;
constexpr uint8_t kTypeClass = 0x20;
constexpr uint8_t kRecipientMask = 0x1F;
constexpr uint8_t kRecipientDevice = 0x00;
constexpr uint8_t kRecipientInterface = 0x01;

constexpr uint8_t kDescriptorDevice = 0x01;
constexpr uint8_t kDescriptorConfiguration = 0x02;
constexpr uint8_t kDescriptorString = 0x03;

// GET_INFO bits.
constexpr uint8_t kInfoGet = 0x01;
constexpr uint8_t kInfoSet = 0x02;

// Writes v least significant byte first, the order of multi-byte fields in the probe block.
void PutLe32(std::array<uint8_t, kProbeLength>& p, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Why the camera refused an exchange, as the request-error-code control says it.
uint8_t ErrorCodeFor(platform::Status status) {
    switch (status) {
        case kStatusBadLength:
            return kErrorOutOfRange;
        case kStatusInvalidFunction:
            return kErrorInvalidRequest;
        case kStatusNotFound:
        case kStatusSetNotFound:
            return kErrorInvalidControl;
        default:
            return kErrorUnknown;  // an injected failure: no reason given
    }
}

// What the device keeps of a probe or commit the host sets: it takes the one
// format and frame whatever is asked, as a camera that offers nothing else does.
std::array<uint8_t, kProbeLength> Negotiated(std::span<const uint8_t> asked) {
    std::array<uint8_t, kProbeLength> p = DefaultProbe();
    // The hint and the byte after it are echoed from the host and every other field is reset to
    // the default, so a host asking for another interval reads back kFrameInterval; `asked` must
    // hold at least two bytes, which Streaming ensures by checking for kProbeLength.
    p[0] = asked[0];  // bmHint
    p[1] = asked[1];
    return p;
}

}  // namespace

std::array<uint8_t, kProbeLength> DefaultProbe() {
    // Starts all zero; only the format index, frame index, interval and the two size fields are
    // set, each at its byte offset in the block.
    std::array<uint8_t, kProbeLength> p{};
    p[2] = 1;  // bFormatIndex
    p[3] = 1;  // bFrameIndex
    PutLe32(p, 4, kFrameInterval);
    PutLe32(p, 18, kFrameBytes);  // dwMaxVideoFrameSize
    PutLe32(p, 22, kFrameBytes);  // dwMaxPayloadTransferSize
    return p;
}

// generation_ records which incarnation of the camera this device was made for, so Exchange can
// tell an unplug from an ordinary failure; descriptors_ is built from identity_, so identity_ must
// be initialised first.
UvcDevice::UvcDevice(SimCamera& camera)
    : camera_(camera),
      generation_(camera.Generation()),
      identity_(IdentityOf(camera.Config())),
      descriptors_(BuildDescriptors(identity_)),
      probe_(DefaultProbe()),
      commit_(DefaultProbe()) {}

ControlResult UvcDevice::Control(const SetupPacket& setup, std::span<uint8_t> data) {
    // Only bits 5 and 6 of bmRequestType choose the handler; vendor and reserved types stall
    // without touching the error code.
    switch (setup.requestType & kTypeMask) {
        case kTypeStandard:
            return Standard(setup, data);
        case kTypeClass:
            return Class(setup, data);
        default:
            return {Outcome::kStall, 0};
    }
}

ControlResult UvcDevice::Stall(uint8_t errorCode) {
    errorCode_ = errorCode;
    return {Outcome::kStall, 0};
}

// Copies no more than the transfer's buffer holds, so a host asking for 8 bytes of an 18-byte
// reply gets the first 8 and a length of 8.
ControlResult UvcDevice::Answer(std::span<const uint8_t> bytes, std::span<uint8_t> data) {
    const size_t n = std::min(bytes.size(), data.size());
    std::copy_n(bytes.begin(), n, data.begin());
    return {Outcome::kDone, n};
}

ControlResult UvcDevice::AnswerByte(uint8_t value, std::span<uint8_t> data) {
    return Answer(std::span<const uint8_t>(&value, 1), data);
}

bool UvcDevice::HasInterface(uint16_t interface) const {
    return interface == kControlInterface ||
           (identity_.streaming && interface == kStreamingInterface);
}

ControlResult UvcDevice::Standard(const SetupPacket& setup, std::span<uint8_t> data) {
    const uint8_t recipient = setup.requestType & kRecipientMask;
    // The low byte of wIndex is the interface number; class requests also use its high byte, as
    // the entity.
    const uint16_t interface = setup.index & 0xFF;
    static constexpr uint8_t kZeros[2] = {0, 0};
    switch (setup.request) {
        case kGetStatus:
            // Status is always two zero bytes; a GET_STATUS sent OUT stalls.
            return setup.In() ? Answer(kZeros, data) : ControlResult{Outcome::kStall, 0};
        case kClearFeature:
        case kSetFeature:
            // Features are accepted and not stored.
            return {Outcome::kDone, 0};
        case kGetDescriptor:
            if (!setup.In() || recipient != kRecipientDevice) break;
            return GetDescriptor(setup, data);
        case kGetConfiguration:
            if (!setup.In()) break;
            return AnswerByte(configuration_, data);
        case kSetConfiguration:
            // Values from 0 up to kConfigurationValue are stored as given and read back by
            // GET_CONFIGURATION; anything larger stalls.
            if (setup.value > kConfigurationValue) break;
            configuration_ = static_cast<uint8_t>(setup.value);
            return {Outcome::kDone, 0};
        case kGetInterface:
            if (!setup.In() || recipient != kRecipientInterface || !HasInterface(interface)) break;
            return AnswerByte(0, data);
        case kSetInterface:
            // Each interface has its setting 0 only.
            if (recipient != kRecipientInterface || !HasInterface(interface) || setup.value != 0)
                break;
            return {Outcome::kDone, 0};
        default:
            break;
    }
    return {Outcome::kStall, 0};
}

ControlResult UvcDevice::GetDescriptor(const SetupPacket& setup, std::span<uint8_t> data) {
    const uint8_t type = static_cast<uint8_t>(setup.value >> 8);
    const uint8_t index = static_cast<uint8_t>(setup.value);
    // The device and configuration descriptors exist only at index 0; strings go by index through
    // descriptors_.String, and an index it lacks stalls.
    if (type == kDescriptorDevice && index == 0) return Answer(descriptors_.device, data);
    if (type == kDescriptorConfiguration && index == 0)
        return Answer(descriptors_.configuration, data);
    if (type == kDescriptorString) {
        if (auto s = descriptors_.String(index)) return Answer(*s, data);
    }
    return {Outcome::kStall, 0};
}

// Class requests reach an interface; a successful one clears the error code.
ControlResult UvcDevice::Class(const SetupPacket& setup, std::span<uint8_t> data) {
    if ((setup.requestType & kRecipientMask) != kRecipientInterface)
        return Stall(kErrorInvalidRequest);
    // GET requests read, SET_CUR writes: a request against its direction is malformed.
    if (setup.In() != (setup.request != kSetCur)) return Stall(kErrorInvalidRequest);
    const uint16_t interface = setup.index & 0xFF;
    ControlResult result;
    if (interface == kControlInterface) {
        result = ControlInterface(setup, data);
    } else if (identity_.streaming && interface == kStreamingInterface) {
        result = Streaming(setup, data);
    } else {
        result = Stall(kErrorInvalidUnit);
    }
    // Only a done result clears the code; on a stall, the code set by that Stall call remains.
    if (result.outcome == Outcome::kDone) errorCode_ = kErrorNone;
    return result;
}

ControlResult UvcDevice::ControlInterface(const SetupPacket& setup, std::span<uint8_t> data) {
    const uint8_t entity = static_cast<uint8_t>(setup.index >> 8);
    const uint8_t selector = static_cast<uint8_t>(setup.value >> 8);
    const Entities& e = descriptors_.entities;
    // Entity 0 addresses the interface itself, where only the request-error-code control exists,
    // readable with GET_CUR and GET_INFO but not settable.
    if (entity == 0) {
        if (selector != kRequestErrorCodeControl) return Stall(kErrorInvalidControl);
        if (setup.request == kGetCur) return AnswerByte(errorCode_, data);
        if (setup.request == kGetInfo) return AnswerByte(kInfoGet, data);
        return Stall(kErrorInvalidRequest);
    }
    // With no unit configured (negative xuNode), the unit's ID falls through to the checks below
    // instead of reaching the camera.
    if (identity_.hasUnit && entity == e.unit) return Unit(setup, data);
    // The terminals declare no controls.
    if (entity == e.cameraTerminal || entity == e.outputTerminal)
        return Stall(kErrorInvalidControl);
    return Stall(kErrorInvalidUnit);
}

ControlResult UvcDevice::Unit(const SetupPacket& setup, std::span<uint8_t> data) {
    const uint8_t selector = static_cast<uint8_t>(setup.value >> 8);
    // A selector outside the identity's declared list stalls before any other check, GET_INFO and
    // GET_LEN included.
    if (!identity_.Declares(selector)) return Stall(kErrorInvalidControl);
    // Current values come from the camera; the other requests are answered from the control's
    // shape without contacting it.
    if (setup.request == kGetCur || setup.request == kSetCur) return Exchange(setup, data);
    const auto shape = UnitControlShape(selector);
    if (!shape) return Stall(kErrorInvalidControl);
    if (setup.request == kGetLen) {
        const uint8_t length[2] = {static_cast<uint8_t>(shape->length),
                                   static_cast<uint8_t>(shape->length >> 8)};
        // GET_LEN needs room for both bytes: a wLength of 1 stalls as out of range rather than
        // answering half.
        if (setup.length < sizeof length) return Stall(kErrorOutOfRange);
        return Answer(length, data);
    }
    if (setup.request == kGetInfo) {
        return AnswerByte(
            static_cast<uint8_t>((shape->get ? kInfoGet : 0) | (shape->set ? kInfoSet : 0)), data);
    }
    return Stall(kErrorInvalidRequest);
}

// One GET_CUR or SET_CUR of the unit: one exchange with the camera, as the
// other face makes it.
ControlResult UvcDevice::Exchange(const SetupPacket& setup, std::span<uint8_t> data) {
    // A transfer buffer shorter than wLength cannot hold the exchange.
    if (data.size() < setup.length) return Stall(kErrorOutOfRange);
    // The selector is the high byte of wValue and the node comes from the camera's config; the
    // camera sees exactly wLength bytes of the buffer, so a SET sends what the host wrote and a
    // GET fills at most that much.
    const bool isSet = setup.request == kSetCur;
    const UnitRequest request{identity_.unitGuid, static_cast<uint32_t>(camera_.Config().xuNode),
                              static_cast<uint8_t>(setup.value >> 8), isSet};
    uint32_t returned = 0;
    const platform::Status status =
        camera_.Exchange(generation_, request, data.first(setup.length), &returned);
    // A SET reports 0 because the server replies to an OUT transfer with the length it received,
    // not with this one.
    if (status == kStatusOk) return {Outcome::kDone, isSet ? 0 : returned};
    // A failure counts as an unplug only when the camera is absent or its generation has moved on
    // since construction; the server then stops answering instead of stalling, and otherwise the
    // status becomes the error code.
    if (!camera_.Present() || camera_.Generation() != generation_) return {Outcome::kGone, 0};
    return Stall(ErrorCodeFor(status));
}

ControlResult UvcDevice::Streaming(const SetupPacket& setup, std::span<uint8_t> data) {
    const uint8_t entity = static_cast<uint8_t>(setup.index >> 8);
    const uint8_t selector = static_cast<uint8_t>(setup.value >> 8);
    if (entity != 0) return Stall(kErrorInvalidUnit);
    if (selector != kProbeControl && selector != kCommitControl) return Stall(kErrorInvalidControl);
    // Probe and commit are stored separately, so setting one leaves the other as it was.
    auto& current = selector == kProbeControl ? probe_ : commit_;
    switch (setup.request) {
        case kGetInfo:
            return AnswerByte(kInfoGet | kInfoSet, data);
        case kGetLen: {
            // GET_LEN reports kProbeLength as a little-endian 16-bit value.
            const uint8_t length[2] = {kProbeLength, 0};
            return Answer(length, data);
        }
        case kGetCur:
            // GET_CUR of probe or commit must ask for exactly kProbeLength bytes; any other
            // wLength stalls as out of range.
            if (setup.length != kProbeLength) return Stall(kErrorOutOfRange);
            return Answer(current, data);
        case kGetDef:
        case kGetMin:
        case kGetMax:
            // Only the probe control has a range; only one value is possible.
            if (selector != kProbeControl) return Stall(kErrorInvalidRequest);
            if (setup.length != kProbeLength) return Stall(kErrorOutOfRange);
            return Answer(DefaultProbe(), data);
        case kSetCur:
            // The buffer's size is checked as well, because Negotiated reads the host's bytes from
            // it.
            if (setup.length != kProbeLength || data.size() < kProbeLength)
                return Stall(kErrorOutOfRange);
            // Whatever the host asked, the stored value is the default plus the host's first two
            // bytes, so a later GET_CUR shows what the device will use.
            current = Negotiated(data);
            return {Outcome::kDone, 0};
        default:
            return Stall(kErrorInvalidRequest);
    }
}

}  // namespace sim::usb
