/*
 * Emulates the camera's controller chip as it answers extension-unit requests. Set and Get
 * dispatch on the selector to handlers that either act at once or latch a read that the next Get
 * answers. Register writes made as the host pass through RegisterFile's read-only masks and then
 * SpiRegisterWritten: writing the SPI engine's mode or chip-select register selects or releases
 * the flash, and writing its control register runs one byte transfer. Memory and block controls
 * reach the flash through ProgramFlash and ReadFromChip, and block windows keep their next and end
 * addresses in the register file itself. Reset reloads the registers and drops every latched read.
 */
#include "sim/chip.h"

#include <algorithm>

#include "sim/status.h"

namespace sim {

using platform::Status;

namespace {

// Byte 3 of a register control: this marker makes the SET a write of byte 2, while the read marker
// latches a read for the next GET.
constexpr uint8_t kRegisterWriteMarker = 0x00;
constexpr uint8_t kRegisterReadMarker = 0xFF;

// Bit 7 of a memory command asks for a read. The low nibble is the byte count, at most 8, and with
// data starting at offset 3 that fills the 11-byte control exactly.
constexpr uint8_t kMemoryRead = 0x80;
constexpr uint8_t kMemoryMaxCount = 8;
constexpr size_t kMemoryDataOffset = 3;

// A ROM request must ask for exactly 8 bytes; the reply places its data from offset 3.
constexpr uint8_t kRomReadCount = 8;
constexpr size_t kRomDataOffset = 3;

// The block window direction byte, and the two-byte tag an open-window command must carry at
// offsets 10 and 11.
constexpr uint8_t kBlockRead = 0x80;
constexpr uint8_t kBlockWrite = 0x00;
constexpr uint8_t kBlockCommandTag0 = 0x0B;
constexpr uint8_t kBlockCommandTag1 = 0x01;

uint32_t Le16(std::span<const uint8_t> d, size_t at) {
    return d[at] | d[at + 1] << 8;
}

uint32_t Le32(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Architecture 1 selects the 0x8E00 register map; every other value falls back to architecture 0's
// map.
const SpiEngineMap& EngineMap(int arch) {
    return arch == 1 ? kSpiEngineArch1 : kSpiEngineArch0;
}

}  // namespace

RegisterFile::RegisterFile(const std::map<uint16_t, uint8_t>& initial,
                           const std::map<uint16_t, uint8_t>& readOnly) {
    Load(initial, readOnly);
}

void RegisterFile::Load(const std::map<uint16_t, uint8_t>& initial,
                        const std::map<uint16_t, uint8_t>& readOnly) {
    // Both arrays are cleared first, so any register the maps leave out holds 0 and is fully
    // writable.
    bytes_.fill(0);
    readOnly_.fill(0);
    for (const auto& [address, value] : initial) bytes_[address] = value;
    for (const auto& [address, mask] : readOnly) readOnly_[address] = mask;
}

// Bits set in the read-only mask keep their old value. Example: mask 0xF0, register 0xA5, write
// 0x3C gives (0xA5 & 0xF0) | (0x3C & 0x0F) = 0xAC.
uint8_t RegisterFile::Write(uint16_t address, uint8_t value) {
    const uint8_t keep = readOnly_[address];
    bytes_[address] = static_cast<uint8_t>((bytes_[address] & keep) | (value & ~keep));
    return bytes_[address];
}

// Reads four bytes from `address` upward, with the first byte most significant and the address
// wrapping within 16 bits. Bytes 00 01 02 00 give 0x00010200.
uint32_t RegisterFile::GetBigEndian32(uint16_t address) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | bytes_[static_cast<uint16_t>(address + i)];
    return v;
}

void RegisterFile::WriteBigEndian32(uint16_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        Write(static_cast<uint16_t>(address + i), static_cast<uint8_t>(value >> (24 - 8 * i)));
}

Chip::Chip(const CameraConfig& config, SpiFlash& flash)
    : config_(config),
      flash_(flash),
      spi_(EngineMap(config.arch)),
      regs_(config.registers, config.readOnly) {
    // The initial mode and chip-select values are read at once, so a camera configured with host
    // access on and chip select low starts with the flash selected.
    UpdateChipSelect();
}

Chip::~Chip() {
    // Releases the flash so that a command started through the SPI engine does not stay open after
    // the chip is gone.
    if (flashSelected_) flash_.Deselect();
}

void Chip::Reset() {
    if (flashSelected_) flash_.Deselect();
    // The flag is cleared before UpdateChipSelect, so the reloaded registers are compared against
    // the released state and may select the flash again.
    flashSelected_ = false;
    regs_.Load(config_.registers, config_.readOnly);
    registerReadPending_ = memoryReadPending_ = romReadPending_ = false;
    pieceSize_ = kLengthBlock;
    UpdateChipSelect();
}

// --- SPI engine ---

void Chip::WriteRegister(uint16_t address, uint8_t value) {
    regs_.Write(address, value);
    // The SPI engine reacts to the stored value after masking, not to `value` itself.
    SpiRegisterWritten(address);
}

void Chip::SpiRegisterWritten(uint16_t address) {
    if (address == spi_.mode || address == spi_.cs) {
        UpdateChipSelect();
    } else if (address == spi_.ctrl) {
        Transfer(regs_.Get(spi_.ctrl));
    }
}

// The flash is selected while the host has access and holds chip select low;
// taking access away ends the command just as raising chip select does.
void Chip::UpdateChipSelect() {
    const bool hostAccess = (regs_.Get(spi_.mode) & 0x01) != 0;
    const bool csLow = (regs_.Get(spi_.cs) & 0x01) == 0;
    const bool select = hostAccess && csLow;
    // Acts only on a change, so repeated writes of the same mode or chip-select value neither
    // reselect the flash nor end its command.
    if (select == flashSelected_) return;
    flashSelected_ = select;
    if (select) {
        flash_.Select();
    } else {
        flash_.Deselect();
    }
}

void Chip::Transfer(uint8_t ctrl) {
    // The done bit is cleared first. A control value other than 1 or 2, or a transfer while the
    // flash is deselected, therefore leaves it clear for the host to see.
    regs_.Write(spi_.status, regs_.Get(spi_.status) & ~0x01);
    if (!flashSelected_) return;
    if (ctrl == 1) {
        flash_.Send(regs_.Get(spi_.tx));
    } else if (ctrl == 2) {
        regs_.Write(spi_.rx, flash_.Receive());
    } else {
        return;
    }
    regs_.Write(spi_.status, regs_.Get(spi_.status) | 0x01);
}

void Chip::ProgramFlash(uint32_t address, std::span<const uint8_t> bytes) {
    // An empty write returns before any command reaches the flash. On chips with command
    // registers, the opcodes come from registers 0x05F3 and 0x05F5 rather than from the flash
    // configuration.
    if (bytes.empty()) return;
    uint8_t writeEnable = config_.flash.writeEnableCommand;
    uint8_t program = config_.flash.programCommand;
    if (config_.commandRegisters) {
        writeEnable = regs_.Get(kWriteEnableCommandRegister);
        program = regs_.Get(kProgramCommandRegister);
    }
    // A refused program leaves the flash as it was; the chip reports nothing.
    (void)flash_.ProgramFromChip(address % flash_.Size(), bytes, writeEnable, program);
}

// --- controls ---

Status Chip::Set(uint32_t selector, std::span<const uint8_t> data) {
    switch (selector) {
        case kSelectorRegister:
            return SetRegisterControl(data);
        case kSelectorMemory:
            return SetMemory(data);
        case kSelectorRom:
            return SetRom(data);
        case kSelectorBlock:
            return SetBlock(data);
        default:
            return kStatusDeviceFailure;
    }
}

Status Chip::Get(uint32_t selector, std::span<uint8_t> data) {
    // Zeroing first means any byte a handler leaves untouched reads back as 0, such as every byte
    // but byte 2 of a register read.
    std::fill(data.begin(), data.end(), 0);
    switch (selector) {
        case kSelectorRegister:
            return GetRegisterControl(data);
        case kSelectorMemory:
            return GetMemory(data);
        case kSelectorRom:
            return GetRom(data);
        case kSelectorMemoryType:
            return GetMemoryType(data);
        case kSelectorBlock:
            return GetBlock(data);
        default:
            return kStatusDeviceFailure;
    }
}

Status Chip::SetRegisterControl(std::span<const uint8_t> d) {
    // Layout: bytes 0-1 hold the address little-endian, byte 2 the value, byte 3 the marker.
    // {0x80, 0x10, 0x01, 0x00} writes 1 to 0x1080, which on architecture 0 gives the host access
    // to the flash.
    const uint16_t address = static_cast<uint16_t>(Le16(d, 0));
    if (d[3] == kRegisterWriteMarker) {
        WriteRegister(address, d[2]);
        return kStatusOk;
    }
    // A read request must carry value 0. It only latches the address, and a second request
    // replaces the first.
    if (d[3] == kRegisterReadMarker && d[2] == 0) {
        registerReadPending_ = true;
        registerReadAddress_ = address;
        return kStatusOk;
    }
    return kStatusDeviceFailure;
}

Status Chip::GetRegisterControl(std::span<uint8_t> d) {
    // The pending read is consumed, so a second GET without a new SET fails.
    if (!registerReadPending_) return kStatusDeviceFailure;
    registerReadPending_ = false;
    d[2] = regs_.Get(registerReadAddress_);
    return kStatusOk;
}

Status Chip::SetMemory(std::span<const uint8_t> d) {
    const uint8_t command = d[2];
    // Command byte: bit 7 means read, bits 4-5 pick a 64 KiB bank, bits 0-3 give the count.
    // Command 0x93 with address bytes 0x00 0x20 reads 3 bytes at 0x12000, wrapped by the flash
    // size.
    const uint8_t count = command & 0x0F;
    if (count > kMemoryMaxCount) return kStatusDeviceFailure;
    const uint32_t bank = (command >> 4) & 0x03;
    const uint32_t address = (bank * 0x10000 + Le16(d, 0)) % flash_.Size();
    // Any memory SET, even a write, cancels an earlier pending read.
    memoryReadPending_ = false;
    if (command & kMemoryRead) {
        memoryReadPending_ = true;
        memoryReadAddress_ = address;
        memoryReadCount_ = count;
        return kStatusOk;
    }
    ProgramFlash(address, d.subspan(kMemoryDataOffset, count));
    return kStatusOk;
}

Status Chip::GetMemory(std::span<uint8_t> d) {
    if (!memoryReadPending_) return kStatusDeviceFailure;
    memoryReadPending_ = false;
    // The address was already wrapped when it was latched; the bytes land at offset 3 of the
    // zeroed reply.
    flash_.ReadFromChip(memoryReadAddress_, d.subspan(kMemoryDataOffset, memoryReadCount_));
    return kStatusOk;
}

Status Chip::SetRom(std::span<const uint8_t> d) {
    if (d[2] != kRomReadCount) return kStatusDeviceFailure;
    romReadPending_ = true;
    romReadAddress_ = static_cast<uint16_t>(Le16(d, 0));
    return kStatusOk;
}

Status Chip::GetRom(std::span<uint8_t> d) {
    if (!romReadPending_) return kStatusDeviceFailure;
    romReadPending_ = false;
    // Without a configured ROM at the latched address, the reply is count 8 followed by zero
    // bytes.
    d[2] = kRomReadCount;
    if (!config_.rom || config_.rom->address != romReadAddress_) return kStatusOk;
    const RomConfig& rom = *config_.rom;
    d[2] = rom.replyCount;
    // The code characters fill from offset 3, the version goes to offset 8, and the two extra
    // bytes go to offsets 9 and 10.
    std::copy(rom.code.begin(), rom.code.end(), d.begin() + kRomDataOffset);
    d[kRomDataOffset + 5] = rom.version;
    d[kRomDataOffset + 6] = rom.byte6;
    d[kRomDataOffset + 7] = rom.byte7;
    return kStatusOk;
}

Status Chip::GetMemoryType(std::span<uint8_t> d) {
    d[2] = config_.memoryType;
    return kStatusOk;
}

// --- block windows ---

Status Chip::OpenWindow(std::span<const uint8_t> c) {
    // Command layout: bytes 0-3 hold the start, byte 4 the direction, byte 5 the piece size, bytes
    // 6-9 the end, all little-endian, and bytes 10-11 the tag. The piece size must be 1 to 64, and
    // an end equal to the start opens a window that is already closed.
    const uint32_t start = Le32(c, 0);
    const uint8_t direction = c[4];
    const uint8_t piece = c[5];
    const uint32_t end = Le32(c, 6);
    if (c[10] != kBlockCommandTag0 || c[11] != kBlockCommandTag1) return kStatusDeviceFailure;
    if (direction != kBlockRead && direction != kBlockWrite) return kStatusDeviceFailure;
    if (piece == 0 || piece > kLengthBlock || end < start) return kStatusDeviceFailure;
    pieceSize_ = piece;
    // The window lives in registers 0x335 to 0x33E, so it stays open across requests until
    // TakePiece moves next up to end.
    regs_.Write(kWindowControl, direction);
    regs_.WriteBigEndian32(kWindowNext, start);
    regs_.WriteBigEndian32(kWindowEnd, end);
    return kStatusOk;
}

uint32_t Chip::TakePiece() {
    const uint32_t next = WindowNext();
    // Example: next 0x1000, end 0x1050, piece 64. The first call returns 64 and moves next to
    // 0x1040; the second returns 16 and reaches end, which closes the window.
    const uint32_t length = std::min<uint32_t>(pieceSize_, WindowEnd() - next);
    regs_.WriteBigEndian32(kWindowNext, next + length);
    return length;
}

Status Chip::SetBlock(std::span<const uint8_t> d) {
    // While no window is open, a block SET is read as a window command. Once a window is open, a
    // write window takes each SET as data and a read window refuses SETs.
    if (!WindowOpen()) return OpenWindow(d);
    if (ReadWindow()) return kStatusDeviceFailure;
    const uint32_t address = WindowNext();
    // Only the first TakePiece() bytes of the 64 are programmed; the rest of the control data is
    // ignored.
    ProgramFlash(address, d.first(TakePiece()));
    return kStatusOk;
}

Status Chip::GetBlock(std::span<uint8_t> d) {
    if (!WindowOpen() || !ReadWindow()) return kStatusDeviceFailure;
    const uint32_t address = WindowNext();
    // The piece's bytes are read into the front of the zeroed reply, and any trailing bytes stay
    // 0.
    flash_.ReadFromChip(address % flash_.Size(), d.first(TakePiece()));
    return kStatusOk;
}

}  // namespace sim
