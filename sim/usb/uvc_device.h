// A simulated camera as a video-class USB device: the answers to every control
// transfer on endpoint 0. Standard requests get the descriptors; the streaming
// interface's probe and commit controls negotiate the one frame there is; the
// extension unit's GET_CUR and SET_CUR go to the camera as exchanges, exactly
// as the other face sends them, so exchange numbers, faults and the trace are
// the camera's own. What a real camera rejects stalls, and the VideoControl
// interface's request-error-code control then tells why. No I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/camera.h"
#include "sim/usb/descriptors.h"
#include "sim/usb/usb_identity.h"
#include "sim/usb/usbip_messages.h"

namespace sim::usb {

// UVC request codes.
inline constexpr uint8_t kSetCur = 0x01;
inline constexpr uint8_t kGetCur = 0x81;
inline constexpr uint8_t kGetMin = 0x82;
inline constexpr uint8_t kGetMax = 0x83;
inline constexpr uint8_t kGetRes = 0x84;
inline constexpr uint8_t kGetLen = 0x85;
inline constexpr uint8_t kGetInfo = 0x86;
inline constexpr uint8_t kGetDef = 0x87;

// Controls of the interfaces themselves (entity 0).
inline constexpr uint8_t kRequestErrorCodeControl = 0x02;  // VideoControl
inline constexpr uint8_t kProbeControl = 0x01;             // VideoStreaming
inline constexpr uint8_t kCommitControl = 0x02;
inline constexpr size_t kProbeLength = 26;  // UVC 1.00

// Request error codes.
inline constexpr uint8_t kErrorNone = 0x00;
inline constexpr uint8_t kErrorOutOfRange = 0x04;
inline constexpr uint8_t kErrorInvalidUnit = 0x05;
inline constexpr uint8_t kErrorInvalidControl = 0x06;
inline constexpr uint8_t kErrorInvalidRequest = 0x07;
inline constexpr uint8_t kErrorUnknown = 0xFF;

enum class Outcome {
    kDone,   // completed; an IN transfer returns `length` bytes
    kStall,  // refused
    kGone,   // the camera was unplugged during the request: no answer ever comes
};

struct ControlResult {
    Outcome outcome = Outcome::kDone;
    size_t length = 0;
};

class UvcDevice {
  public:
    // The camera as plugged in now (its current generation).
    explicit UvcDevice(SimCamera& camera);

    const sim::usb::Descriptors& DeviceDescriptors() const { return descriptors_; }
    const UsbIdentity& Identity() const { return identity_; }
    SimCamera& Camera() const { return camera_; }

    // One control transfer. For IN, the answer goes to `data`, which holds
    // room for what the host asked (setup.length, or less when the transfer
    // buffer is smaller); for OUT, `data` holds what the host sent.
    [[nodiscard]] ControlResult Control(const SetupPacket& setup, std::span<uint8_t> data);

  private:
    ControlResult Standard(const SetupPacket& setup, std::span<uint8_t> data);
    ControlResult GetDescriptor(const SetupPacket& setup, std::span<uint8_t> data);
    ControlResult Class(const SetupPacket& setup, std::span<uint8_t> data);
    ControlResult ControlInterface(const SetupPacket& setup, std::span<uint8_t> data);
    ControlResult Unit(const SetupPacket& setup, std::span<uint8_t> data);
    ControlResult Exchange(const SetupPacket& setup, std::span<uint8_t> data);
    ControlResult Streaming(const SetupPacket& setup, std::span<uint8_t> data);

    ControlResult Stall(uint8_t errorCode);
    ControlResult Answer(std::span<const uint8_t> bytes, std::span<uint8_t> data);
    ControlResult AnswerByte(uint8_t value, std::span<uint8_t> data);
    bool HasInterface(uint16_t interface) const;

    SimCamera& camera_;
    const uint32_t generation_;
    const UsbIdentity identity_;
    const sim::usb::Descriptors descriptors_;
    uint8_t configuration_ = 0;
    uint8_t errorCode_ = kErrorNone;
    std::array<uint8_t, kProbeLength> probe_{};
    std::array<uint8_t, kProbeLength> commit_{};
};

// The probe control's default: the one format and frame at 30 frames a second.
[[nodiscard]] std::array<uint8_t, kProbeLength> DefaultProbe();

}  // namespace sim::usb
