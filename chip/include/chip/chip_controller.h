// The chip layer's object: what has been learnt about one camera's controller
// chip and serial flash, and the operations that act on them: identification,
// the SPI engine, flash commands, the burn and the firmware information. It
// reaches the camera through the transport layer's channel it owns. The last
// error code of those operations is kept here too, with the codes the library
// reports.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "camlib/camlib.h"
#include "chip/register_profile.h"
#include "chip/spi_engine.h"
#include "transport/xu_channel.h"

namespace quillon {

struct ChipProfile {
    int32_t chipIndex;
    RegisterProfile registers;
};

class ChipController {
  public:
    // A controller whose channel sends to `unit` (none: every primitive answers 1).
    explicit ChipController(std::shared_ptr<platform::UnitTransport> unit)
        : channel(std::move(unit)) {}
    ChipController(const ChipController&) = delete;
    ChipController& operator=(const ChipController&) = delete;

    // --- chip identification ---
    int32_t ReadChipId(uint8_t* chipID, int32_t* asicArchType);
    int32_t ProbeChip();
    int32_t MatchRomCode(uint8_t* out8);
    int32_t ReadRomVersion(uint8_t* out8);
    bool ReadStreamState(const uint8_t* code, int32_t* state);
    void InitChipProfile(int32_t asicArchType);
    void LoadRegisterProfile(int32_t asicArchType);
    bool UsesBlockTransfer() const { return blockTransfer; }

    // --- serial-flash identification ---
    int32_t ReadFlashId(uint8_t command, uint8_t dummyCount, uint8_t idLength);
    int32_t IdentifyFlash();
    // The JEDEC ID bytes behind what IdentifyFlash finds, through the same
    // exchanges: the answer that names a known flash, else the first answer of a
    // flash at all (a manufacturer byte other than 0x00 and 0xFF, which an empty
    // bus reads). `length` is 3, or 2 for a command that answers two bytes.
    // 1 when an exchange fails or no flash answers; `id` is then unchanged.
    int32_t ReadJedecId(std::span<uint8_t, 3> id, int32_t* length);
    int32_t GetFlashType(int32_t* type, uint8_t allowFallback);

    // --- serial-flash commands ---
    int32_t PrepareFlashWrite(int32_t sfType);
    int32_t EraseFlash(int32_t sfType);
    int32_t EnableBlockTransfer();
    int32_t ProgramFlash(int32_t address, const uint8_t* bytes, int32_t count);
    int32_t FinishUpgrade();

    // --- burn and firmware information ---
    int32_t BurnFirmware(const uint8_t* image, int32_t length, ProgressCallback callback,
                         void* context, int32_t flashType, uint8_t fullVerify);
    int32_t GetFlashLayout(uint32_t* start, uint32_t* end, uint32_t* crc);
    // The 4-byte firmware identifier at the parameter table + 6. A flash that
    // holds no complete firmware reads FF FF FF FF, as erased bytes do: the
    // sector table's first bytes, which the burn writes last, still erased,
    // and the layout taken from that table or the identifier not (wholly) written.
    int32_t ReadFirmwareId(std::span<uint8_t, 4> id);
    int32_t ReadFirmwareVersion(char* buffer, int32_t size, uint8_t rawForm);

    // The SPI engine on this chip's registers (`profile.registers`).
    SpiEngine Spi() { return SpiEngine(channel, profile.registers); }

    XuChannel channel;
    int32_t lastError = 0;
    uint8_t flashId[3] = {0, 0, 0};
    uint8_t flashCmdSet = 0;
    ChipProfile profile{};
    bool blockTransfer = false;

  private:
    // The type of the flash whose ID bytes are in `flashId`; sets `flashCmdSet`.
    uint8_t LookupFlashType();
};

}  // namespace quillon
