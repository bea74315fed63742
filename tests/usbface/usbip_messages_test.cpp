// The USB/IP headers byte for byte as the kernel's host controller lays them
// out: big-endian words, the setup packet as the bus carries it.
#include "sim/usb/usbip_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace sim::usb;

// Builds a zero-filled Header and copies `start` over its first bytes, so a short list such as {0,
// 0, 0, 3} gives a header whose remaining words are all zero; the list must not be longer than a
// Header.
Header Bytes(std::initializer_list<uint8_t> start) {
    Header h{};
    std::copy(start.begin(), start.end(), h.begin());
    return h;
}

// Read as big-endian 32-bit words: command 1, seqnum 0x0102, devid 0x00010002, direction 1 (IN),
// ep 0, transfer flags 0x200, buffer length 18, a zero word, packet count 0xFFFFFFFF (-1) and
// another zero word. The last 8 bytes are the setup packet in bus order, so wValue 0x0100 is
// stored as 00 01 and wLength 18 as 12 00.
TEST(UsbipMessages, DecodesAControlSubmitAsTheControllerSendsIt) {
    // GET_DESCRIPTOR(device, 18) on ep0, seqnum 0x0102, devid 0x10002.
    const Header h = Bytes({0,    0,    0,    1,    0,    0,    1,    2,   0, 1,
                            0,    2,    0,    0,    0,    1,    0,    0,   0, 0,  //
                            0,    0,    2,    0,    0,    0,    0,    18,  0, 0,
                            0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0,    0,   0, 0,  //
                            0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00});
    const auto c = DecodeCommand(h);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->command, kCmdSubmit);
    EXPECT_EQ(c->seqnum, 0x0102u);
    EXPECT_EQ(c->devid, 0x10002u);
    EXPECT_EQ(c->direction, kDirIn);
    EXPECT_EQ(c->ep, 0u);
    EXPECT_EQ(c->transferFlags, 0x200u);
    EXPECT_EQ(c->bufferLength, 18);
    EXPECT_EQ(c->numberOfPackets, -1);  // not isochronous
    const SetupPacket s = ParseSetup(c->setup);
    EXPECT_EQ(s.requestType, 0x80);
    EXPECT_EQ(s.request, 0x06);
    EXPECT_EQ(s.value, 0x0100);
    EXPECT_EQ(s.length, 18);
    EXPECT_EQ(PayloadLength(*c), 0u);  // IN: nothing follows
    // Re-encoding must give back the same 48 bytes, so every field the encoder writes survives
    // decoding.
    EXPECT_EQ(EncodeCommand(*c), h);
}

TEST(UsbipMessages, DecodesAnUnlink) {
    // Command 2, seqnum 9, devid 0x00010002, two zero words, then the seqnum to unlink, 7, in
    // bytes 20 to 23.
    const Header h = Bytes({0, 0, 0, 2, 0, 0, 0, 9, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,  //
                            0, 0, 0, 7});
    const auto c = DecodeCommand(h);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->command, kCmdUnlink);
    EXPECT_EQ(c->seqnum, 9u);
    EXPECT_EQ(c->unlinkSeqnum, 7u);
}

TEST(UsbipMessages, RefusesWhatItCannotFollow) {
    // A reply where a command belongs, an unknown command, a negative length,
    // a nonsensical packet count: the stream cannot be followed past them.
    const Header reply = Bytes({0, 0, 0, 3});
    const Header unknown = Bytes({0, 0, 0, 9});
    // Bytes 24 to 27, the buffer length, are FF FF FF F0, which is -16.
    const Header negative = Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,    0,    0,    0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0});
    // The buffer length is 4 (bytes 24 to 27) and the packet count is FF FF FF FE, which is -2;
    // only -1 stands for "not isochronous".
    const Header packets =
        Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,
               0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE});
    // Each of the four headers must decode to an empty result, not to a partly filled command.
    for (const Header& h : {reply, unknown, negative, packets}) EXPECT_FALSE(DecodeCommand(h));
}

TEST(UsbipMessages, PayloadIsTheOutDataThenTheIsoDescriptors) {
    Command c;
    c.command = kCmdSubmit;
    // An OUT submit carries its buffer after the header: 26 bytes here.
    c.direction = kDirOut;
    c.bufferLength = 26;
    EXPECT_EQ(PayloadLength(c), 26u);
    c.direction = kDirIn;
    EXPECT_EQ(PayloadLength(c), 0u);
    // With three packets, the payload of even an IN submit is the three isochronous descriptors.
    c.numberOfPackets = 3;
    EXPECT_EQ(PayloadLength(c), 3 * kIsoDescriptorSize);
}

TEST(UsbipMessages, EncodesReplies) {
    // The reply fields are given in the order command, seqnum, status and actual length. In the
    // bytes, status is in bytes 20 to 23 and the length in bytes 24 to 27, so the stall status is
    // written as FF FF FF E0, which is -32.
    const Header submit = EncodeReply({kRetSubmit, 0x0102, kStatusStall, 0});
    EXPECT_EQ(submit,
              Bytes({0,    0,    0,    3,   0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                     0xFF, 0xFF, 0xFF, 0xE0}));
    const Header data = EncodeReply({kRetSubmit, 5, kStatusOk, 18});
    EXPECT_EQ(data, Bytes({0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                           0, 0, 0, 0, 0, 0, 0, 18}));
    // The unlinked status is written as FF FF FF 98, which is -104.
    const Header unlink = EncodeReply({kRetUnlink, 6, kStatusUnlinked, 0});
    EXPECT_EQ(unlink,
              Bytes({0,    0,    0,    4,   0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                     0xFF, 0xFF, 0xFF, 0x98}));
    // Decoding the unlink reply that was just encoded must give back its status.
    const auto back = DecodeReply(unlink);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, kStatusUnlinked);
}

}  // namespace
