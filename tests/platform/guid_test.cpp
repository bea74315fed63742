// GUID equality decides which unit serves the vendor's property set and which
// interface the preview graph hands out: every one of the 16 bytes must count.
#include "platform/guid.h"

#include <gtest/gtest.h>

#include <cstring>

#include "preview/com.h"
#include "preview/graph.h"

namespace {

using platform::GUID;

constexpr GUID kBase{0x28F03370, 0x6311, 0x4A2E, {0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16}};

static_assert(kBase == kBase);

TEST(Guid, EveryByteTakesPartInTheComparison) {
    for (size_t byte = 0; byte < sizeof(GUID); ++byte) {
        for (const uint8_t flip : {0x01, 0x80}) {
            GUID other = kBase;
            auto* raw = reinterpret_cast<uint8_t*>(&other);
            raw[byte] ^= flip;
            EXPECT_FALSE(kBase == other) << "byte " << byte << " flipped by " << int(flip);
            EXPECT_FALSE(other == kBase) << "byte " << byte << " flipped by " << int(flip);
        }
    }
}

TEST(Guid, PreviewInterfaceIdsAreDistinct) {
    const GUID ids[] = {platform::IID_IUnknown, platform::IID_IBaseFilter,
                        platform::IID_ISampleGrabberCB, platform::IID_IMediaControl};
    for (size_t i = 0; i < std::size(ids); ++i)
        for (size_t j = 0; j < std::size(ids); ++j)
            EXPECT_EQ(ids[i] == ids[j], i == j) << i << " " << j;
}

}  // namespace
