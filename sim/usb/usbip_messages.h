// The USB/IP messages between the kernel's virtual host controller and a
// device served from user space: the 48-byte headers of CMD_SUBMIT,
// CMD_UNLINK, RET_SUBMIT and RET_UNLINK, all fields big-endian except the
// setup packet, which travels as the bus carries it. No I/O: bytes in, bytes
// out, so both sides can be driven in tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sim::usb {

inline constexpr uint32_t kCmdSubmit = 1;
inline constexpr uint32_t kCmdUnlink = 2;
inline constexpr uint32_t kRetSubmit = 3;
inline constexpr uint32_t kRetUnlink = 4;

inline constexpr size_t kHeaderSize = 48;
inline constexpr size_t kIsoDescriptorSize = 16;

inline constexpr uint32_t kDirOut = 0;
inline constexpr uint32_t kDirIn = 1;

// URB statuses as negative errno values.
inline constexpr int32_t kStatusOk = 0;
inline constexpr int32_t kStatusStall = -32;      // EPIPE
inline constexpr int32_t kStatusUnlinked = -104;  // ECONNRESET

using Header = std::array<uint8_t, kHeaderSize>;

struct SetupPacket {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;

    [[nodiscard]] bool In() const { return requestType & 0x80; }
};

[[nodiscard]] SetupPacket ParseSetup(std::span<const uint8_t, 8> bytes);
[[nodiscard]] std::array<uint8_t, 8> EncodeSetup(const SetupPacket& setup);

// A command from the host controller.
struct Command {
    uint32_t command = 0;
    uint32_t seqnum = 0;
    uint32_t devid = 0;
    uint32_t direction = 0;
    uint32_t ep = 0;
    // CMD_SUBMIT
    uint32_t transferFlags = 0;
    int32_t bufferLength = 0;
    int32_t startFrame = 0;
    int32_t numberOfPackets = 0;
    int32_t interval = 0;
    std::array<uint8_t, 8> setup{};
    // CMD_UNLINK
    uint32_t unlinkSeqnum = 0;
};

// Nothing when the header is neither CMD_SUBMIT nor CMD_UNLINK, or its
// lengths are negative.
[[nodiscard]] std::optional<Command> DecodeCommand(std::span<const uint8_t, kHeaderSize> header);

// The bytes that follow a command's header: the data of an OUT transfer, then
// the isochronous packet descriptors.
[[nodiscard]] size_t PayloadLength(const Command& command);

[[nodiscard]] Header EncodeCommand(const Command& command);

// A reply to the host controller.
struct Reply {
    uint32_t command = 0;
    uint32_t seqnum = 0;
    int32_t status = 0;
    int32_t actualLength = 0;  // RET_SUBMIT; the IN data follows the header
};

[[nodiscard]] Header EncodeReply(const Reply& reply);
[[nodiscard]] std::optional<Reply> DecodeReply(std::span<const uint8_t, kHeaderSize> header);

}  // namespace sim::usb
