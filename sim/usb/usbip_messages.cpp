/*
 * Packs and unpacks USB/IP headers at fixed offsets in a 48-byte array, reading and writing each
 * 32-bit field big-endian, while the 8-byte setup packet is copied byte for byte and its 16-bit
 * fields are read little-endian. Commands and replies share the leading fields; what follows
 * depends on the command word, so each decoder checks that word and refuses kinds it does not
 * handle.
 */
#include "sim/usb/usbip_messages.h"

namespace sim::usb {

namespace {

// Field offsets shared by every header.
constexpr size_t kCommandAt = 0;
constexpr size_t kSeqnumAt = 4;
constexpr size_t kDevidAt = 8;
constexpr size_t kDirectionAt = 12;
constexpr size_t kEpAt = 16;
// CMD_SUBMIT, and the status word that RET_SUBMIT, CMD_UNLINK and RET_UNLINK share.
constexpr size_t kFlagsAt = 20;
constexpr size_t kBufferLengthAt = 24;
constexpr size_t kStartFrameAt = 28;
constexpr size_t kPacketsAt = 32;
constexpr size_t kIntervalAt = 36;
constexpr size_t kSetupAt = 40;

// Assembles the four bytes at `at` most significant first, e.g. 00 00 01 02 gives 0x0102.
uint32_t Be32(std::span<const uint8_t, kHeaderSize> h, size_t at) {
    return static_cast<uint32_t>(h[at]) << 24 | static_cast<uint32_t>(h[at + 1]) << 16 |
           static_cast<uint32_t>(h[at + 2]) << 8 | h[at + 3];
}

void PutBe32(Header& h, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Low byte first, as the bus carries setup fields: bytes 34 12 give 0x1234.
uint16_t Le16(std::span<const uint8_t, 8> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

SetupPacket ParseSetup(std::span<const uint8_t, 8> b) {
    return {b[0], b[1], Le16(b, 2), Le16(b, 4), Le16(b, 6)};
}

std::array<uint8_t, 8> EncodeSetup(const SetupPacket& s) {
    return {s.requestType,
            s.request,
            static_cast<uint8_t>(s.value),
            static_cast<uint8_t>(s.value >> 8),
            static_cast<uint8_t>(s.index),
            static_cast<uint8_t>(s.index >> 8),
            static_cast<uint8_t>(s.length),
            static_cast<uint8_t>(s.length >> 8)};
}

std::optional<Command> DecodeCommand(std::span<const uint8_t, kHeaderSize> h) {
    Command c;
    c.command = Be32(h, kCommandAt);
    c.seqnum = Be32(h, kSeqnumAt);
    c.devid = Be32(h, kDevidAt);
    c.direction = Be32(h, kDirectionAt);
    c.ep = Be32(h, kEpAt);
    // An unlink's status word holds the seqnum of the transfer to cancel, and none of the submit
    // fields are read for it.
    if (c.command == kCmdUnlink) {
        c.unlinkSeqnum = Be32(h, kFlagsAt);
        return c;
    }
    if (c.command != kCmdSubmit) return std::nullopt;
    c.transferFlags = Be32(h, kFlagsAt);
    // Cast to signed so that a value with its top bit set comes out negative and is refused below.
    c.bufferLength = static_cast<int32_t>(Be32(h, kBufferLengthAt));
    c.startFrame = static_cast<int32_t>(Be32(h, kStartFrameAt));
    c.numberOfPackets = static_cast<int32_t>(Be32(h, kPacketsAt));
    c.interval = static_cast<int32_t>(Be32(h, kIntervalAt));
    for (size_t i = 0; i < c.setup.size(); ++i) c.setup[i] = h[kSetupAt + i];
    if (c.bufferLength < 0) return std::nullopt;
    // Transfers that are not isochronous carry 0 or -1 here.
    if (c.numberOfPackets < -1) return std::nullopt;
    return c;
}

size_t PayloadLength(const Command& c) {
    if (c.command != kCmdSubmit) return 0;
    // Only an OUT transfer's data follows the header, since IN data comes back in the reply; e.g.
    // a 64-byte OUT with 2 isochronous packets is followed by 64 + 2*16 = 96 bytes.
    size_t n = c.direction == kDirOut ? static_cast<size_t>(c.bufferLength) : 0;
    if (c.numberOfPackets > 0) n += static_cast<size_t>(c.numberOfPackets) * kIsoDescriptorSize;
    return n;
}

Header EncodeCommand(const Command& c) {
    Header h{};
    PutBe32(h, kCommandAt, c.command);
    PutBe32(h, kSeqnumAt, c.seqnum);
    PutBe32(h, kDevidAt, c.devid);
    PutBe32(h, kDirectionAt, c.direction);
    PutBe32(h, kEpAt, c.ep);
    // Mirrors DecodeCommand: an unlink writes only the seqnum to cancel and leaves the submit
    // fields zero.
    if (c.command == kCmdUnlink) {
        PutBe32(h, kFlagsAt, c.unlinkSeqnum);
        return h;
    }
    PutBe32(h, kFlagsAt, c.transferFlags);
    PutBe32(h, kBufferLengthAt, static_cast<uint32_t>(c.bufferLength));
    PutBe32(h, kStartFrameAt, static_cast<uint32_t>(c.startFrame));
    PutBe32(h, kPacketsAt, static_cast<uint32_t>(c.numberOfPackets));
    PutBe32(h, kIntervalAt, static_cast<uint32_t>(c.interval));
    for (size_t i = 0; i < c.setup.size(); ++i) h[kSetupAt + i] = c.setup[i];
    return h;
}

// The controller takes the reply's seqnum and status; the other basic fields
// are zero as the protocol has them.
Header EncodeReply(const Reply& r) {
    Header h{};
    PutBe32(h, kCommandAt, r.command);
    PutBe32(h, kSeqnumAt, r.seqnum);
    PutBe32(h, kFlagsAt, static_cast<uint32_t>(r.status));
    // Only RET_SUBMIT carries an actual length; in RET_UNLINK that field stays zero.
    if (r.command == kRetSubmit) PutBe32(h, kBufferLengthAt, static_cast<uint32_t>(r.actualLength));
    return h;
}

std::optional<Reply> DecodeReply(std::span<const uint8_t, kHeaderSize> h) {
    Reply r;
    r.command = Be32(h, kCommandAt);
    // Any other command word is a command, not a reply, and is refused.
    if (r.command != kRetSubmit && r.command != kRetUnlink) return std::nullopt;
    r.seqnum = Be32(h, kSeqnumAt);
    r.status = static_cast<int32_t>(Be32(h, kFlagsAt));
    if (r.command == kRetSubmit) r.actualLength = static_cast<int32_t>(Be32(h, kBufferLengthAt));
    return r;
}

}  // namespace sim::usb
