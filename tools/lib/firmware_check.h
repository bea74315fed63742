// Whether an image is the firmware it is packed as: a camera finds its
// firmware identifier through the layout the firmware carries (a sector table
// at 0x160) or at a place fixed by its ROM. The tool does not know the ROM of
// the cameras an entry is for, so it looks at every place a camera may read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon::tools {

struct IdentifierPlace {
    uint32_t address;
    std::array<uint8_t, 4> id;
};

// The places in `image` where a camera may read the firmware identifier, with
// what the image holds there: the parameter table named by a long and by a
// short sector table (when the table's first bytes are not erased), and the
// fixed parameter tables at 0x5800, 0x8000 and 0xC000; +6 each. Places the
// image does not reach are left out.
[[nodiscard]] std::vector<IdentifierPlace> IdentifierPlaces(std::span<const uint8_t> image);

// Why `image` is not a firmware with identifier `id`, or nothing when it is:
// it carries no firmware layout, no place holds `id`, or `id` is what an
// erased flash reads.
[[nodiscard]] std::optional<std::string> FirmwareMismatch(std::span<const uint8_t> image,
                                                          const std::array<uint8_t, 4>& id);

}  // namespace quillon::tools
