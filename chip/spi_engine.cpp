/*
 * Moves single bytes through the chip's serial-flash engine. Send loads the transmit register and
 * starts a send. Receive clears the receive register, starts a receive and reads the byte back.
 * Both wait on the status register's done bit.
 */
#include "chip/spi_engine.h"

#include "platform/clock.h"

namespace quillon {

namespace {

constexpr uint8_t kCtrlSend = 1;
constexpr uint8_t kCtrlReceive = 2;
constexpr uint8_t kTransferDoneBit = 0;
constexpr int kTransferPolls = 50;

}  // namespace

int32_t SpiEngine::WaitTransferDone() {
    // Up to 50 polls with a 1 ms sleep after each miss. The sleep goes through the backend's
    // clock, so under a virtual clock no real time passes.
    for (int poll = 0; poll < kTransferPolls; ++poll) {
        uint8_t done = 0;
        if (channel_.TestRegisterBit(registers_[REG_SF_STATUS], kTransferDoneBit, &done) != 0) {
            return 1;
        }
        if (done) return 0;
        platform::Sleep(1);
    }
    return 1;
}

int32_t SpiEngine::Send(uint8_t byte) {
    if (channel_.WriteRegister(registers_[REG_SF_TX], byte) != 0) return 1;
    if (channel_.WriteRegister(registers_[REG_SF_CTRL], kCtrlSend) != 0) return 1;
    return WaitTransferDone();
}

int32_t SpiEngine::Receive(uint8_t* byte) {
    if (channel_.WriteRegister(registers_[REG_SF_RX], 0) != 0) return 1;
    if (channel_.WriteRegister(registers_[REG_SF_CTRL], kCtrlReceive) != 0) return 1;
    if (WaitTransferDone() != 0) return 1;
    uint8_t value = 0;
    if (channel_.ReadRegister(registers_[REG_SF_RX], &value) != 0) return 1;
    *byte = value;
    return 0;
}

}  // namespace quillon
