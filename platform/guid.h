// A 16-byte identifier in the layout the system's descriptors name them with:
// the property set of an extension unit, the interface ids of the preview holder.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace platform {

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    // Compared as two 64-bit words: every one of the 16 bytes counts, cheaply.
    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        using Words = std::array<uint64_t, 2>;
        const auto x = std::bit_cast<Words>(a);
        const auto y = std::bit_cast<Words>(b);
        return x[0] == y[0] && x[1] == y[1];
    }
};
static_assert(sizeof(GUID) == 16, "a GUID has no padding");

}  // namespace platform
