// Finding out which serial flash sits behind the chip, through its SPI engine.
#include <algorithm>
#include <iterator>

#include "chip/chip_controller.h"
#include "chip/chip_tables.h"
#include "chip/serial_flash_tables.h"
#include "chip/spi_engine.h"

namespace quillon {

namespace {

constexpr uint8_t kHostAccessOn = 1;
constexpr uint8_t kHostAccessOff = 0;
constexpr uint8_t kChipSelected = 0;

// JEDEC continuation code: the manufacturer code follows in the next byte.
constexpr uint8_t kContinuationCode = 0x7F;
// `idLength` asking for memory type and capacity after the manufacturer.
constexpr uint8_t kThreeIdBytes = 2;

}  // namespace

// Counts the other way round: 1 when the ID bytes were read. Chip select stays
// low at the end; switching host access off ends the command.
int32_t ChipController::ReadFlashId(uint8_t command, uint8_t dummyCount, uint8_t idLength) {
    if (channel.WriteRegister(profile.registers[REG_SF_MODE], kHostAccessOn) != 0) return 0;
    if (channel.WriteRegister(profile.registers[REG_SF_CS], kChipSelected) != 0) return 0;
    SpiEngine spi = Spi();
    if (spi.Send(command) != 0) return 0;
    for (; dummyCount > 0; --dummyCount) {
        if (spi.Send(0x00) != 0) return 0;
    }
    if (spi.Receive(&flashId[0]) != 0) return 0;
    // Only one bank of continuation codes is skipped.
    if (flashId[0] == kContinuationCode && spi.Receive(&flashId[0]) != 0) return 0;
    if (spi.Receive(&flashId[1]) != 0) return 0;
    if (idLength == kThreeIdBytes) {
        if (spi.Receive(&flashId[2]) != 0) return 0;
    } else {
        // A two-byte answer can only match rows whose capacity is a wildcard.
        flashId[2] = kAnyIdByte;
    }
    if (channel.WriteRegister(profile.registers[REG_SF_MODE], kHostAccessOff) != 0) return 0;
    return 1;
}

uint8_t ChipController::LookupFlashType() {
    const SerialFlashRow& row = FindSerialFlashRow(std::span<const uint8_t, 3>(flashId));
    flashCmdSet = row.commandSet;
    return row.sfType;
}

int32_t ChipController::IdentifyFlash() {
    // Every byte costs several round trips, so the first known answer ends the search.
    uint8_t sfType = kFlashTypeUnknown;
    for (const FlashIdCommand& id : FlashIdCommands) {
        if (!ReadFlashId(id.command, id.dummyCount, id.idLength)) return kFlashTypeUnknown;
        sfType = LookupFlashType();
        if (sfType != kFlashTypeUnknown) break;
    }
    return sfType;
}

int32_t ChipController::GetFlashType(int32_t* type, uint8_t allowFallback) {
    *type = IdentifyFlash();
    if (!allowFallback || *type != kFlashTypeUnknown) return 0;

    // The running firmware keeps its own record of the flash type; where depends on the ROM.
    uint8_t romVersion[8] = {};
    if (ReadRomVersion(romVersion) != 0) {
        lastError = ERR_CHIP_IDENT;
        return 1;
    }
    uint8_t recorded = 0;
    if (channel.ReadRegister(RomRowAt(profile.chipIndex).flashTypeRegister, &recorded) != 0)
        return 1;
    if (recorded > kMaxFlashType) return 1;
    *type = recorded;
    return 0;
}

namespace {

// An empty bus reads all ones; a flash held in reset, all zeros.
bool FlashAnswered(uint8_t manufacturer) {
    return manufacturer != 0x00 && manufacturer != 0xFF;
}

// FlashIdCommand::idLength 2 asks for three ID bytes; anything else for two.
int32_t IdLength(const FlashIdCommand& command) {
    return command.idLength == 2 ? 3 : 2;
}

}  // namespace

int32_t ChipController::ReadJedecId(std::span<uint8_t, 3> id, int32_t* length) {
    uint8_t first[3] = {};
    int32_t firstLength = 0;
    for (const FlashIdCommand& command : FlashIdCommands) {
        if (!ReadFlashId(command.command, command.dummyCount, command.idLength)) return 1;
        if (LookupFlashType() != kFlashTypeUnknown) {
            std::copy(std::begin(flashId), std::end(flashId), id.begin());
            *length = IdLength(command);
            return 0;
        }
        if (firstLength == 0 && FlashAnswered(flashId[0])) {
            std::copy(std::begin(flashId), std::end(flashId), std::begin(first));
            firstLength = IdLength(command);
        }
    }
    if (firstLength == 0) return 1;
    std::copy(std::begin(first), std::end(first), id.begin());
    *length = firstLength;
    return 0;
}

}  // namespace quillon
