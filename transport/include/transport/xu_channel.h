// The transport layer's object: one camera's extension unit and how its calls
// are timed. Everything above reaches the camera through a channel: the raw
// primitives (one request, or a request and its reply), the timed calls over
// them, and register and memory access built on the timed calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "platform/unit_transport.h"
#include "transport/xu_primitives.h"

namespace quillon {

// How a channel's timed calls run: on the caller's thread, or each on a worker
// of its own that the caller waits for at most `timeoutMs`. Each channel
// carries its own; the calls read them as they start.
struct TimedCallSettings {
    std::atomic<bool> useWorkerThread{false};
    std::atomic<uint32_t> timeoutMs{1000};
};

class XuChannel {
  public:
    // A channel whose requests go to `unit` (none: every primitive answers 1).
    explicit XuChannel(std::shared_ptr<platform::UnitTransport> xu) : unit(std::move(xu)) {}
    XuChannel(const XuChannel&) = delete;
    XuChannel& operator=(const XuChannel&) = delete;

    // --- timed calls: direct, or on a worker with a time limit ---
    // The direct path is the burn's, once per exchange: it is inlined into the
    // caller, so an exchange costs the primitive and nothing around it.
    int32_t GetMemoryType(uint8_t* out) {
        if (Direct()) return xu::GetMemoryType(Target(), out);
        return GetMemoryTypeOnWorker(out);
    }
    int32_t ReadMemory(int32_t address, uint8_t* out8, uint8_t count) {
        if (Direct()) return xu::ReadMemory(Target(), address, out8, count);
        return ReadMemoryOnWorker(address, out8, count);
    }
    int32_t WriteMemory(int32_t address, const uint8_t* data, uint8_t count) {
        if (Direct()) return xu::WriteMemory(Target(), address, data, count);
        return WriteMemoryOnWorker(address, data, count);
    }
    // The block calls take the address only to match the memory calls: a block
    // goes where BeginBlockRead or BeginBlockWrite set the window.
    int32_t ReadBlock(int32_t address, uint8_t* out, uint8_t count) {
        if (Direct()) return xu::ReadBlock(Target(), out, count);
        return ReadBlockOnWorker(address, out, count);
    }
    int32_t WriteBlock(int32_t address, const uint8_t* data, uint8_t count) {
        if (Direct()) return xu::WriteBlock(Target(), data, count);
        return WriteBlockOnWorker(address, data, count);
    }
    int32_t ReadRegister(uint16_t reg, uint8_t* out) {
        if (Direct()) return xu::ReadRegister(Target(), reg, out);
        return ReadRegisterOnWorker(reg, out);
    }
    int32_t WriteRegister(uint16_t reg, uint8_t value) {
        if (Direct()) return xu::WriteRegister(Target(), reg, value);
        return WriteRegisterOnWorker(reg, value);
    }
    int32_t ReadRom(uint16_t address, uint8_t* out8) {
        if (Direct()) return xu::ReadRom(Target(), address, out8);
        return ReadRomOnWorker(address, out8);
    }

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
    bool Direct() const { return !timedCalls.useWorkerThread; }

    // Each timed call on a worker of its own: 0, or 1 when the primitive failed,
    // the worker could not start, or the call ran past `timedCalls.timeoutMs`.
    int32_t GetMemoryTypeOnWorker(uint8_t* out);
    int32_t ReadMemoryOnWorker(int32_t address, uint8_t* out8, uint8_t count);
    int32_t WriteMemoryOnWorker(int32_t address, const uint8_t* data, uint8_t count);
    int32_t ReadBlockOnWorker(int32_t address, uint8_t* out, uint8_t count);
    int32_t WriteBlockOnWorker(int32_t address, const uint8_t* data, uint8_t count);
    int32_t ReadRegisterOnWorker(uint16_t reg, uint8_t* out);
    int32_t WriteRegisterOnWorker(uint16_t reg, uint8_t value);
    int32_t ReadRomOnWorker(uint16_t address, uint8_t* out8);
};

}  // namespace quillon
