// Statuses of the camera seam, the same for every backend: 0 is success,
// anything else a failure the library passes on as the request's status.
// Simulated cameras answer with the values a camera on the original system
// gave (the exchange trace records them); the real backend turns the driver's
// errno into a status with StatusFromErrno.
#pragma once

#include <cstdint>

namespace platform {

using Status = int32_t;

inline constexpr Status kStatusOk = 0;

// The device did not complete the transfer (a stalled request, a camera that is
// gone or hangs, an injected fault): the system's "device not functioning" code.
inline constexpr Status kStatusDeviceFailure = 31;

// The same failure for a probe or an open of a camera that is gone or does not answer.
inline constexpr Status kStatusDeviceGone = static_cast<Status>(0x8007001Fu);

// A unit that does not serve the property set asked for.
inline constexpr Status kStatusSetNotFound = static_cast<Status>(0x80070492u);

// A unit or a selector the camera does not have.
inline constexpr Status kStatusNotFound = static_cast<Status>(0x80070490u);

// A direction (GET or SET) the control does not have.
inline constexpr Status kStatusInvalidFunction = static_cast<Status>(0x80070001u);

// A data buffer whose length is not the control's length.
inline constexpr Status kStatusBadLength = static_cast<Status>(0x80070018u);

// An errno as a status: negative, and the errno stays readable in the low 16
// bits (0x80070000 | errno).
[[nodiscard]] constexpr Status StatusFromErrno(int error) {
    return static_cast<Status>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

}  // namespace platform
