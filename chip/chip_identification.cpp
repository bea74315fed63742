// Telling the controller chip apart: its chip ID and architecture, its ROM code
// and the variants that share one, its streaming state, and the quick probe
// with which an enumeration checks that a known camera still answers.
#include <cstring>

#include "chip/chip_controller.h"
#include "chip/chip_tables.h"
#include "chip/register_peek.h"

namespace quillon {

namespace {

// The registers the variant checks address directly: those of architecture 0,
// whatever the device's own profile says.
constexpr uint16_t kChipIdReg = 0x101F;
constexpr uint16_t kPinInReg = 0x1005;
constexpr uint16_t kPinOutReg = 0x1006;
constexpr uint16_t kPinOeReg = 0x1007;
constexpr uint16_t kIdSelectReg = 0x100A;
constexpr uint16_t kVariantReg = 0x1185;

constexpr uint8_t kIdSelectBit = 0x10;
constexpr uint8_t kVariantBits = 0x70;

// Puts a device's timed-call settings back however the probe ends.
class TimedCallSettingsScope {
  public:
    TimedCallSettingsScope(TimedCallSettings& settings, bool useWorkerThread, uint32_t timeoutMs)
        : settings_(settings),
          savedUseWorkerThread_(settings.useWorkerThread),
          savedTimeoutMs_(settings.timeoutMs) {
        settings_.useWorkerThread = useWorkerThread;
        settings_.timeoutMs = timeoutMs;
    }
    ~TimedCallSettingsScope() {
        settings_.useWorkerThread = savedUseWorkerThread_;
        settings_.timeoutMs = savedTimeoutMs_;
    }
    TimedCallSettingsScope(const TimedCallSettingsScope&) = delete;
    TimedCallSettingsScope& operator=(const TimedCallSettingsScope&) = delete;

  private:
    TimedCallSettings& settings_;
    bool savedUseWorkerThread_;
    uint32_t savedTimeoutMs_;
};

bool RomRowMatches(const ChipRomEntry& row, const uint8_t* romString) {
    if (std::memcmp(romString, row.romCode, 4) != 0) return false;
    const uint8_t version = romString[5];
    return row.orLater ? version >= row.codeVersion : version == row.codeVersion;
}

// The first row stored at `address` that the buffer matches; -1 when none.
int32_t FindRomRow(uint16_t address, const uint8_t* romString) {
    for (size_t j = 0; j < ChipRomTable.size(); ++j) {
        const ChipRomEntry& row = ChipRomTable[j];
        if (row.romAddress == address && RomRowMatches(row, romString))
            return static_cast<int32_t>(j);
    }
    return -1;
}

void RenameRomCode(uint8_t* out8, const char* code) {
    std::memcpy(out8, code, 4);
}

// Drives the pin(s) of `mask` high as outputs and samples the input level.
// The output-enable bits cleared here stay cleared.
struct PinSample {
    uint8_t output;  // what was written to the output register
    uint8_t input;   // the input level register afterwards
};

PinSample DrivePinHigh(XuChannel& channel, uint8_t mask) {
    const uint8_t enables = PeekRegister(channel, kPinOeReg) & static_cast<uint8_t>(~mask);
    const uint8_t output = PeekRegister(channel, kPinOutReg) | mask;
    PokeRegister(channel, kPinOeReg, enables);
    PokeRegister(channel, kPinOutReg, output);
    return PinSample{output, PeekRegister(channel, kPinInReg)};
}

void ReleasePin(XuChannel& channel, const PinSample& sample, uint8_t mask) {
    PokeRegister(channel, kPinOutReg, sample.output & static_cast<uint8_t>(~mask));
}

// Reads the chip ID while bit 4 of 0x100A is cleared, then puts that bit back.
uint8_t ChipIdWithSelectCleared(XuChannel& channel) {
    const uint8_t select = PeekRegister(channel, kIdSelectReg);
    const uint8_t saved = select & kIdSelectBit;
    const uint8_t cleared = select & static_cast<uint8_t>(~kIdSelectBit);
    PokeRegister(channel, kIdSelectReg, cleared);
    const uint8_t chipId = PeekRegister(channel, kChipIdReg);
    PokeRegister(channel, kIdSelectReg, cleared | saved);
    return chipId;
}

// Bits 4-6 of 0x1185 that can be set mean the '1' variant.
void CheckVariantBits(XuChannel& channel, uint8_t* out8) {
    const uint8_t value = PeekRegister(channel, kVariantReg) | kVariantBits;
    PokeRegister(channel, kVariantReg, value);
    if ((PeekRegister(channel, kVariantReg) & kVariantBits) == kVariantBits) out8[4] = '1';
}

// The other chip keeps this row and only takes its name; otherwise pin 5
// tells the variant.
void CheckChipIdThenPin5(ChipController& dev, const SharedRom& other, uint8_t* out8) {
    if (PeekRegister(dev.channel, kChipIdReg) == other.chipId) {
        RenameRomCode(out8, other.code);
        return;
    }
    constexpr uint8_t kPin = 0x20;
    const PinSample sample = DrivePinHigh(dev.channel, kPin);
    if (sample.input & kPin) {
        out8[4] = '1';
    } else {
        ReleasePin(dev.channel, sample, kPin);
    }
}

// Whether the chip ID read with the select bit cleared is the other chip's;
// if so the buffer and `chipIndex` become the other chip's.
bool TakeSharedRom(ChipController& dev, const SharedRom& other, uint8_t* out8, int32_t& chipIndex) {
    if (ChipIdWithSelectCleared(dev.channel) != other.chipId) return false;
    RenameRomCode(out8, other.code);
    chipIndex = RomRowIndexNamed(other.code);
    return true;
}

// After the chip ID, pin 3, and failing that pin 4, tell the variant.
void CheckSharedRomPins3And4(ChipController& dev, const SharedRom& other, uint8_t* out8,
                             int32_t& chipIndex) {
    const bool isOther = TakeSharedRom(dev, other, out8, chipIndex);
    constexpr uint8_t kPin3 = 0x08;
    const PinSample pin3 = DrivePinHigh(dev.channel, kPin3);
    if (pin3.input & kPin3) {
        out8[4] = '1';
        ReleasePin(dev.channel, pin3, kPin3);
        return;
    }
    constexpr uint8_t kPin4 = 0x10;
    const PinSample pin4 = DrivePinHigh(dev.channel, kPin4);
    if (pin4.input & kPin4) {
        out8[4] = '0';
    } else if (isOther) {
        out8[4] = '2';
        ReleasePin(dev.channel, pin4, kPin4);
    }
}

// After the chip ID, pin 3 tells the variant.
void CheckSharedRomPin3(ChipController& dev, const SharedRom& other, uint8_t* out8,
                        int32_t& chipIndex) {
    (void)TakeSharedRom(dev, other, out8, chipIndex);
    constexpr uint8_t kPin3 = 0x08;
    const PinSample pin3 = DrivePinHigh(dev.channel, kPin3);
    if (pin3.input & kPin3) {
        out8[4] = '1';
        ReleasePin(dev.channel, pin3, kPin3);
    } else {
        out8[4] = '0';
    }
}

// Runs the row's check; a check that moves `chipIndex` moves it to a row that has none.
void CheckVariant(ChipController& dev, uint8_t* out8, int32_t& chipIndex) {
    const RomRowFacts& facts = RomRowAt(chipIndex).facts;
    switch (facts.variantCheck) {
        case VariantCheck::kNone:
            return;
        case VariantCheck::kVariantBits:
            CheckVariantBits(dev.channel, out8);
            return;
        case VariantCheck::kChipIdPin5:
            CheckChipIdThenPin5(dev, facts.sharedRom, out8);
            return;
        case VariantCheck::kSharedPins34:
            CheckSharedRomPins3And4(dev, facts.sharedRom, out8, chipIndex);
            return;
        case VariantCheck::kSharedPin3:
            CheckSharedRomPin3(dev, facts.sharedRom, out8, chipIndex);
            return;
    }
}

// The flag the burn checks, on chips that keep one: found by the code's name,
// so a code that a variant check renamed gets the flag of its own chip.
const RomRowFacts* StreamFactsOf(const uint8_t* code) {
    const ChipRomEntry* row = RomRowNamed(std::span<const uint8_t>(code, 4));
    if (row == nullptr || row->facts.streamFlag.reg == 0) return nullptr;
    return &row->facts;
}

// 1 (true) when the flag could be read, with its masked value in `flag`.
bool ReadFlag(XuChannel& channel, const RegisterFlag& at, int32_t& flag) {
    uint8_t value = 0;
    if (channel.ReadRegister(at.reg, &value) != 0) return false;
    flag = value & at.mask;
    return true;
}

}  // namespace

int32_t ChipController::ReadChipId(uint8_t* chipID, int32_t* asicArchType) {
    // The architecture-0 register is always tried first; the other one only
    // when the first answered something unknown.
    for (const RegisterProfile& candidate : RegisterProfiles) {
        uint8_t value = 0;
        if (!channel.ReadRegisterWithRetry(candidate[REG_CHIP_ID], &value)) return -1;
        if (const ChipIdEntry* known = ClassifyChipId(value)) {
            *chipID = value;
            // The chip ID, not the register that answered, decides the architecture.
            *asicArchType = known->asicArchType;
            return known->chipClass;
        }
    }
    return -1;
}

int32_t ChipController::ProbeChip() {
    if (!channel.unit) return 1;
    // Each call on a worker with a one-second limit, so a camera that stopped
    // answering cannot block the enumeration.
    TimedCallSettingsScope scope(channel.timedCalls, true, 1000);
    uint8_t chipID = 0;
    int32_t asicArchType = 0;
    return ReadChipId(&chipID, &asicArchType) == -1 ? 1 : 0;
}

int32_t ChipController::MatchRomCode(uint8_t* out8) {
    for (uint16_t address : RomCodeAddresses) {
        uint8_t romString[8] = {};
        if (channel.ReadRom(address, romString) != 0) return 1;
        const int row = FindRomRow(address, romString);
        if (row >= 0) {
            std::memcpy(out8, romString, sizeof romString);
            profile.chipIndex = row;
            return 0;
        }
    }
    return 1;
}

int32_t ChipController::ReadRomVersion(uint8_t* out8) {
    if (MatchRomCode(out8) != 0) return 1;
    // Some chips share a ROM code; registers and pin straps tell them apart.
    // Each check looks at the row as the checks before it left it.
    CheckVariant(*this, out8, profile.chipIndex);
    return 0;
}

bool ChipController::ReadStreamState(const uint8_t* code, int32_t* state) {
    const RomRowFacts* facts = StreamFactsOf(code);
    if (facts == nullptr) return true;  // this chip has no streaming flag: leave the caller's value

    int32_t streaming = 0;
    if (!ReadFlag(channel, facts->streamFlag, streaming)) return false;
    if (streaming == 0 && facts->secondStreamFlag.reg != 0 &&
        !ReadFlag(channel, facts->secondStreamFlag, streaming))
        return false;
    *state = streaming;
    return true;
}

void ChipController::InitChipProfile(int32_t asicArchType) {
    uint8_t romVersion[10] = {};
    if (ReadRomVersion(romVersion) == 0 &&
        RomRowAt(profile.chipIndex).facts.blockTransfer != BlockTransfer::kNone) {
        blockTransfer = true;
    }
    LoadRegisterProfile(asicArchType);
}

void ChipController::LoadRegisterProfile(int32_t asicArchType) {
    // Only the two architectures exist; anything else leaves the profile as it is.
    if (asicArchType < 0 || asicArchType >= kArchTypes) return;
    profile.registers = RegisterProfiles[asicArchType];
}

}  // namespace quillon
