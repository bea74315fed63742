// Which package entry fits a camera: the rule the dialog and quillon-batch
// share, so that both take the same image for the same camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/fw_package.h"

namespace quillon {

struct CameraMatch {
    enum class Kind {
        kExact,                // an entry has the camera's chip key and firmware identifier
        kBlank,                // no firmware in the flash; the one entry for its chip key
        kBlankSeveralEntries,  // no firmware in the flash; several entries for its chip key
        kNone,                 // no entry fits
    };
    Kind kind = Kind::kNone;
    // The entry for kExact (the first that fits, in package order) and kBlank; -1 otherwise.
    int entryIndex = -1;
};

// The library reads FF FF FF FF, as erased flash, for a camera whose flash
// holds no firmware: erased, or left so by a burn that stopped before its end.
[[nodiscard]] bool HoldsNoFirmware(const uint8_t (&firmwareId)[4]);

// The entries for cameras with chip key `chipId`, in package order.
[[nodiscard]] std::vector<size_t> EntriesForChip(std::span<const FwPackageEntry> entries,
                                                 uint8_t chipId);

// How the package fits one camera with chip key `chipId` holding firmware
// `firmwareId`. A blank camera has only its chip key to go by: with several
// images for that key any choice could brick it anew, so none is taken.
[[nodiscard]] CameraMatch MatchCamera(std::span<const FwPackageEntry> entries, uint8_t chipId,
                                      const uint8_t (&firmwareId)[4]);

}  // namespace quillon
