// The transport layer's object: one camera's extension unit and how its calls
// are timed. Everything above reaches the camera through a channel: the raw
// primitives (one request, or a request and its reply), the timed calls over
// them, and register and memory access built on the timed calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/unit_transport.h"

namespace quillon {

// Where extension-unit requests go: the unit the channel opened. Worker threads
// of the timed calls hold their own reference to it, so a channel destroyed
// while an abandoned worker still runs leaves that worker's target valid.
struct XuTarget {
    platform::UnitTransport* unit = nullptr;
};

// How a channel's timed calls run: on the caller's thread, or each on a worker
// of its own that the caller waits for at most `timeoutMs`. Each channel
// carries its own; the calls read them as they start.
struct TimedCallSettings {
    std::atomic<bool> useWorkerThread{false};
    std::atomic<uint32_t> timeoutMs{1000};
};

// Extension-unit primitives on a target: 0, 1, or the request's failure status.
namespace xu {
int32_t ReadRegister(const XuTarget& t, uint16_t reg, uint8_t* out);
int32_t WriteRegister(const XuTarget& t, uint16_t reg, uint8_t value);
int32_t ReadMemory(const XuTarget& t, int32_t address, uint8_t* out8, uint8_t count);
int32_t WriteMemory(const XuTarget& t, int32_t address, const uint8_t* data, uint8_t count);
int32_t ReadRom(const XuTarget& t, uint16_t address, uint8_t* out8);
int32_t GetMemoryType(const XuTarget& t, uint8_t* out);
int32_t ReadBlock(const XuTarget& t, uint8_t* out, uint8_t count);
int32_t WriteBlock(const XuTarget& t, const uint8_t* data, uint8_t count);
}  // namespace xu

class XuChannel {
  public:
    // A channel whose requests go to `unit` (none: every primitive answers 1).
    explicit XuChannel(std::shared_ptr<platform::UnitTransport> unit);
    XuChannel(const XuChannel&) = delete;
    XuChannel& operator=(const XuChannel&) = delete;

    // --- timed calls: direct, or on a worker with a time limit ---
    int32_t GetMemoryType(uint8_t* out);
    int32_t ReadMemory(int32_t address, uint8_t* out8, uint8_t count);
    int32_t WriteMemory(int32_t address, const uint8_t* data, uint8_t count);
    int32_t ReadBlock(int32_t address, uint8_t* out, uint8_t count);
    int32_t WriteBlock(int32_t address, const uint8_t* data, uint8_t count);
    int32_t ReadRegister(uint16_t reg, uint8_t* out);
    int32_t WriteRegister(uint16_t reg, uint8_t value);
    int32_t ReadRom(uint16_t address, uint8_t* out8);

    // --- register and memory access, on the timed calls ---
    bool ReadRegisterWithRetry(uint16_t reg, uint8_t* out);
    int32_t TestRegisterBit(uint16_t reg, uint8_t bit, uint8_t* out);
    bool ReadRegister32(uint16_t reg, uint32_t* out);
    bool WriteRegister32(uint16_t reg, uint32_t value);
    int32_t ReadMemoryRange(int32_t address, std::span<uint8_t> out);
    int32_t BeginBlockRead(uint32_t start, uint32_t length, uint8_t pieceSize);
    int32_t BeginBlockWrite(uint32_t start, uint32_t length, uint8_t pieceSize);

    std::shared_ptr<platform::UnitTransport> unit;
    TimedCallSettings timedCalls;

  private:
    XuTarget Target() const { return XuTarget{unit.get()}; }
};

}  // namespace quillon
