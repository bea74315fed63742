// The exact bytes each primitive puts on the wire, and the status and output rules.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>

#include "tests/testing/fake_unit.h"
#include "transport/xu_controls.h"
#include "transport/xu_primitives.h"

namespace quillon {
namespace {

using quillon_test::FakeUnit;
using quillon_test::Hex;

// Declaration order matters here: `unit` is built before `target` takes its raw pointer. The
// shared_ptr keeps the fake alive for as long as the target points at it.
struct Fixture {
    std::shared_ptr<FakeUnit> unit = FakeUnit::Create();
    XuTarget target{unit.get()};
};

struct WireCase {
    const char* name;
    std::function<void(const XuTarget&)> call;
    // Lowercase hex with no separators. Register requests are four bytes: the address
    // little-endian, then the value. A write of 0x5A to 0x8E11 gives 11 8e 5a 00, and a read of
    // 0x101F gives 1f 10 00 ff. The ROM request carries the address, 08, and nine zero bytes.
    const char* firstRequestHex;  // data of the first request
    // Selector the first request must go to: 3 for memory, 1 for registers, 4 for ROM and 6 for
    // blocks.
    uint32_t selector;
};

class WireBytes : public ::testing::TestWithParam<WireCase> {};

// Only the first request is checked. Its `get` being false means every primitive in the table
// opens with a SET.
TEST_P(WireBytes, FirstRequestCarriesTheLayout) {
    Fixture f;
    GetParam().call(f.target);
    ASSERT_FALSE(f.unit->requests.empty());
    const auto& r = f.unit->requests.front();
    EXPECT_EQ(r.selector, GetParam().selector);
    EXPECT_FALSE(r.get);
    EXPECT_EQ(Hex(r.data), GetParam().firstRequestHex);
}

// Shared by every read case; its contents are never checked.
uint8_t out8[8];
const uint8_t data8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// 0xC0, 0xC1, ... 0xFF: a whole block, sent without the intermediate copy.
const auto data64 = [] {
    std::array<uint8_t, 64> b{};
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xC0 + i);
    return b;
}();

// Memory requests are 11 bytes: the low 16 address bits little-endian, a control byte, then eight
// data bytes. For 0x1ABCD the control byte is 0x18: bank 1 in bits 4–5, count 8 in the low bits.
// Reads add 0x80, as in 0x88. 0x2FFFF gives 0xa8, while 0x30000 and 0x7FF00 both give 0xb8, so the
// bank stops at 3. Count 0 gives 0x80, and count 9 goes out as 8 with only eight data bytes. Block
// writes are padded with zeros to 64 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, WireBytes,
    ::testing::Values(
        WireCase{"read8at0x160", [](const XuTarget& t) { xu::ReadMemory(t, 0x160, out8, 8); },
                 "600188"
                 "0000000000000000",
                 3},
        WireCase{"read1at0x5834", [](const XuTarget& t) { xu::ReadMemory(t, 0x5834, out8, 1); },
                 "345881"
                 "0000000000000000",
                 3},
        WireCase{"write2at0x6700", [](const XuTarget& t) { xu::WriteMemory(t, 0x6700, data8, 2); },
                 "006702"
                 "0102000000000000",
                 3},
        WireCase{"write8inBank1", [](const XuTarget& t) { xu::WriteMemory(t, 0x1ABCD, data8, 8); },
                 "cdab18"
                 "0102030405060708",
                 3},
        WireCase{"bank2At0x2FFFF", [](const XuTarget& t) { xu::ReadMemory(t, 0x2FFFF, out8, 8); },
                 "ffffa8"
                 "0000000000000000",
                 3},
        WireCase{"bank3At0x30000", [](const XuTarget& t) { xu::ReadMemory(t, 0x30000, out8, 8); },
                 "0000b8"
                 "0000000000000000",
                 3},
        WireCase{"bank3Above", [](const XuTarget& t) { xu::ReadMemory(t, 0x7FF00, out8, 8); },
                 "00ffb8"
                 "0000000000000000",
                 3},
        WireCase{"count0", [](const XuTarget& t) { xu::ReadMemory(t, 0x10, out8, 0); },
                 "100080"
                 "0000000000000000",
                 3},
        WireCase{"count9SentAs8", [](const XuTarget& t) { xu::WriteMemory(t, 0x10, data8, 9); },
                 "100008"
                 "0102030405060708",
                 3},
        WireCase{"registerRead", [](const XuTarget& t) { xu::ReadRegister(t, 0x101F, out8); },
                 "1f1000ff", 1},
        WireCase{"registerWrite", [](const XuTarget& t) { xu::WriteRegister(t, 0x8E11, 0x5A); },
                 "118e5a00", 1},
        WireCase{"romRequest", [](const XuTarget& t) { xu::ReadRom(t, 0xAFF8, out8); },
                 "f8af08000000000000000000", 4},
        WireCase{"blockWrite", [](const XuTarget& t) { xu::WriteBlock(t, data8, 3); },
                 "010203"
                 "000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                 "00000000000000000000000000000000000000000",
                 6},
        WireCase{"wholeBlockWrite", [](const XuTarget& t) { xu::WriteBlock(t, data64.data(), 64); },
                 "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e"
                 "8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
                 6}),
    [](const auto& info) { return std::string(info.param.name); });

// A handler that answers every GET with `reply` and fails chosen requests.
FakeUnit::Handler Answer(std::vector<uint8_t> reply, int failRequest = -1,
                         platform::Status failWith = 0) {
    // The counter lives in a shared_ptr so every copy of the handler advances the same count.
    // Index 0 is the first request.
    auto n = std::make_shared<int>(0);
    return [=](const quillon_test::RecordedRequest& r, uint8_t* data, uint32_t length) {
        const int index = (*n)++;
        // Only the request at `failRequest` fails, so -1 never fails. The failing request gets no
        // reply bytes.
        if (index == failRequest) return failWith;
        // Only a GET with a buffer receives the reply. A reply shorter than `length` fills only
        // its own size, and SETs are just recorded.
        if (r.get && data) std::memcpy(data, reply.data(), std::min<size_t>(length, reply.size()));
        return platform::Status{0};
    };
}

// The reply's first three bytes are skipped and the next eight land in `out`, even though only 3
// were asked for.
TEST(XuRead, MemoryCopiesEightReplyBytesWhateverTheCount) {
    Fixture f;
    f.unit->handler = Answer({0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    uint8_t out[8];
    std::memset(out, 0xEE, 8);
    EXPECT_EQ(xu::ReadMemory(f.target, 0x100, out, 3), 0);
    const uint8_t expect[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(out, expect, 8));
    ASSERT_EQ(f.unit->requests.size(), 2u);
    EXPECT_TRUE(f.unit->requests[1].get);
    // The GET carries the same 11-byte size as the SET, all zeros.
    EXPECT_EQ(Hex(f.unit->requests[1].data), "0000000000000000000000");  // GET with zeros
}

struct RomCase {
    uint8_t count;
    int bytesCopied;
};

class RomReply : public ::testing::TestWithParam<RomCase> {};

TEST_P(RomReply, CopiesAtMostEightReportedBytes) {
    Fixture f;
    // The third reply byte is the count the unit reports. The ROM bytes start at index 3, and the
    // final 9 lies past the eighth and is never copied.
    f.unit->handler = Answer({0, 0, GetParam().count, 'Q', 'M', 'C', 'T', '0', 1, 0x46, 0, 9});
    uint8_t out[8];
    std::memset(out, 0xEE, 8);
    EXPECT_EQ(xu::ReadRom(f.target, 0xAFF8, out), 0);
    const uint8_t full[8] = {'Q', 'M', 'C', 'T', '0', 1, 0x46, 0};
    // For example, RomCase{5,5} copies 'Q','M','C','T','0' and leaves bytes 5–7 at 0xEE.
    // RomCase{12,8} shows a reported count above 8 is clamped to 8.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], i < GetParam().bytesCopied ? full[i] : 0xEE) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Counts, RomReply,
                         ::testing::Values(RomCase{0, 0}, RomCase{5, 5}, RomCase{8, 8},
                                           RomCase{12, 8}));

// Status rules: which status comes back, whether a second request follows, and
// whether the caller's output was written.
struct StatusCase {
    const char* name;
    int failRequest;  // index of the request that fails, -1 none
    platform::Status failWith;
    std::function<int32_t(const XuTarget&, uint8_t* out)> call;
    int32_t expectStatus;
    size_t expectRequests;
    // Checked on `out[0]` alone: 0x42 comes from the reply, and 0xEE means untouched.
    bool outputWritten;
};

class StatusRules : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusRules, StatusAndOutput) {
    const StatusCase& c = GetParam();
    Fixture f;
    // A 64-byte reply is enough for the largest read, a whole block.
    f.unit->handler = Answer(std::vector<uint8_t>(64, 0x42), c.failRequest, c.failWith);
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(c.call(f.target, out), c.expectStatus);
    EXPECT_EQ(f.unit->requests.size(), c.expectRequests);
    EXPECT_EQ(out[0], c.outputWritten ? 0x42 : 0xEE);
}

// Any nonzero status would do here. The table only checks that it comes back unchanged, or is
// replaced by 0.
constexpr platform::Status kFail = static_cast<platform::Status>(0x8007001F);

// The table shows which statuses pass through. Register reads, memory SETs, GetMemoryType and
// block writes return the failing status. A failed memory GET, a failed ROM request or a failed
// block read returns 0 with the output left unwritten. A block count of 0 or 65, or a null output,
// returns 1 and sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusRules,
    ::testing::Values(
        StatusCase{"regReadOk", -1, 0,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadRegister(t, 1, o); }, 0, 2,
                   true},
        StatusCase{"regReadSetFails", 0, kFail,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadRegister(t, 1, o); }, kFail,
                   1, false},
        StatusCase{"regReadGetFails", 1, 7,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadRegister(t, 1, o); }, 7, 2,
                   false},
        StatusCase{"memReadSetFails", 0, kFail,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadMemory(t, 0, o, 8); }, kFail,
                   1, false},
        StatusCase{"memReadGetFailsStillZero", 1, kFail,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadMemory(t, 0, o, 8); }, 0, 2,
                   false},
        StatusCase{"romSetFailsStillZero", 0, kFail,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadRom(t, 0, o); }, 0, 1, false},
        StatusCase{"romGetFailsStillZero", 1, kFail,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadRom(t, 0, o); }, 0, 2, false},
        StatusCase{"memTypeGetFails", 0, 31,
                   [](const XuTarget& t, uint8_t* o) { return xu::GetMemoryType(t, o); }, 31, 1,
                   false},
        StatusCase{"blockReadGetFailsStillZero", 0, kFail,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadBlock(t, o, 64); }, 0, 1,
                   false},
        StatusCase{"blockWriteFails", 0, kFail,
                   [](const XuTarget& t, uint8_t* o) { return xu::WriteBlock(t, o, 64); }, kFail, 1,
                   false},
        StatusCase{"blockCount0", -1, 0,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadBlock(t, o, 0); }, 1, 0,
                   false},
        StatusCase{"blockCount65", -1, 0,
                   [](const XuTarget& t, uint8_t* o) { return xu::ReadBlock(t, o, 65); }, 1, 0,
                   false},
        StatusCase{"blockWriteCount0", -1, 0,
                   [](const XuTarget& t, uint8_t* o) { return xu::WriteBlock(t, o, 0); }, 1, 0,
                   false},
        StatusCase{"blockWriteCount65", -1, 0,
                   [](const XuTarget& t, uint8_t* o) { return xu::WriteBlock(t, o, 65); }, 1, 0,
                   false},
        StatusCase{"blockNullOut", -1, 0,
                   [](const XuTarget& t, uint8_t*) { return xu::ReadBlock(t, nullptr, 8); }, 1, 0,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// "No handle, or a handle that no longer reaches the unit": a device without a
// unit answers 1 and sends nothing; one whose unit is gone gets the unit's
// failure status on every call.
TEST(XuStatus, NoUnitGivesOneWithoutRequests) {
    // A default target has no unit. Each primitive returns 1, sends nothing, and leaves `out` at
    // 0xEE.
    const XuTarget none{};
    uint8_t out = 0xEE;
    uint8_t buf[64] = {};
    EXPECT_EQ(xu::ReadRegister(none, 1, &out), 1);
    EXPECT_EQ(xu::WriteRegister(none, 1, 2), 1);
    EXPECT_EQ(xu::ReadRom(none, 1, &out), 1);
    EXPECT_EQ(xu::ReadMemory(none, 0, buf, 8), 1);
    EXPECT_EQ(xu::WriteMemory(none, 0, buf, 8), 1);
    EXPECT_EQ(xu::ReadBlock(none, buf, 8), 1);
    EXPECT_EQ(xu::WriteBlock(none, buf, 8), 1);
    EXPECT_EQ(xu::GetMemoryType(none, &out), 1);
    EXPECT_EQ(out, 0xEE);
}

// ReadRom and ReadBlock are left out here; the status table shows they report 0 when a request
// fails.
TEST(XuStatus, AUnitThatNoLongerReachesTheCameraFailsEveryCallWithItsStatus) {
    Fixture f;
    f.unit->handler = [](const quillon_test::RecordedRequest&, uint8_t*, uint32_t) {
        return platform::kStatusDeviceFailure;
    };
    uint8_t out = 0xEE;
    uint8_t buf[64] = {};
    EXPECT_EQ(xu::ReadRegister(f.target, 1, &out), platform::kStatusDeviceFailure);
    EXPECT_EQ(xu::WriteRegister(f.target, 1, 2), platform::kStatusDeviceFailure);
    EXPECT_EQ(xu::ReadMemory(f.target, 0, buf, 8), platform::kStatusDeviceFailure);
    EXPECT_EQ(xu::WriteMemory(f.target, 0, buf, 8), platform::kStatusDeviceFailure);
    EXPECT_EQ(xu::WriteBlock(f.target, buf, 8), platform::kStatusDeviceFailure);
    EXPECT_EQ(xu::GetMemoryType(f.target, &out), platform::kStatusDeviceFailure);
    EXPECT_EQ(out, 0xEE);
    // Six calls making six requests means a read whose SET fails never sends its GET.
    EXPECT_EQ(f.unit->requests.size(), 6u);  // one each: nothing follows a failed request
}

}  // namespace
}  // namespace quillon
