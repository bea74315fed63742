// The chip's SPI engine: the byte protocol through its engine registers with
// which every serial-flash command is sent and answered. An engine is made
// for one exchange of bytes, on a channel and an architecture's registers.
#pragma once

#include <cstdint>

#include "chip/register_profile.h"
#include "transport/xu_channel.h"

namespace quillon {

class SpiEngine {
  public:
    SpiEngine(XuChannel& channel, const RegisterProfile& registers)
        : channel_(channel), registers_(registers) {}

    // Each 0, or 1 when a register access fails or the engine does not finish
    // the byte within its polls.
    int32_t Send(uint8_t byte);
    int32_t Receive(uint8_t* byte);

  private:
    int32_t WaitTransferDone();

    XuChannel& channel_;
    const RegisterProfile& registers_;
};

}  // namespace quillon
