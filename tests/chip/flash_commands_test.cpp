// Flash commands against simulated cameras, checked through the exchange trace
// (what the host asked of the chip and the flash) and through the state the
// chip and flash end up in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "camlib/camera_device.h"
#include "tests/testing/scenario_builder.h"
#include "tests/testing/sim_device.h"
#include "tests/testing/trace_exchange.h"

namespace quillon {
namespace {

using namespace quillon_test;
using Bytes = std::vector<uint8_t>;
using Commands = std::vector<std::string>;

// Parameterised cases print as their names.
template <class Case>
requires requires(const Case& c) {
    // Any type with a name member matches this PrintTo, so gtest prints a parameter as its name
    // instead of its bytes.
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// --- reading the trace ---

std::string ToHex(const Bytes& bytes) {
    // Hex pairs joined by single spaces, for example {0x01, 0x00} gives "01 00", the form that the
    // Commands tables are written in; empty input gives "".
    std::string out;
    // Four chars hold a space, two hex digits and the NUL.
    char pair[4];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%s%02X", out.empty() ? "" : " ", b);
        out += pair;
    }
    return out;
}

using Exchange = TraceExchange;

// The GET and SET exchanges of camera 0, in order; discovery probes left out.
std::vector<Exchange> Exchanges(const std::vector<std::string>& trace) {
    std::vector<Exchange> out;
    for (Exchange& e : TraceExchanges(trace)) {
        if (e.camera == 0) out.push_back(std::move(e));
    }
    return out;
}

// The number (as the simulator counts exchanges) of the first exchange whose
// trace line starts with `prefix`, plus `offset`; 0 when there is none.
uint32_t ExchangeNumber(const std::vector<std::string>& trace, const std::string& prefix,
                        uint32_t offset = 0) {
    // Numbers count every non-probe line from 1, the same numbering FailAt uses. The offset picks
    // a later exchange: a match on the 5th line with offset 1 returns 6, the reply to a request.
    uint32_t number = 0;
    for (const std::string& line : trace) {
        if (IsProbeLine(line)) continue;
        ++number;
        if (line.rfind(prefix, 0) == 0) return number + offset;
    }
    return 0;
}

// One register access seen in the trace; for a read, value is what the chip returned.
struct RegisterAccess {
    char op;  // 'R' read (with the value returned), 'W' write
    uint16_t reg;
    uint8_t value;
    bool operator==(const RegisterAccess&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RegisterAccess& a) {
    char text[16];
    std::snprintf(text, sizeof text, "%c %04X %02X", a.op, a.reg, a.value);
    return os << text;
}

// Successful register reads and writes, in order.
std::vector<RegisterAccess> RegisterAccesses(const std::vector<Exchange>& exchanges) {
    // A register request is a SET on kRegisterSelector with four bytes: register low, register
    // high, value, and 0x00 for a write. For example "81 10 01 00" is a write of 1 to 0x1081.
    std::vector<RegisterAccess> out;
    for (size_t i = 0; i < exchanges.size(); ++i) {
        const Exchange& e = exchanges[i];
        // Failed requests are skipped, so a fault leaves only the accesses that the chip carried
        // out.
        if (!e.set || e.selector != kRegisterSelector || e.status != 0 || e.data.size() != 4) {
            continue;
        }
        const uint16_t reg = static_cast<uint16_t>(e.data[0] | e.data[1] << 8);
        // Any other fourth byte marks a read; its value is byte 2 of the next exchange, a GET, and
        // a read whose reply failed is dropped.
        if (e.data[3] == 0x00) {
            out.push_back({'W', reg, e.data[2]});
        } else if (i + 1 < exchanges.size() && !exchanges[i + 1].set &&
                   exchanges[i + 1].status == 0) {
            out.push_back({'R', reg, exchanges[i + 1].data[2]});
        }
    }
    return out;
}

std::vector<RegisterAccess> AccessesTo(const std::vector<RegisterAccess>& all,
                                       std::initializer_list<uint16_t> regs) {
    std::vector<RegisterAccess> out;
    for (const RegisterAccess& a : all) {
        if (std::find(regs.begin(), regs.end(), a.reg) != regs.end()) out.push_back(a);
    }
    return out;
}

// SPI engine registers of the two architectures, as the simulated chip has them.
struct Engine {
    uint16_t mode, cs, tx, rx, ctrl, status;
};
constexpr Engine kEngine[2] = {{0x1080, 0x1091, 0x1082, 0x1083, 0x1081, 0x1084},
                               {0x8E00, 0x8E11, 0x8E02, 0x8E03, 0x8E01, 0x8E04}};

// The flash commands the host sent, as it meant them: a command starts when
// chip select goes low with host access on (or host access goes on with chip
// select low); its bytes are the TX values triggered while it is open.
Commands FlashCommands(const std::vector<RegisterAccess>& accesses, const Engine& engine) {
    // A new command begins on either edge: the mode register turns access on while chip select is
    // low, or chip select goes low while access is on. For example mode←1, TX←0x06, control←1
    // gives "06".
    std::vector<Bytes> commands;
    bool hostAccess = false;  // registers start at 0: access off, chip select low
    bool csLow = true;
    // TX holds the last byte written; only a control write of 1 adds it to the open command, so a
    // TX write alone sends nothing.
    uint8_t tx = 0;
    for (const RegisterAccess& a : accesses) {
        if (a.op != 'W') continue;
        if (a.reg == engine.mode) {
            const bool on = a.value & 1;
            if (on && !hostAccess && csLow) commands.emplace_back();
            hostAccess = on;
        } else if (a.reg == engine.cs) {
            csLow = (a.value & 1) == 0;
            if (csLow && hostAccess) commands.emplace_back();
        } else if (a.reg == engine.tx) {
            tx = a.value;
        } else if (a.reg == engine.ctrl && a.value == 1 && hostAccess && csLow &&
                   !commands.empty()) {
            commands.back().push_back(tx);
        }
    }
    Commands out;
    for (const Bytes& c : commands) {
        // Commands that got no bytes, for example a chip select toggle, are left out.
        if (!c.empty()) out.push_back(ToHex(c));
    }
    return out;
}

// Adjacent repeats (the status polls of a wait) folded into one.
Commands Folded(const Commands& commands) {
    Commands out;
    for (const std::string& c : commands) {
        // Identical commands sent one after another are folded as well, not only status polls.
        if (out.empty() || out.back() != c) out.push_back(c);
    }
    return out;
}

struct MemoryWrite {
    // Address, byte count, the bytes and status of one memory write, as ProgramFlash produced it.
    int32_t address;
    uint8_t count;
    Bytes data;  // the `count` bytes that travelled
    // Kept so that a failed write still appears and its nonzero status can be checked.
    int status;
    bool operator==(const MemoryWrite&) const = default;
};

std::ostream& operator<<(std::ostream& os, const MemoryWrite& w) {
    return os << "(0x" << std::hex << w.address << std::dec << ", " << int(w.count) << ", ["
              << ToHex(w.data) << "], " << w.status << ")";
}

std::vector<MemoryWrite> MemoryWrites(const std::vector<Exchange>& exchanges) {
    std::vector<MemoryWrite> out;
    for (const Exchange& e : exchanges) {
        const auto m = AsMemoryRequest(e);
        // Only non-read requests with an 11-byte payload count as writes; everything else is
        // skipped.
        if (!m || m->read || e.data.size() != 11) continue;
        out.push_back(
            {static_cast<int32_t>(m->address), static_cast<uint8_t>(m->count), m->bytes, e.status});
    }
    return out;
}

// --- simulated cameras ---

struct ChipSetup {
    uint8_t chipId;
    int arch;
    uint16_t romAddress;
    const char* romCode;
    uint8_t romVersion;
};

// Rows of the chips' ROM-code table that the cases below rely on.
constexpr ChipSetup Row36(uint8_t chipId, int arch) {
    // The same QMCT row with any chip ID and architecture, so chip-dependent behaviour can be
    // tested on one ROM.
    return {chipId, arch, 0xAFF8, "QMCT0", 1};
}
constexpr ChipSetup kRow0{0x15, 0, 0x9FF8, "QMBH0", 1};
constexpr ChipSetup kRow1{0x15, 0, 0x9FF8, "QMBJ0", 3};
constexpr ChipSetup kRow2{0x15, 0, 0x9FF8, "QMBS0", 1};
constexpr ChipSetup kRow9{0x15, 0, 0xBFF8, "QMBF0", 1};   // no flash command registers
constexpr ChipSetup kRow12{0x15, 0, 0xBFF8, "QMBT0", 1};  // command registers, no memory type
constexpr ChipSetup kRow15{0x15, 0, 0xBFF8, "QMCG0", 1};
constexpr ChipSetup kRow18{0x88, 1, 0xBFF8, "QMCS0", 1};
constexpr ChipSetup kRow27{0x16, 0, 0xAFF8, "QMCD0", 1};
constexpr ChipSetup kRow28{0x16, 0, 0xAFF8, "QMCF0", 1};
constexpr ChipSetup kRow31{0x16, 0, 0xAFF8, "QMCP0", 1};
constexpr ChipSetup kRow35{0x88, 1, 0xAFF8, "QMCN0", 1};
constexpr ChipSetup kRow37{0x88, 1, 0xAFF8, "QMCV0", 1};

CameraBuilder& AddChip(ScenarioBuilder& scenario, const ChipSetup& chip, bool withRom = true) {
    // CommandRegisters gives every chip added here flash command registers.
    CameraBuilder& cam = scenario.AddCamera().Arch(chip.arch).CommandRegisters();
    // Architecture-1 chips answer in their own chip-ID register; the other one reads 0.
    cam.Register(chip.arch == 0 ? 0x101F : 0x80F0, chip.chipId);
    // Without the ROM, steps that need the identification fail with ERR_ROM_ID_READ, as the
    // RomUnreadable cases expect.
    if (withRom) cam.Rom(chip.romAddress, chip.romCode, chip.romVersion);
    return cam;
}

// Fixture for the flash command tests: it opens a device for a scenario and reads its trace back
// as register accesses and flash commands.
class FlashCommandSim : public SimDeviceTest {
  protected:
    // Installs the scenario and opens its first camera with the register profile of `arch`.
    void Open(const ScenarioBuilder& scenario, int arch) {
        // The register profile is loaded for the architecture that the case names, not one found
        // on the device, so kEngine[arch_] matches the registers that the device drives.
        dev_ = &OpenDevice(scenario);
        dev_->chip.LoadRegisterProfile(arch);
        arch_ = arch;
    }

    // Runs `action` on the scenario and returns the number of the exchange that
    // `prefix` and `offset` pick from its trace (see ExchangeNumber).
    template <class Action>
    uint32_t DryRun(const ScenarioBuilder& scenario, int arch, Action action,
                    const std::string& prefix, uint32_t offset = 0) {
        // The dry run opens its own device on the scenario before any FailAt is set; the caller
        // then adds the fault and calls Open again to get a fresh device.
        Open(scenario, arch);
        if (!dev_) return 0;
        action(*dev_);
        const uint32_t number = ExchangeNumber(Sim().Trace(), prefix, offset);
        EXPECT_NE(number, 0u) << "no exchange " << prefix;
        return number;
    }

    std::vector<RegisterAccess> Accesses() { return RegisterAccesses(Exchanges(Sim().Trace())); }
    // Uses the engine registers of the architecture last opened.
    Commands SentCommands() { return FlashCommands(Accesses(), kEngine[arch_]); }
    Bytes FlashBytes(uint32_t address, size_t count) {
        // Reads straight from the simulated flash, which needs no exchanges; address + count must
        // be within the flash.
        const std::vector<uint8_t> all = Cam().FlashContents();
        return Bytes(all.begin() + address, all.begin() + address + count);
    }

    CameraDevice* dev_ = nullptr;  // camera_'s
    int arch_ = 0;
};

// Placed at 0x1000 before each erase; the bytes changing to 0xFF show the erase happened.
const Bytes kOldData = {0x12, 0x34, 0x56};
constexpr uint32_t kOldDataAt = 0x1000;
const Bytes kErased(kOldData.size(), 0xFF);

// --- erase ---

struct EraseCase {
    const char* name;
    int32_t sfType;
    int arch;
    uint8_t flashStatus;
    Commands commands;  // status polls folded
};

// Types 0, 1 and 19 send 0x60 and types 2, 7, 8 and 10 send 0xC7 between write enable and the
// status polls; type 3 first sends 0x50 and writes status 00.
const EraseCase kEraseCases[] = {
    {"Type0", 0, 0, 0x00, {"06", "60", "05"}},
    {"Type1", 1, 0, 0x00, {"06", "60", "05"}},
    {"Type2", 2, 0, 0x00, {"06", "C7", "05"}},
    {"Type7", 7, 1, 0x00, {"06", "C7", "05"}},
    {"Type8", 8, 0, 0x00, {"06", "C7", "05"}},
    {"Type10", 10, 1, 0x00, {"06", "C7", "05"}},
    {"Type19", 19, 0, 0x00, {"06", "60", "05"}},
    {"Type3", 3, 0, 0x00, {"50", "01 00", "06", "60", "05"}},
    // Type 3 clears the block protection itself.
    {"Type3Protected", 3, 1, 0x1C, {"50", "01 00", "06", "60", "05"}},
};

class FlashEraseByType : public FlashCommandSim, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(FlashEraseByType, SendsTheTypesCommandsAndWaitsForTheErase) {
    const EraseCase& c = GetParam();
    // The simulated erase takes 30 ms, so the call must wait at least that long and the flash must
    // be idle when it returns.
    constexpr uint32_t kEraseMs = 30;
    ScenarioBuilder scenario;
    scenario.AddCamera()
        .Arch(c.arch)
        .FlashStatus(c.flashStatus)
        .EraseMs(kEraseMs)
        .FlashData(kOldDataAt, kOldData);
    ASSERT_NO_FATAL_FAILURE(Open(scenario, c.arch));
    const uint64_t start = Sim().NowMs();

    EXPECT_EQ(dev_->chip.EraseFlash(c.sfType), 0);
    EXPECT_EQ(Folded(SentCommands()), c.commands);
    EXPECT_EQ(FlashBytes(kOldDataAt, kOldData.size()), kErased);
    EXPECT_GE(Sim().NowMs() - start, kEraseMs);
    EXPECT_FALSE(Cam().Flash().Busy());
    // Host access is switched off again once the erase is over.
    EXPECT_EQ(Cam().Register(kEngine[c.arch].mode), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, FlashEraseByType, ::testing::ValuesIn(kEraseCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EraseFaultCase {
    // Found by a dry run of EraseFlash(1); nullopt means no exchange is failed.
    const char* name;
    std::optional<std::string> failPrefix;  // the exchange to fail, from a dry run
    uint32_t eraseMs;
    // Whether the old bytes are erased after the simulated erase has had time to finish.
    bool erased;
    // Whether the mode register ends at 0. The trigger case still closes host access; the case
    // failing that closing write does not.
    bool hostAccessOff;
};

const EraseFaultCase kEraseFaultCases[] = {
    // Register 0x1081 <- 1 with 0x06 in TX: the write enable never goes out.
    {"WriteEnableTrigger", "0 SET 1 81100100", 30, false, true},
    // The closing host-access write itself.
    {"ClosingModeWrite", "0 SET 1 80100000", 30, true, false},
    // 10000 polls of 1 ms end before an erase of 20 s does; the erase goes on.
    {"EraseOutlastsWait", std::nullopt, 20000, true, true},
};

class FlashEraseFault : public FlashCommandSim,
                        public ::testing::WithParamInterface<EraseFaultCase> {};

TEST_P(FlashEraseFault, IsReported) {
    const EraseFaultCase& c = GetParam();
    ScenarioBuilder scenario;
    scenario.AddCamera().EraseMs(c.eraseMs).FlashData(kOldDataAt, kOldData);
    if (c.failPrefix) {
        // The dry run uses sfType 1, the same type as the real call below, so its exchange numbers
        // match.
        const uint32_t failAt = DryRun(
            scenario, 0, [](CameraDevice& d) { (void)d.chip.EraseFlash(1); }, *c.failPrefix);
        scenario.Camera(0).FailAt(failAt);
    }
    ASSERT_NO_FATAL_FAILURE(Open(scenario, 0));
    const uint64_t start = Sim().NowMs();

    EXPECT_EQ(dev_->chip.EraseFlash(1), 1);
    EXPECT_EQ(Cam().Register(kEngine[0].mode) == 0, c.hostAccessOff);
    if (c.eraseMs > 10000) {
        // Elapsed time is exactly 10000 ms: the wait gives up after its polls, not after the
        // erase.
        EXPECT_EQ(Sim().NowMs() - start, 10000u);
    }
    Sim().Sim().GetClock().Sleep(c.eraseMs);  // whatever was started is over now
    EXPECT_EQ(FlashBytes(kOldDataAt, kOldData.size()) == kErased, c.erased);
}

INSTANTIATE_TEST_SUITE_P(Faults, FlashEraseFault, ::testing::ValuesIn(kEraseFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashCommandSim, ProtectedFlashErasesOnlyAfterPreparation) {
    ScenarioBuilder scenario;
    // Status 0x1C marks the flash as protected; the first erase leaves the data in place whatever
    // it returns.
    AddChip(scenario, Row36(0x88, 1)).FlashStatus(0x1C).FlashData(kOldDataAt, kOldData);
    ASSERT_NO_FATAL_FAILURE(Open(scenario, 1));

    (void)dev_->chip.EraseFlash(1);
    EXPECT_EQ(FlashBytes(kOldDataAt, kOldData.size()), kOldData);

    // PrepareFlashWrite clears status bits 0x1C, after which the same erase succeeds.
    ASSERT_EQ(dev_->chip.PrepareFlashWrite(1), 0);
    EXPECT_EQ(Cam().Flash().Status() & 0x1C, 0);
    EXPECT_EQ(dev_->chip.EraseFlash(1), 0);
    EXPECT_EQ(FlashBytes(kOldDataAt, kOldData.size()), kErased);
}

// --- preparation ---

struct PinCase {
    // A chip of one class and the expected accesses to its output-enable and output registers.
    const char* name;
    ChipSetup chip;
    std::vector<RegisterAccess> accesses;  // to the output-enable and output registers
};

// Output enables start at 0x40, outputs at 0x80.
const PinCase kPinCases[] = {
    {"Class1OrsLowBits",
     Row36(0x15, 0),
     {{'R', 0x1007, 0x40},
      {'W', 0x1007, 0x5F},
      {'R', 0x1007, 0x5F},
      {'R', 0x1006, 0x80},
      {'W', 0x1006, 0x9F},
      {'R', 0x1006, 0x9F}}},
    {"Class0SetsAll",
     Row36(0x67, 0),
     {{'R', 0x1007, 0x40},
      {'W', 0x1007, 0xFF},
      {'R', 0x1007, 0xFF},
      {'R', 0x1006, 0x80},
      {'W', 0x1006, 0xFF},
      {'R', 0x1006, 0xFF}}},
    {"Class2SetsAll",
     Row36(0x88, 1),
     {{'R', 0x8202, 0x40},
      {'W', 0x8202, 0xFF},
      {'R', 0x8202, 0xFF},
      {'R', 0x8201, 0x80},
      {'W', 0x8201, 0xFF},
      {'R', 0x8201, 0xFF}}},
    {"Class3SetsAll",
     Row36(0x85, 1),
     {{'R', 0x8202, 0x40},
      {'W', 0x8202, 0xFF},
      {'R', 0x8202, 0xFF},
      {'R', 0x8201, 0x80},
      {'W', 0x8201, 0xFF},
      {'R', 0x8201, 0xFF}}},
};

class FlashPreparePins : public FlashCommandSim, public ::testing::WithParamInterface<PinCase> {};

TEST_P(FlashPreparePins, ByChipClass) {
    const PinCase& c = GetParam();
    // The pin registers are at 0x1007/0x1006 on architecture 0 and at 0x8202/0x8201 on
    // architecture 1.
    const uint16_t oe = c.chip.arch == 0 ? 0x1007 : 0x8202;
    const uint16_t out = c.chip.arch == 0 ? 0x1006 : 0x8201;
    ScenarioBuilder scenario;
    AddChip(scenario, c.chip).Register(oe, 0x40).Register(out, 0x80);
    ASSERT_NO_FATAL_FAILURE(Open(scenario, c.chip.arch));

    EXPECT_EQ(dev_->chip.PrepareFlashWrite(1), 0);
    EXPECT_EQ(AccessesTo(Accesses(), {oe, out}), c.accesses);
}

INSTANTIATE_TEST_SUITE_P(Classes, FlashPreparePins, ::testing::ValuesIn(kPinCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CommandCase {
    const char* name;
    ChipSetup chip;
    // Firmware bytes at 0x5834 (chip 0x16) or 0x000F (chip 0x33); a value with bit 0x08 set and
    // bit 0x04 clear asks for command set 0.
    std::map<uint32_t, uint8_t> firmware;  // bytes of the installed firmware in the flash
    // A 0x9F answer lets IdentifyFlash identify the flash; the identified command set wins even
    // when the firmware asks for another.
    Bytes answer9F;                        // empty: an unknown flash (command set 0)
    int32_t sfType;
    // Values expected in 0x05F3 and 0x05F5; the default pair is 0x06/0x02, command set 0 gives
    // 0x04/0x03, and type 3 on its own gives 0x06/0xAF.
    std::optional<std::pair<uint8_t, uint8_t>> loaded;  // 0x05F3, 0x05F5; none: untouched
};

// Command set 0 (unknown flash) asks for 0x04 and 0x03, set 4 for 0x06 and 0xAF.
const CommandCase kCommandCases[] = {
    {"Chip16Alternative", Row36(0x16, 0), {{0x5834, 0x0B}}, {}, 7, {{0x04, 0x03}}},
    {"Chip16Row27Alternative", kRow27, {{0x5834, 0x08}}, {}, 7, {{0x04, 0x03}}},
    {"Chip16Row28Ignores", kRow28, {{0x5834, 0x0B}}, {}, 7, {{0x06, 0x02}}},
    {"Chip16Row31Ignores", kRow31, {{0x5834, 0x0B}}, {}, 7, {{0x06, 0x02}}},
    {"Chip16OtherBits", Row36(0x16, 0), {{0x5834, 0x04}}, {}, 7, {{0x06, 0x02}}},
    {"Chip16BothBits", Row36(0x16, 0), {{0x5834, 0x0C}}, {}, 7, {{0x06, 0x02}}},
    {"Chip16ReadsOnly5834", Row36(0x16, 0), {{0x000F, 0x08}}, {}, 7, {{0x06, 0x02}}},
    {"Chip33ReadsOnly000F", Row36(0x33, 0), {{0x000F, 0x08}}, {}, 7, {{0x04, 0x03}}},
    {"OtherChipNeverAlternative",
     Row36(0x15, 0),
     {{0x000F, 0x08}, {0x5834, 0x08}},
     {},
     7,
     {{0x06, 0x02}}},
    {"AlternativeBeatsType3", Row36(0x16, 0), {{0x5834, 0x08}}, {}, 3, {{0x04, 0x03}}},
    {"Type3Program", Row36(0x15, 0), {}, {}, 3, {{0x06, 0xAF}}},
    {"CommandSetOfIdentifiedFlash",
     Row36(0x16, 0),
     {{0x5834, 0x08}},
     {0xBF, 0x48, 0x4A},
     1,
     {{0x06, 0xAF}}},
    {"ChipWithoutCommandRegisters", kRow9, {{0x5834, 0x08}}, {}, 7, std::nullopt},
};

class FlashPrepareCommands : public FlashCommandSim,
                             public ::testing::WithParamInterface<CommandCase> {};

TEST_P(FlashPrepareCommands, LoadsTheChipsFlashCommands) {
    const CommandCase& c = GetParam();
    ScenarioBuilder scenario;
    // The 0x77 preload shows that each of the two registers is read before it is written.
    CameraBuilder& cam = AddChip(scenario, c.chip).Register(0x05F3, 0x77).Register(0x05F5, 0x77);
    for (const auto& [address, byte] : c.firmware) cam.FlashData(address, {byte});
    if (!c.answer9F.empty()) cam.FlashId(0x9F, c.answer9F);
    ASSERT_NO_FATAL_FAILURE(Open(scenario, c.chip.arch));
    (void)dev_->chip.IdentifyFlash();

    EXPECT_EQ(dev_->chip.PrepareFlashWrite(c.sfType), 0);
    const std::vector<RegisterAccess> writes =
        AccessesTo(Accesses(), {0x05F3, 0x05F5, 0x05F8, 0x05F9, 0x05FA, 0x05FB});
    if (c.loaded) {
        // Order: read-modify-write of 0x05F3, the four fixed bytes to 0x05F8 to 0x05FB, then
        // read-modify-write of 0x05F5.
        EXPECT_EQ(writes, (std::vector<RegisterAccess>{{'R', 0x05F3, 0x77},
                                                       {'W', 0x05F3, c.loaded->first},
                                                       {'W', 0x05F8, 0x12},
                                                       {'W', 0x05F9, 0x12},
                                                       {'W', 0x05FA, 0xED},
                                                       {'W', 0x05FB, 0xED},
                                                       {'R', 0x05F5, 0x77},
                                                       {'W', 0x05F5, c.loaded->second}}));
    } else {
        EXPECT_TRUE(writes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashPrepareCommands, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StatusCase {
    const char* name;
    ChipSetup chip;
    // Memory type 2 means the flash is not the host's to change, so block protection stays set; a
    // chip with no memory-type query clears it anyway.
    uint8_t memoryType;
    int32_t sfType;
    // Folded commands, for example "06", "05", "01 00", "05": write enable, poll, write status 0,
    // poll.
    Commands commands;  // empty: the flash is never touched
};

const StatusCase kStatusCases[] = {
    {"MemoryType2LeavesFlashAlone", Row36(0x88, 1), 2, 1, {}},
    {"MemoryType0", Row36(0x88, 1), 0, 1, {"06", "05", "01 00", "05"}},
    {"MemoryType2WithoutMemoryTypeQuery", kRow12, 2, 1, {"06", "05", "01 00", "05"}},
    {"Type3EnablesStatusWrite", Row36(0x15, 0), 0, 3, {"06", "05", "50", "01 00", "05"}},
};

class FlashPrepareStatus : public FlashCommandSim,
                           public ::testing::WithParamInterface<StatusCase> {};

TEST_P(FlashPrepareStatus, ClearsBlockProtectionUnlessFlashIsNotTheHosts) {
    const StatusCase& c = GetParam();
    ScenarioBuilder scenario;
    AddChip(scenario, c.chip).MemoryType(c.memoryType).FlashStatus(0x1C);
    ASSERT_NO_FATAL_FAILURE(Open(scenario, c.chip.arch));

    EXPECT_EQ(dev_->chip.PrepareFlashWrite(c.sfType), 0);
    // The chip's command registers are loaded either way.
    EXPECT_EQ(Cam().Register(0x05F3), 0x06);
    const Engine& engine = kEngine[c.chip.arch];
    if (c.commands.empty()) {
        EXPECT_TRUE(AccessesTo(Accesses(), {engine.mode, engine.cs, engine.tx, engine.rx,
                                            engine.ctrl, engine.status})
                        .empty());
        EXPECT_EQ(Cam().Flash().Status() & 0x1C, 0x1C);
    } else {
        EXPECT_EQ(Folded(SentCommands()), c.commands);
        EXPECT_EQ(Cam().Flash().Status() & 0x1C, 0);
        EXPECT_EQ(Cam().Register(engine.mode), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashPrepareStatus, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PrepareFaultCase {
    const char* name;
    int32_t sfType;
    bool withRom;
    uint8_t chipId;
    // Prefix of the request to fail and the offset from it; offset 1 fails the reply that follows
    // the request.
    std::optional<std::pair<std::string, uint32_t>> fail;  // trace prefix and offset
    int32_t result;
    int32_t lastError;
    // 0x04 after a later failure shows that the command registers were already loaded with command
    // set 0 before the failing step.
    uint8_t writeEnableReg;  // 0x05F3 afterwards (0x77 before)
};

const PrepareFaultCase kPrepareFaultCases[] = {
    {"NoFlashType", 0, true, 0x16, std::nullopt, 1, ERR_NO_FLASH_TYPE, 0x77},
    {"RomUnreadable", 1, false, 0x16, std::nullopt, 1, ERR_ROM_ID_READ, 0x77},
    {"UnknownChip", 1, true, 0x40, std::nullopt, 1, ERR_CHIP_IDENT, 0x77},
    // Later failures fail without a code.
    {"CommandRegisterRead", 1, true, 0x16, {{"0 SET 1 f30500ff", 1}}, 1, 0, 0x77},
    {"StatusWrite", 1, true, 0x16, {{"0 SET 1 82100100", 1}}, 1, 0, 0x04},
    // Pin register results are not examined.
    {"PinWrite", 1, true, 0x16, {{"0 SET 1 07101f00", 0}}, 0, 0, 0x04},
    // An unreadable firmware byte asks for nothing: the usual commands go in.
    {"FirmwareByteRead", 1, true, 0x16, {{"0 SET 3 3458", 0}}, 0, 0, 0x06},
};

class FlashPrepareFault : public FlashCommandSim,
                          public ::testing::WithParamInterface<PrepareFaultCase> {};

TEST_P(FlashPrepareFault, ErrorCodesOnlyForTheFirstThreeSteps) {
    const PrepareFaultCase& c = GetParam();
    ScenarioBuilder scenario;
    // The installed firmware would ask for command set 0 (0x04): only a failed read hides it.
    AddChip(scenario, Row36(c.chipId, 0), c.withRom)
        .Register(0x05F3, 0x77)
        .FlashData(0x5834, {0x08});
    if (c.fail) {
        const uint32_t failAt = DryRun(
            scenario, 0, [&](CameraDevice& d) { (void)d.chip.PrepareFlashWrite(c.sfType); },
            c.fail->first, c.fail->second);
        scenario.Camera(0).FailAt(failAt);
    }
    ASSERT_NO_FATAL_FAILURE(Open(scenario, 0));
    // Every case starts from command set 0 whatever discovery left behind.
    dev_->chip.flashCmdSet = 0;
    const uint32_t before = Cam().ExchangeCount();

    EXPECT_EQ(dev_->chip.PrepareFlashWrite(c.sfType), c.result);
    EXPECT_EQ(dev_->chip.lastError, c.lastError);
    EXPECT_EQ(Cam().Register(0x05F3), c.writeEnableReg);
    // Type 0 fails before any exchange, so the count must not move.
    if (c.sfType == 0) {
        EXPECT_EQ(Cam().ExchangeCount(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashPrepareFault, ::testing::ValuesIn(kPrepareFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- block transfer, programming, finish ---

struct BlockCase {
    const char* name;
    ChipSetup chip;
    bool withRom;
    int32_t result;
    int32_t lastError;
    // Expected accesses to 0x100D, 0x1090, 0x8045 and 0x8E10, in order.
    std::vector<RegisterAccess> accesses;
};

const BlockCase kBlockCases[] = {
    {"Row15", kRow15, true, 1, 0, {{'R', 0x100D, 0xFF}, {'W', 0x100D, 0xFB}, {'W', 0x1090, 0x01}}},
    {"Row18", kRow18, true, 1, 0, {{'W', 0x8045, 0x04}, {'W', 0x8E10, 0x04}}},
    {"Row35", kRow35, true, 1, 0, {{'W', 0x8045, 0x04}, {'W', 0x8E10, 0x04}}},
    {"Row36", Row36(0x88, 1), true, 1, 0, {{'W', 0x8045, 0x0A}, {'W', 0x8E10, 0x01}}},
    {"Row37", kRow37, true, 1, 0, {{'W', 0x8045, 0x0A}, {'W', 0x8E10, 0x01}}},
    {"OtherRow", kRow28, true, 1, 0, {}},
    {"RomUnreadable", Row36(0x88, 1), false, 0, ERR_ROM_ID_READ, {}},
};

class FlashBlockTransfer : public FlashCommandSim,
                           public ::testing::WithParamInterface<BlockCase> {};

TEST_P(FlashBlockTransfer, RegistersByRomRow) {
    const BlockCase& c = GetParam();
    ScenarioBuilder scenario;
    AddChip(scenario, c.chip, c.withRom).Register(0x100D, 0xFF);
    ASSERT_NO_FATAL_FAILURE(Open(scenario, c.chip.arch));

    EXPECT_EQ(dev_->chip.EnableBlockTransfer(), c.result);
    EXPECT_EQ(dev_->chip.lastError, c.lastError);
    EXPECT_EQ(AccessesTo(Accesses(), {0x100D, 0x1090, 0x8045, 0x8E10}), c.accesses);
}

INSTANTIATE_TEST_SUITE_P(Rows, FlashBlockTransfer, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes 0xA0 + index, so each piece shows which part of the data it carries.
Bytes Pattern(size_t count) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(0xA0 + i);
    return out;
}

struct ProgramCase {
    const char* name;
    int32_t count;
    std::vector<std::pair<int32_t, uint8_t>> writes;  // address and count of each write
};

// Data goes out in 8-byte writes at increasing addresses with any rest last: 21 bytes become 8 at
// 0x6702, 8 at 0x670A and 5 at 0x6712; a count of 0 writes nothing.
const ProgramCase kProgramCases[] = {
    {"Eight", 8, {{0x6702, 8}}},
    {"Five", 5, {{0x6702, 5}}},
    {"Sixteen", 16, {{0x6702, 8}, {0x670A, 8}}},
    {"TwentyOne", 21, {{0x6702, 8}, {0x670A, 8}, {0x6712, 5}}},
    {"None", 0, {}},
};

class FlashProgram : public FlashCommandSim, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(FlashProgram, EightBytePiecesThenTheRest) {
    const ProgramCase& c = GetParam();
    ScenarioBuilder scenario;
    scenario.AddCamera();
    ASSERT_NO_FATAL_FAILURE(Open(scenario, 0));
    const Bytes data = Pattern(static_cast<size_t>(c.count));

    EXPECT_EQ(dev_->chip.ProgramFlash(0x6702, data.data(), c.count), 0);
    std::vector<MemoryWrite> expected;
    for (const auto& [address, count] : c.writes) {
        const auto from = data.begin() + (address - 0x6702);
        expected.push_back({address, count, Bytes(from, from + count), 0});
    }
    EXPECT_EQ(MemoryWrites(Exchanges(Sim().Trace())), expected);
    EXPECT_EQ(FlashBytes(0x6702, data.size()), data);
    // The eight bytes after the data stay 0xFF, so no write runs past count.
    EXPECT_EQ(FlashBytes(0x6702 + data.size(), 8), Bytes(8, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Counts, FlashProgram, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashCommandSim, ProgrammingStopsAtFirstFailedWrite) {
    ScenarioBuilder scenario;
    // Failing exchange 2 fails the second 8-byte write.
    scenario.AddCamera().FailAt(2);  // each write is one exchange
    ASSERT_NO_FATAL_FAILURE(Open(scenario, 0));
    const Bytes data = Pattern(21);

    EXPECT_EQ(dev_->chip.ProgramFlash(0x6702, data.data(), 21), 1);
    const std::vector<MemoryWrite> writes = MemoryWrites(Exchanges(Sim().Trace()));
    // The failed write still appears with its nonzero status, and no third write follows.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_NE(writes[1].status, 0);
    EXPECT_EQ(FlashBytes(0x6702, 8), Bytes(data.begin(), data.begin() + 8));
    // The rest of the data, 21 - 8 = 13 bytes from 0x670A, is left erased.
    EXPECT_EQ(FlashBytes(0x670A, 13), Bytes(13, 0xFF));
}

struct FinishCase {
    const char* name;
    ChipSetup chip;
    bool withRom;
    std::optional<std::string> failPrefix;  // the register read's request; its reply fails
    int32_t result;
    int32_t lastError;
    // On success bit 0 is cleared: 0xFF becomes 0xFE.
    uint8_t finish;  // REG_FINISH afterwards (0xFF before)
};

const FinishCase kFinishCases[] = {
    {"Row0WritesNothing", kRow0, true, std::nullopt, 1, 0, 0xFF},
    {"Row1WritesNothing", kRow1, true, std::nullopt, 1, 0, 0xFF},
    {"Row2", kRow2, true, std::nullopt, 0, 0, 0xFE},
    {"Row36Arch1", Row36(0x88, 1), true, std::nullopt, 0, 0, 0xFE},
    {"RomUnreadable", kRow2, false, std::nullopt, 1, ERR_ROM_ID_READ, 0xFF},
    {"ReadFails", kRow2, true, "0 SET 1 731000ff", 0, 0, 0xFF},
};

class FlashFinish : public FlashCommandSim, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(FlashFinish, ClearsBitZeroOfFinishRegister) {
    const FinishCase& c = GetParam();
    // The finish register is 0x1073 on architecture 0 and 0x8C00 on architecture 1.
    const uint16_t finish = c.chip.arch == 0 ? 0x1073 : 0x8C00;
    ScenarioBuilder scenario;
    AddChip(scenario, c.chip, c.withRom).Register(finish, 0xFF);
    if (c.failPrefix) {
        const uint32_t failAt = DryRun(
            scenario, c.chip.arch, [](CameraDevice& d) { (void)d.FinishUpgrade(); }, *c.failPrefix,
            1);
        scenario.Camera(0).FailAt(failAt);
    }
    ASSERT_NO_FATAL_FAILURE(Open(scenario, c.chip.arch));

    EXPECT_EQ(dev_->FinishUpgrade(), c.result);
    EXPECT_EQ(dev_->chip.lastError, c.lastError);
    EXPECT_EQ(Cam().Register(finish), c.finish);
    // When the register is unchanged, no register write of any kind may appear.
    if (c.finish == 0xFF) {
        for (const RegisterAccess& a : Accesses()) EXPECT_NE(a.op, 'W') << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FlashFinish, ::testing::ValuesIn(kFinishCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the whole road: identify, prepare (unprotect), erase, program ---

struct RoadCase {
    const char* name;
    ChipSetup chip;
    Bytes answer9F;
    std::map<uint16_t, uint8_t> registers;
    // Program and write-enable commands given to the simulated flash; they match the command set
    // that PrepareFlashWrite is expected to load for this case.
    std::pair<uint8_t, uint8_t> flashCommands;  // program, write enable
    uint8_t firmwareByte;                       // installed firmware's byte at 0x5834
    int32_t sfType;
};

const RoadCase kRoadCases[] = {
    {"IdentifiedType3", Row36(0x88, 1), {0xBF, 0x48, 0x4A}, {}, {0xAF, 0x06}, 0x00, 3},
    // An unknown flash: the chip's record gives the type, the installed
    // firmware asks for the commands of command set 0.
    {"RecordedTypeAlternativeCommands", Row36(0x16, 0), {}, {{0x05F0, 7}}, {0x03, 0x04}, 0x0B, 7},
};

class FlashWholeRoad : public FlashCommandSim, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(FlashWholeRoad, ProtectedFlashEndsUpHoldingTheNewData) {
    const RoadCase& c = GetParam();
    ScenarioBuilder scenario;
    CameraBuilder& cam = AddChip(scenario, c.chip)
                             .FlashStatus(0x1C)
                             .FlashCommands(c.flashCommands.first, c.flashCommands.second)
                             .FlashData(0x5834, {c.firmwareByte})
                             .FlashData(0x0100, kOldData);
    if (!c.answer9F.empty()) cam.FlashId(0x9F, c.answer9F);
    for (const auto& [reg, value] : c.registers) cam.Register(reg, value);
    ASSERT_NO_FATAL_FAILURE(Open(scenario, c.chip.arch));
    const Bytes image = Pattern(37);

    int32_t sfType = 0;
    // GetFlashType has to give each case's type, 3 from identification or 7 from the record,
    // before the rest of the steps.
    ASSERT_EQ(dev_->GetFlashType(&sfType, 1), 0);
    ASSERT_EQ(sfType, c.sfType);
    ASSERT_EQ(dev_->chip.PrepareFlashWrite(sfType), 0);
    ASSERT_EQ(dev_->chip.EraseFlash(sfType), 0);
    // The erase clears the whole flash, the firmware byte at 0x5834 and the old data included.
    EXPECT_EQ(Cam().FlashContents(), Bytes(Cam().Flash().Size(), 0xFF));
    ASSERT_EQ(dev_->chip.ProgramFlash(0x0100, image.data(), static_cast<int32_t>(image.size())), 0);

    Bytes readBack(image.size(), 0x00);
    // The data is read back through the device's channel and also compared with the simulated
    // flash itself.
    ASSERT_EQ(dev_->chip.channel.ReadMemoryRange(0x0100, readBack), 0);
    EXPECT_EQ(readBack, image);
    EXPECT_EQ(FlashBytes(0x0100, image.size()), image);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashWholeRoad, ::testing::ValuesIn(kRoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon
