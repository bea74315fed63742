/*
 * Builds the image that a burn test writes and the firmware it overwrites, both as byte patterns
 * computed from the index.
 */
#include "tests/testing/firmware_images.h"

#include <algorithm>

namespace quillon_test {

std::vector<uint8_t> MakeImage(size_t length) {
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i)
        image[i] = static_cast<uint8_t>((i * 7 + (i >> 8) * 13 + 1) % 255);
    const char marker[] = "tSec";
    // The marker is placed only when all four of its bytes fit, at 0x160..0x163.
    if (length >= 0x164) std::copy(marker, marker + 4, image.begin() + 0x160);
    return image;
}

std::vector<uint8_t> OldFirmware(size_t length) {
    std::vector<uint8_t> old(length);
    // This cycles through 0xF0 to 0xF3, so the value is never 0xFF.
    for (size_t i = 0; i < length; ++i) old[i] = static_cast<uint8_t>(0xF0 | (i & 0x03));
    return old;
}

}  // namespace quillon_test
