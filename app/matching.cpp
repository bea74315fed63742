/*
 * Decides which package entry fits a camera. An exact chip key and firmware identifier match comes
 * first, in package order. Only a camera whose identifier reads all FF gets the single entry for
 * its chip key.
 */
#include "app/matching.h"

#include <algorithm>
#include <cstring>

namespace quillon {
namespace {

bool SameFirmware(const FwPackageEntry& entry, uint8_t chipId, const uint8_t (&firmwareId)[4]) {
    // The identifier compares as one 32-bit value: all four bytes at once.
    return entry.key == chipId &&
           std::memcmp(entry.firmwareId, firmwareId, sizeof entry.firmwareId) == 0;
}

}  // namespace

bool HoldsNoFirmware(const uint8_t (&firmwareId)[4]) {
    return std::all_of(std::begin(firmwareId), std::end(firmwareId),
                       [](uint8_t b) { return b == 0xFF; });
}

std::vector<size_t> EntriesForChip(std::span<const FwPackageEntry> entries, uint8_t chipId) {
    std::vector<size_t> found;
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].key == chipId) found.push_back(k);
    return found;
}

CameraMatch MatchCamera(std::span<const FwPackageEntry> entries, uint8_t chipId,
                        const uint8_t (&firmwareId)[4]) {
    for (size_t k = 0; k < entries.size(); ++k)
        if (SameFirmware(entries[k], chipId, firmwareId))
            return {CameraMatch::Kind::kExact, static_cast<int>(k)};
    // A camera that holds some firmware with an unknown identifier gets kNone, even when its chip
    // key has entries.
    if (!HoldsNoFirmware(firmwareId)) return {};
    const std::vector<size_t> candidates = EntriesForChip(entries, chipId);
    if (candidates.empty()) return {};
    // For example, two entries with chip key 3 and a blank chip-3 camera give kBlankSeveralEntries
    // with index -1.
    if (candidates.size() != 1) return {CameraMatch::Kind::kBlankSeveralEntries, -1};
    return {CameraMatch::Kind::kBlank, static_cast<int>(candidates.front())};
}

}  // namespace quillon
