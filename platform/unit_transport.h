// The transport half of the camera seam: the vendor extension unit of one
// opened camera. Every exchange is one GET or SET of one selector with a
// buffer of that control's fixed length, and answers with a status.
#pragma once

#include <cstdint>
#include <span>

#include "platform/status.h"

namespace platform {

class UnitTransport {
  public:
    virtual ~UnitTransport() = default;

    // Reads the control `selector` into `data` (its whole length). 0, or the
    // status of the failed exchange; on failure `data` is left as it was.
    [[nodiscard]] virtual Status Get(uint32_t selector, std::span<uint8_t> data) = 0;
    // Sends `data` to the control `selector`. 0, or the status.
    [[nodiscard]] virtual Status Set(uint32_t selector, std::span<const uint8_t> data) = 0;
};

}  // namespace platform
