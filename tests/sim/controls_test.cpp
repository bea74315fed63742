// The extension-unit controls as the host sees them: layouts, lengths and
// directions, the register file and its SPI engine, memory, ROM and block windows.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/sim/sim_test_support.h"

namespace quillon_test {
namespace {

using namespace platform;
using sim::kStatusBadLength;
using sim::kStatusDeviceFailure;
using sim::kStatusInvalidFunction;
using sim::kStatusNotFound;
using sim::kStatusOk;
using sim::kStatusSetNotFound;

// A scenario with one camera, its extension unit opened.
class OneCamera : public testing::Test {
  protected:
    // Must come after every Camera() setting, since the scenario is built here. installed_ is
    // optional because the scenario exists only from this call on.
    void Install() {
        installed_.emplace(builder_.Install());
        cam_ = Open(0);
    }
    // Camera() configures the scenario before Install; Sim() reaches the running simulation and
    // works only after Install.
    CameraBuilder& Camera() { return builder_.Camera(0); }
    sim::SimCamera& Sim() { return installed_->Camera(0); }
    Xu& xu() { return cam_.xu; }

    // The builder already holds one camera when fixtures and test bodies start configuring it.
    ScenarioBuilder builder_ = [] {
        ScenarioBuilder b;
        b.AddCamera();
        return b;
    }();
    std::optional<InstalledScenario> installed_;
    OpenCamera cam_;
};

// --- lengths and directions ---

struct ControlCase {
    uint32_t selector;
    size_t length;
    // Every control answers GET, and SET only where this is true.
    bool set;  // takes SET (every control takes GET)
};

class ControlShape : public OneCamera, public testing::WithParamInterface<ControlCase> {};

// For each control, a length one short, one long, or zero fails with kStatusBadLength in both
// directions it supports. A GET-only control refuses SET even at its correct length.
TEST_P(ControlShape, WrongLengthOrDirectionFails) {
    Install();
    const ControlCase c = GetParam();
    Bytes data;
    // The smallest length in the table is 4, so c.length - 1 never wraps.
    for (size_t length : {c.length - 1, c.length + 1, size_t{0}}) {
        EXPECT_EQ(xu().Get(c.selector, length, data), kStatusBadLength) << "GET length " << length;
        if (c.set) {
            EXPECT_EQ(xu().Set(c.selector, Bytes(length, 0)), kStatusBadLength)
                << "SET length " << length;
        }
    }
    if (!c.set) {
        EXPECT_EQ(xu().Set(c.selector, Bytes(c.length, 0)), kStatusInvalidFunction);
    }
}

// Control lengths by selector: 1 takes 4 bytes, 3 takes 11, 4 and 5 take 12 (5 is GET only), 6
// takes 64.
INSTANTIATE_TEST_SUITE_P(Controls, ControlShape,
                         testing::Values(ControlCase{1, 4, true}, ControlCase{3, 11, true},
                                         ControlCase{4, 12, true}, ControlCase{5, 12, false},
                                         ControlCase{6, 64, true}));

TEST_F(OneCamera, RequestsOutsideTheControlsFail) {
    // Three nodes, with the extension unit on node 1, so node 0 is a real node without it.
    Camera().Nodes(3).XuNode(1);
    Install();
    const GUID otherSet{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    Bytes four(4, 0);
    struct Case {
        const char* what;
        sim::UnitRequest request;
        Status status;
    };
    // A request's first argument picks SET over GET, then come the selector and the node. A
    // foreign property set gives set-not-found; the wrong node or an unused selector gives
    // not-found.
    const Case cases[] = {
        {"other property set", Request(false, 5, 1, otherSet), kStatusSetNotFound},
        {"other node", Request(false, 1, 0), kStatusNotFound},
        {"selector 2", Request(true, 2, 1), kStatusNotFound},
        {"selector 7", Request(false, 7, 1), kStatusNotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(RawExchange(Sim(), c.request, four), c.status) << c.what;
    // Through the unit discovery found, only the selector can be wrong.
    EXPECT_EQ(xu().Set(2, four), kStatusNotFound);
    EXPECT_EQ(xu().Get(7, 4, four), kStatusNotFound);
    // Six exchanges: the four raw requests and the two made through the unit all reached the
    // simulation.
    EXPECT_EQ(Sim().ExchangeCount(), 6u);
}

TEST_F(OneCamera, SuccessfulGetReportsItsLength) {
    Install();
    Bytes data(12, 0xEE);
    uint32_t returned = 99;
    // Selector 5 answers at once with 12 bytes, and the reported length is what it wrote.
    EXPECT_EQ(RawExchange(Sim(), Request(false, 5, 0), data, &returned), kStatusOk);
    EXPECT_EQ(returned, 12u);
    EXPECT_EQ(data, Bytes(12, 0)) << "bytes not in the reply read as zero";
    // Selector 1 has no pending read request here, so this GET fails, reports 0 bytes and leaves
    // the buffer as it was.
    EXPECT_EQ(RawExchange(Sim(), Request(false, 1, 0), data = Bytes(4, 0xEE), &returned),
              kStatusDeviceFailure);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(data, Bytes(4, 0xEE)) << "a failed GET leaves the buffer alone";
}

// --- register control and register file ---

TEST_F(OneCamera, RegisterWritesAndReads) {
    // Presets in the scenario; 0xFFFF, the top of the 16-bit range, is a valid register too.
    Camera().Register(0x101F, 0x40).Register(0xFFFF, 0x11);
    Install();
    EXPECT_EQ(xu().ReadRegister(0x101F), 0x40);
    EXPECT_EQ(xu().ReadRegister(0xFFFF), 0x11);
    EXPECT_EQ(xu().ReadRegister(0x1234), 0x00) << "unset registers are zero";
    ASSERT_EQ(xu().WriteRegister(0x1234, 0xA5), kStatusOk);
    EXPECT_EQ(xu().ReadRegister(0x1234), 0xA5);
    EXPECT_EQ(Sim().Register(0x1234), 0xA5);

    // The reply layout: {0, 0, value, 0}.
    ASSERT_EQ(xu().Set(1, {0x34, 0x12, 0x00, 0xFF}), kStatusOk);
    // The SET {0x34,0x12,0x00,0xFF} asks for a read of 0x1234, address low byte first. The GET
    // then carries the value 0xA5 in its third byte.
    EXPECT_EQ(xu().Get(1, 4), (Bytes{0x00, 0x00, 0xA5, 0x00}));
}

// A register GET answers only a pending read request and uses it up. A register write does not
// create one.
TEST_F(OneCamera, RegisterGetNeedsAPendingReadRequest) {
    Install();
    Bytes data;
    EXPECT_EQ(xu().Get(1, 4, data), kStatusDeviceFailure);
    ASSERT_EQ(xu().Set(1, {0x00, 0x20, 0x00, 0xFF}), kStatusOk);
    EXPECT_EQ(xu().Get(1, 4, data), kStatusOk);
    EXPECT_EQ(xu().Get(1, 4, data), kStatusDeviceFailure) << "a GET answers one request";
    ASSERT_EQ(xu().WriteRegister(0x2000, 1), kStatusOk);
    EXPECT_EQ(xu().Get(1, 4, data), kStatusDeviceFailure) << "a write is no read request";
}

// Neither form is accepted, and register 0x2000 stays 0.
TEST_F(OneCamera, RegisterSetWithUnknownMarkerFails) {
    Install();
    EXPECT_EQ(xu().Set(1, {0x00, 0x20, 0x55, 0x01}), kStatusDeviceFailure);
    EXPECT_EQ(xu().Set(1, {0x00, 0x20, 0x55, 0xFF}), kStatusDeviceFailure);
    EXPECT_EQ(Sim().Register(0x2000), 0x00);
}

// A write keeps the read-only bits and takes the rest from the new value. With 0x40 and mask 0x70,
// writing 0x0F gives 0x40|0x0F = 0x4F, and writing 0xFF gives 0x40|(0xFF&0x8F) = 0xCF. A full mask
// keeps the preset 0x88, which the scenario set regardless of the mask.
TEST_F(OneCamera, ReadOnlyBitsKeepTheirValue) {
    Camera()
        .Register(0x1185, 0x40)
        .ReadOnly(0x1185, 0x70)
        .ReadOnly(0x80F0, 0xFF)
        .Register(0x80F0, 0x88);
    Install();
    ASSERT_EQ(xu().WriteRegister(0x1185, 0x0F), kStatusOk);
    EXPECT_EQ(xu().ReadRegister(0x1185), 0x4F);
    ASSERT_EQ(xu().WriteRegister(0x1185, 0xFF), kStatusOk);
    EXPECT_EQ(xu().ReadRegister(0x1185), 0xCF);
    ASSERT_EQ(xu().WriteRegister(0x80F0, 0x00), kStatusOk);
    EXPECT_EQ(xu().ReadRegister(0x80F0), 0x88);
}

// Without command registers switched on, 0x05F3 and 0x05F5 store and return values like any other
// register.
TEST_F(OneCamera, FlashCommandRegistersArePlainRegisters) {
    Camera().Register(0x05F3, 0x06);
    Install();
    EXPECT_EQ(xu().ReadRegister(0x05F3), 0x06);
    ASSERT_EQ(xu().WriteRegister(0x05F5, 0x02), kStatusOk);
    EXPECT_EQ(xu().ReadRegister(0x05F5), 0x02);
}

// --- SPI engine ---

struct EngineCase {
    int arch;
    // Registers of this architecture's SPI engine: mode (host access), control, transmit, receive,
    // status, and chip select.
    uint16_t mode, ctrl, tx, rx, status, cs;
    // The same registers for the other architecture, which must act as plain storage.
    uint16_t otherMode, otherCtrl, otherTx, otherStatus, otherCs;
};

class SpiEngine : public OneCamera, public testing::WithParamInterface<EngineCase> {
  protected:
    // Runs before the test body calls Install. The flash answers command 0x9F with C2 20 13.
    void SetUp() override { Camera().Arch(GetParam().arch).FlashId(0x9F, {0xC2, 0x20, 0x13}); }
    void Write(uint16_t address, uint8_t value) {
        ASSERT_EQ(xu().WriteRegister(address, value), kStatusOk);
    }
    // Sends one byte; returns the transfer-done bit.
    bool Send(uint8_t byte) {
        // Control value 1 starts a send; status bit 0 reports that the transfer happened.
        const EngineCase& e = GetParam();
        Write(e.tx, byte);
        Write(e.ctrl, 1);
        return xu().ReadRegister(e.status) & 1;
    }
    // Receives one byte, or nothing when the transfer did not happen.
    std::optional<uint8_t> Receive() {
        const EngineCase& e = GetParam();
        // Control value 2 starts a receive; the receive register is read only when the done bit
        // says the transfer happened.
        Write(e.ctrl, 2);
        if (!(xu().ReadRegister(e.status) & 1)) return std::nullopt;
        return xu().ReadRegister(e.rx);
    }
};

// Host access on and chip select low come first. After the command byte, each receive gives the
// next listed ID byte, and 0xFF once they run out.
TEST_P(SpiEngine, ReadsTheFlashIdentification) {
    const EngineCase& e = GetParam();
    Install();
    Write(e.mode, 1);
    Write(e.cs, 0);
    EXPECT_TRUE(Send(0x9F));
    EXPECT_EQ(Receive(), 0xC2);
    EXPECT_EQ(Receive(), 0x20);
    EXPECT_EQ(Receive(), 0x13);
    EXPECT_EQ(Receive(), 0xFF) << "past the listed bytes";
    Write(e.cs, 1);
    Write(e.mode, 0);
}

// Write enable (0x06) takes effect when chip select goes high. With chip select high or host
// access off, write disable (0x04) never reaches the flash, so the flag stays set.
TEST_P(SpiEngine, NoTransferWithoutHostAccessOrChipSelect) {
    const EngineCase& e = GetParam();
    Install();
    Write(e.mode, 1);
    Write(e.cs, 0);
    ASSERT_TRUE(Send(0x06));  // write enable, taking effect when the command ends
    Write(e.cs, 1);
    ASSERT_TRUE(Sim().Flash().WriteEnabled());
    EXPECT_FALSE(Send(0x04)) << "chip select high: nothing is sent";
    EXPECT_FALSE(Receive());
    Write(e.cs, 0);
    Write(e.mode, 0);
    EXPECT_FALSE(Send(0x04)) << "host access off: nothing is sent";
    Write(e.mode, 1);
    Write(e.cs, 1);
    EXPECT_TRUE(Sim().Flash().WriteEnabled()) << "write disable never reached the flash";
}

// Writing 0 to the control register asks for no transfer and clears the done bit left by the send.
TEST_P(SpiEngine, TransferDoneClearsOnTheNextControlWrite) {
    const EngineCase& e = GetParam();
    Install();
    Write(e.mode, 1);
    Write(e.cs, 0);
    ASSERT_TRUE(Send(0x9F));
    Write(e.ctrl, 0);  // no transfer asked
    EXPECT_EQ(xu().ReadRegister(e.status) & 1, 0);
}

// Turning host access off ends the command even with chip select low. Receiving then gives 0xFF
// until a new command byte is sent.
TEST_P(SpiEngine, SwitchingHostAccessOffEndsTheCommand) {
    const EngineCase& e = GetParam();
    Install();
    Write(e.mode, 1);
    Write(e.cs, 0);
    ASSERT_TRUE(Send(0x9F));
    ASSERT_EQ(Receive(), 0xC2);
    Write(e.mode, 0);
    Write(e.mode, 1);  // chip select still low: a new command begins
    EXPECT_EQ(Receive(), 0xFF) << "no command byte sent since";
    ASSERT_TRUE(Send(0x9F));
    EXPECT_EQ(Receive(), 0xC2);
}

// Driving the other architecture's registers stores the values but moves nothing: control reads
// back 1, status stays 0, and the flash is not write-enabled.
TEST_P(SpiEngine, TheOtherArchitecturesMapIsPlainMemory) {
    const EngineCase& e = GetParam();
    Install();
    Write(e.otherMode, 1);
    Write(e.otherCs, 0);
    Write(e.otherTx, 0x06);
    Write(e.otherCtrl, 1);
    Write(e.otherCs, 1);
    EXPECT_EQ(xu().ReadRegister(e.otherStatus), 0x00);
    EXPECT_EQ(xu().ReadRegister(e.otherCtrl), 0x01) << "stored like any register";
    EXPECT_FALSE(Sim().Flash().WriteEnabled());
}

// Write enable, then chip erase 0xC7, then status reads with 0x05. Bit 0 stays busy until the
// simulated clock moves 200 ms, and the erased bytes read 0xFF. The value_or defaults make a
// missing transfer fail both checks: 0 & 1 is not 1, and 0xFF & 1 is not 0.
TEST_P(SpiEngine, ChipEraseThroughTheEngine) {
    const EngineCase& e = GetParam();
    Camera().FlashData(0x100, {0x00, 0x11}).EraseMs(200);
    Install();
    Write(e.mode, 1);
    Write(e.cs, 0);
    Send(0x06);
    Write(e.cs, 1);
    Write(e.cs, 0);
    Send(0xC7);
    Write(e.cs, 1);
    Write(e.cs, 0);
    Send(0x05);
    EXPECT_EQ(Receive().value_or(0) & 0x01, 0x01) << "busy while erasing";
    installed_->Sim().GetClock().Sleep(200);
    EXPECT_EQ(Receive().value_or(0xFF) & 0x01, 0x00) << "done after erase_ms";
    Write(e.cs, 1);
    EXPECT_EQ(xu().ReadMemory(0, 0x100, 2), (Bytes{0xFF, 0xFF}));
}

// Architecture 0 uses the 0x108x engine and architecture 1 the 0x8E0x engine; each case's other
// fields name the other engine.
INSTANTIATE_TEST_SUITE_P(Arch, SpiEngine,
                         testing::Values(EngineCase{0, 0x1080, 0x1081, 0x1082, 0x1083, 0x1084,
                                                    0x1091, 0x8E00, 0x8E01, 0x8E02, 0x8E04, 0x8E11},
                                         EngineCase{1, 0x8E00, 0x8E01, 0x8E02, 0x8E03, 0x8E04,
                                                    0x8E11, 0x1080, 0x1081, 0x1082, 0x1084,
                                                    0x1091}),
                         [](const auto& info) { return "arch" + std::to_string(info.param.arch); });

// --- memory control ---

TEST_F(OneCamera, MemoryReadsAtBankAndAddress) {
    // Bank 2, address 0x1234 is flash offset 0x21234, i.e. bank × 0x10000 plus the address.
    Camera().FlashSize(0x40000).FlashData(0x21234, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Install();
    EXPECT_EQ(xu().ReadMemory(2, 0x1234, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // The reply: three zero bytes, the flash bytes, zeros after them.
    ASSERT_EQ(xu().Set(3, Xu::MemoryCommand(0x80, 2, 0x1235, 3, {})), kStatusOk);
    // Asking for 3 bytes from 0x1235 fills reply bytes 3..5 with 2, 3, 4; the rest of the 11 bytes
    // stay zero.
    EXPECT_EQ(xu().Get(3, 11), (Bytes{0, 0, 0, 2, 3, 4, 0, 0, 0, 0, 0}));
}

TEST_F(OneCamera, MemoryAddressesWrapAtTheFlashSize) {
    Camera().FlashSize(0x20000).FlashData(0x1FFFF, {0xAB}).FlashData(0, {0xCD});
    Install();
    // 3 × 0x10000 + 0xFFFF = 0x3FFFF, which wraps to 0x1FFFF in a 0x20000-byte flash; the next
    // byte, 0x40000, wraps to 0.
    EXPECT_EQ(xu().ReadMemory(3, 0xFFFF, 2), (Bytes{0xAB, 0xCD}));  // 0x3FFFF wraps to 0x1FFFF
}

// A GET needs a pending read. A count of 9 exceeds the 8 data bytes of the 11-byte reply and
// fails, and so does a write of 15. A count of 1 is served by exactly one GET.
TEST_F(OneCamera, MemoryRequestsThatFail) {
    Install();
    Bytes data;
    EXPECT_EQ(xu().Get(3, 11, data), kStatusDeviceFailure) << "no read requested";
    EXPECT_EQ(xu().Set(3, Xu::MemoryCommand(0x80, 0, 0, 9, {})), kStatusDeviceFailure);
    EXPECT_EQ(xu().Get(3, 11, data), kStatusDeviceFailure);
    EXPECT_EQ(xu().Set(3, Xu::MemoryCommand(0x00, 0, 0, 15, {})), kStatusDeviceFailure);
    ASSERT_EQ(xu().Set(3, Xu::MemoryCommand(0x80, 0, 0, 1, {})), kStatusOk);
    EXPECT_EQ(xu().Get(3, 11, data), kStatusOk);
    EXPECT_EQ(xu().Get(3, 11, data), kStatusDeviceFailure) << "a GET answers one request";
}

TEST_F(OneCamera, MemoryWritesProgramBitsToZeroOnly) {
    Camera().FlashData(0x10100, {0xF0, 0xFF, 0xFF});
    Install();
    // Programming can only clear bits: 0xF0 & 0x3C = 0x30, 0xFF & 0x12 = 0x12, and the third byte
    // is untouched.
    ASSERT_EQ(xu().WriteMemory(1, 0x0100, {0x3C, 0x12}), kStatusOk);
    EXPECT_EQ(xu().ReadMemory(1, 0x0100, 3), (Bytes{0x30, 0x12, 0xFF}));
    // An empty write succeeds and changes nothing.
    ASSERT_EQ(xu().WriteMemory(1, 0x0100, {}), kStatusOk);
    EXPECT_EQ(Sim().FlashContents()[0x10100], 0x30);
}

TEST_F(OneCamera, BlockProtectedFlashIgnoresWrites) {
    // A flash status the test treats as block-protected: the write still reports success, but the
    // byte stays erased.
    Camera().FlashStatus(0x1C);
    Install();
    ASSERT_EQ(xu().WriteMemory(0, 0x40, {0x00}), kStatusOk);
    EXPECT_EQ(xu().ReadMemory(0, 0x40, 1), (Bytes{0xFF}));
}

struct CommandCase {
    const char* what;
    bool commandRegisters;
    // The values the scenario loads into the command registers.
    uint8_t registerWriteEnable, registerProgram;  // registers 0x05F3 / 0x05F5
    uint8_t partWriteEnable, partProgram;          // the flash part's own commands
    // Whether a write of 0x00 should reach the flash.
    bool programmed;
};

class ProgramCommands : public OneCamera, public testing::WithParamInterface<CommandCase> {};

// With command registers on, both registers must hold the part's own write-enable and program
// commands; otherwise the write is accepted but the byte stays 0xFF. With them off, the part's
// commands are used whatever the registers hold.
TEST_P(ProgramCommands, ReachTheFlashOnlyWhenTheyMatchThePart) {
    const CommandCase& c = GetParam();
    Camera()
        .CommandRegisters(c.commandRegisters)
        .Register(0x05F3, c.registerWriteEnable)
        .Register(0x05F5, c.registerProgram)
        .FlashCommands(c.partProgram, c.partWriteEnable);
    Install();
    ASSERT_EQ(xu().WriteMemory(0, 0x80, {0x00}), kStatusOk);
    EXPECT_EQ(xu().ReadMemory(0, 0x80, 1)[0], c.programmed ? 0x00 : 0xFF) << c.what;
    // Block writes take the same path.
    ASSERT_EQ(xu().Set(6, Xu::BlockCommand(0x200, 0x00, 4, 0x204)), kStatusOk);
    ASSERT_EQ(xu().Set(6, Bytes(64, 0x00)), kStatusOk);
    EXPECT_EQ(Sim().FlashContents()[0x203], c.programmed ? 0x00 : 0xFF) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramCommands,
    testing::Values(
        CommandCase{"registers hold the part's commands", true, 0x06, 0x02, 0x06, 0x02, true},
        CommandCase{"program register wrong", true, 0x06, 0x00, 0x06, 0x02, false},
        CommandCase{"write enable register wrong", true, 0x00, 0x02, 0x06, 0x02, false},
        CommandCase{"part with other commands, registers match", true, 0x50, 0xAD, 0x50, 0xAD,
                    true},
        CommandCase{"no command registers: the part's own", false, 0x00, 0x00, 0x50, 0xAD, true}));

// Command registers start at zero, so writes are dropped until the host loads the part's
// write-enable (0x06) and program (0x02) commands.
TEST_F(OneCamera, CommandRegistersLoadedByTheHostCount) {
    Camera().CommandRegisters();
    Install();
    ASSERT_EQ(xu().WriteMemory(0, 0x10, {0x00}), kStatusOk);
    EXPECT_EQ(xu().ReadMemory(0, 0x10, 1)[0], 0xFF) << "registers still zero";
    ASSERT_EQ(xu().WriteRegister(0x05F3, 0x06), kStatusOk);
    ASSERT_EQ(xu().WriteRegister(0x05F5, 0x02), kStatusOk);
    ASSERT_EQ(xu().WriteMemory(0, 0x10, {0x00}), kStatusOk);
    EXPECT_EQ(xu().ReadMemory(0, 0x10, 1)[0], 0x00);
}

// --- ROM and memory type ---

TEST_F(OneCamera, RomAnswersAtItsAddressOnly) {
    Camera().Rom(0xAFF8, "QMCT0", 1, 0x46, 0x07);
    Install();
    // The address goes low byte first (0xAFF8), and byte 2 is the length 8. The reply is two
    // zeros, the count, the code, then the remaining ROM values.
    ASSERT_EQ(xu().Set(4, {0xF8, 0xAF, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kStatusOk);
    EXPECT_EQ(xu().Get(4, 12), (Bytes{0, 0, 8, 'Q', 'M', 'C', 'T', '0', 1, 0x46, 0x07, 0}));
    // At any other address, only the count comes back and the data bytes are zero.
    ASSERT_EQ(xu().Set(4, {0xF0, 0xAF, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kStatusOk);
    EXPECT_EQ(xu().Get(4, 12), (Bytes{0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(OneCamera, RomReplyCountAndShortCode) {
    // The scenario's count (12) is reported instead of the requested 8, and the short code "AB" is
    // padded with zeros.
    Camera().Rom(0x1000, "AB", 3, 0, 0, 12);
    Install();
    ASSERT_EQ(xu().Set(4, {0x00, 0x10, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kStatusOk);
    EXPECT_EQ(xu().Get(4, 12), (Bytes{0, 0, 12, 'A', 'B', 0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(OneCamera, RomWithoutScenarioReadsZeros) {
    Install();
    ASSERT_EQ(xu().Set(4, {0xF8, 0xAF, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kStatusOk);
    EXPECT_EQ(xu().Get(4, 12), (Bytes{0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A GET before any address is latched fails. A SET with length 4 fails and latches nothing, so the
// next GET fails too.
TEST_F(OneCamera, RomRequestsThatFail) {
    Camera().Rom(0xAFF8, "QMCT0", 1, 0x46);
    Install();
    Bytes data;
    EXPECT_EQ(xu().Get(4, 12, data), kStatusDeviceFailure) << "no address latched";
    EXPECT_EQ(xu().Set(4, {0xF8, 0xAF, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kStatusDeviceFailure);
    EXPECT_EQ(xu().Get(4, 12, data), kStatusDeviceFailure);
}

TEST_F(OneCamera, MemoryTypeReply) {
    Camera().MemoryType(0x03);
    Install();
    // The memory type set in the scenario comes back in the third reply byte.
    EXPECT_EQ(xu().Get(5, 12), (Bytes{0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// --- block windows ---

class BlockWindow : public OneCamera {
  protected:
    // Flash 0x1000..0x10FF holds 0x00..0xFF, so the byte at 0x10xx is xx, which makes the window
    // pieces easy to predict.
    void SetUp() override {
        Bytes pattern(0x100);
        std::iota(pattern.begin(), pattern.end(), 0);
        Camera().FlashData(0x1000, pattern);
    }
    // Next and End are 32-bit values in four registers each, most significant byte first; Next
    // equal to End means no window is open.
    uint32_t Next() { return Reg32(0x337); }
    uint32_t End() { return Reg32(0x33B); }
    uint32_t Reg32(uint16_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | xu().ReadRegister(static_cast<uint16_t>(at + i));
        return v;
    }
    void SetReg32(uint16_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(xu().WriteRegister(static_cast<uint16_t>(at + i),
                                         static_cast<uint8_t>(v >> (24 - 8 * i))),
                      kStatusOk);
    }
    // A 64-byte piece whose first count bytes count up from first; the rest stay zero.
    static Bytes Expected(uint8_t first, size_t count) {
        Bytes b(64, 0);
        for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(first + i);
        return b;
    }
};

TEST_F(BlockWindow, ReadWindowWalksInPiecesAndCloses) {
    Install();
    // A read window (0x80) from 0x1010 to 0x1058 in pieces of 0x20. Its setup shows in registers
    // 0x335 (direction) and 0x337.. (Next, so 0x339 holds 0x10).
    ASSERT_EQ(xu().Set(6, Xu::BlockCommand(0x1010, 0x80, 0x20, 0x1058)), kStatusOk);
    EXPECT_EQ(Next(), 0x1010u);
    EXPECT_EQ(End(), 0x1058u);
    EXPECT_EQ(xu().ReadRegister(0x335), 0x80);
    EXPECT_EQ(xu().ReadRegister(0x337), 0x00) << "most significant byte first";
    EXPECT_EQ(xu().ReadRegister(0x339), 0x10);

    // Each GET returns the next piece and advances Next: 0x1010..0x102F, 0x1030..0x104F, then only
    // 0x1050..0x1057 before End.
    EXPECT_EQ(xu().Get(6, 64), Expected(0x10, 0x20));
    EXPECT_EQ(Next(), 0x1030u);
    EXPECT_EQ(xu().Get(6, 64), Expected(0x30, 0x20));
    EXPECT_EQ(xu().Get(6, 64), Expected(0x50, 0x08)) << "the last piece is short";
    EXPECT_EQ(Next(), 0x1058u);
    Bytes data;
    EXPECT_EQ(xu().Get(6, 64, data), kStatusDeviceFailure) << "closed";
}

TEST_F(BlockWindow, WriteWindowProgramsEachPiece) {
    Install();
    // A write window (0x00) from 0x2000 to 0x2060 in 0x40-byte pieces: the first SET fills a whole
    // piece, and the second only the 0x20 bytes left before End.
    ASSERT_EQ(xu().Set(6, Xu::BlockCommand(0x2000, 0x00, 0x40, 0x2060)), kStatusOk);
    EXPECT_EQ(xu().ReadRegister(0x335), 0x00);
    Bytes first(64), second(64);
    std::iota(first.begin(), first.end(), 0x40);
    std::iota(second.begin(), second.end(), 0x80);
    ASSERT_EQ(xu().Set(6, first), kStatusOk);
    EXPECT_EQ(Next(), 0x2040u);
    ASSERT_EQ(xu().Set(6, second), kStatusOk);
    EXPECT_EQ(Next(), 0x2060u) << "closed";
    auto flash = Sim().FlashContents();
    EXPECT_EQ(Bytes(flash.begin() + 0x2000, flash.begin() + 0x2040), first);
    EXPECT_EQ(Bytes(flash.begin() + 0x2040, flash.begin() + 0x2060),
              Bytes(second.begin(), second.begin() + 0x20));
    EXPECT_EQ(flash[0x2060], 0xFF) << "nothing past the end";
    // With the window closed the next SET is a command again.
    EXPECT_EQ(xu().Set(6, Bytes(64, 0)), kStatusDeviceFailure);
}

// Each malformed command fails and opens no window.
TEST_F(BlockWindow, InvalidUses) {
    Install();
    Bytes data;
    EXPECT_EQ(xu().Get(6, 64, data), kStatusDeviceFailure) << "GET without a window";

    struct Case {
        const char* what;
        int index;
        uint8_t value;
    };
    // Each case corrupts one byte of a valid read command: bytes 10 and 11, a direction other than
    // read or write, and piece sizes outside 1..64.
    const Case badCommands[] = {{"byte 10", 10, 0x0C},
                                {"byte 11", 11, 0x00},
                                {"direction", 4, 0x40},
                                {"piece size 0", 5, 0},
                                {"piece size 65", 5, 65}};
    for (const Case& c : badCommands) {
        Bytes command = Xu::BlockCommand(0x1000, 0x80, 0x20, 0x1040);
        command[c.index] = c.value;
        EXPECT_EQ(xu().Set(6, command), kStatusDeviceFailure) << c.what;
        EXPECT_EQ(Next(), End()) << c.what << ": no window opened";
    }
    EXPECT_EQ(xu().Set(6, Xu::BlockCommand(0x1040, 0x80, 0x20, 0x1000)), kStatusDeviceFailure)
        << "end before start";

    // While a read window is open, a SET is not taken as a new command and fails, and Next stays
    // where it was.
    ASSERT_EQ(xu().Set(6, Xu::BlockCommand(0x1000, 0x80, 0x20, 0x1040)), kStatusOk);
    EXPECT_EQ(xu().Set(6, Xu::BlockCommand(0x1000, 0x80, 0x20, 0x1040)), kStatusDeviceFailure)
        << "SET into a read window";
    EXPECT_EQ(Next(), 0x1000u);

    // Writing Next and End both to 0 makes them equal, which closes the window, so the following
    // write command is accepted.
    SetReg32(0x337, 0);
    SetReg32(0x33B, 0);
    ASSERT_EQ(xu().Set(6, Xu::BlockCommand(0x3000, 0x00, 0x20, 0x3040)), kStatusOk)
        << "zeroing both closed the read window";
    EXPECT_EQ(xu().Get(6, 64, data), kStatusDeviceFailure) << "GET from a write window";
}

// Next and End written by the host move the open window. From 0x10A0 to 0x10B8 in 0x10-byte
// pieces, this gives 16 bytes and then 8, after which Next equals End.
TEST_F(BlockWindow, HostWritesMoveTheWindow) {
    Install();
    ASSERT_EQ(xu().Set(6, Xu::BlockCommand(0x1000, 0x80, 0x10, 0x1040)), kStatusOk);
    SetReg32(0x337, 0x10A0);
    SetReg32(0x33B, 0x10B8);
    EXPECT_EQ(xu().Get(6, 64), Expected(0xA0, 0x10));
    EXPECT_EQ(xu().Get(6, 64), Expected(0xB0, 0x08));
    EXPECT_EQ(Next(), End());
}

TEST_F(BlockWindow, EmptyWindowStaysClosed) {
    Install();
    // Start equal to end gives an empty window, so it never opens for a GET.
    ASSERT_EQ(xu().Set(6, Xu::BlockCommand(0x1000, 0x80, 0x10, 0x1000)), kStatusOk);
    Bytes data;
    EXPECT_EQ(xu().Get(6, 64, data), kStatusDeviceFailure);
}

TEST_F(OneCamera, PowerOnSelectsTheFlashWhenTheRegistersSaySo) {
    // A chip whose scenario starts with host access on and chip select low.
    Camera().Register(0x1080, 1).FlashId(0x9F, {0xEF});
    Install();
    // The test never writes mode or chip select; the 0x9F command goes out because register 0x1080
    // was set at power-on, and 0x1083 returns the ID byte.
    ASSERT_EQ(xu().WriteRegister(0x1082, 0x9F), kStatusOk);
    ASSERT_EQ(xu().WriteRegister(0x1081, 1), kStatusOk);
    ASSERT_EQ(xu().WriteRegister(0x1081, 2), kStatusOk);
    EXPECT_EQ(xu().ReadRegister(0x1083), 0xEF);
}

}  // namespace
}  // namespace quillon_test
