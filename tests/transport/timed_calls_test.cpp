// Direct and worker paths of the timed calls: results, values, and a camera
// that stops answering.
#include "transport/timed_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include "platform/thread.h"
#include "tests/testing/fake_unit.h"
#include "transport/xu_channel.h"

namespace quillon {
namespace {

using quillon_test::FakeUnit;
using quillon_test::Hex;

class TimedCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        unit = FakeUnit::Create();
        channel = std::make_unique<XuChannel>(unit);
    }
    void TearDown() override {
        WaitForTimedWorkers();
        platform::SetThreadCreationFailsForTesting(false);
        channel.reset();
    }
    void UseWorker(uint32_t timeoutMs = 1000) {
        channel->timedCalls.useWorkerThread = true;
        channel->timedCalls.timeoutMs = timeoutMs;
    }
    std::shared_ptr<FakeUnit> unit;
    std::unique_ptr<XuChannel> channel;
};

constexpr platform::Status kKsFailure = static_cast<platform::Status>(0x8007001F);

TEST_F(TimedCalls, FailureStatusPassesThroughDirectlyAndBecomesOneOnAWorker) {
    unit->handler = [](auto&, uint8_t*, uint32_t) { return kKsFailure; };
    uint8_t b[8] = {};
    EXPECT_EQ(channel->ReadRegister(0x10, b), kKsFailure);
    EXPECT_EQ(channel->WriteMemory(0, b, 8), kKsFailure);
    EXPECT_EQ(channel->WriteBlock(0, b, 8), kKsFailure);
    UseWorker();
    EXPECT_EQ(channel->ReadRegister(0x10, b), 1);
    EXPECT_EQ(channel->WriteMemory(0, b, 8), 1);
    EXPECT_EQ(channel->WriteBlock(0, b, 8), 1);
    EXPECT_EQ(channel->GetMemoryType(b), 1);
}

TEST_F(TimedCalls, WorkerPathDeliversValuesBothWays) {
    unit->handler = [](const quillon_test::RecordedRequest& r, uint8_t* d, uint32_t len) {
        if (r.get) std::memset(d, 0x42, len);
        return platform::Status{0};
    };
    UseWorker();
    EXPECT_EQ(channel->WriteRegister(0x1234, 0x5A), 0);
    ASSERT_EQ(unit->requests.size(), 1u);
    EXPECT_EQ(Hex(unit->requests[0].data), "34125a00");

    uint8_t v = 0;
    EXPECT_EQ(channel->ReadRegister(0x1234, &v), 0);
    EXPECT_EQ(v, 0x42);
    uint8_t mem[8] = {};
    EXPECT_EQ(channel->ReadMemory(0x160, mem, 3), 0);
    EXPECT_EQ(mem[7], 0x42);
    uint8_t rom[8] = {};
    EXPECT_EQ(channel->ReadRom(0x10, rom), 0);
    EXPECT_EQ(rom[0], 0x42);  // the reply's count byte (0x42) is cut to 8
    uint8_t type = 0;
    EXPECT_EQ(channel->GetMemoryType(&type), 0);
    EXPECT_EQ(type, 0x42);
    uint8_t blk[64] = {};
    EXPECT_EQ(channel->ReadBlock(0x7777, blk, 64), 0);
    EXPECT_EQ(blk[63], 0x42);
}

TEST_F(TimedCalls, BlockCallsSendNoAddress) {
    const uint8_t data[3] = {9, 8, 7};
    for (bool worker : {false, true}) {
        if (worker) UseWorker();
        unit->requests.clear();
        EXPECT_EQ(channel->WriteBlock(0x12345, data, 3), 0);
        uint8_t out[4];
        EXPECT_EQ(channel->ReadBlock(0x12345, out, 4), 0);
        ASSERT_EQ(unit->requests.size(), 2u);
        EXPECT_EQ(Hex(unit->requests[0].data), "090807" + std::string(122, '0'));
        EXPECT_EQ(Hex(unit->requests[1].data), std::string(128, '0'));
    }
}

// Each device carries its own settings: another device keeps calling directly.
TEST_F(TimedCalls, SettingsBelongToTheDevice) {
    UseWorker();
    auto otherUnit = FakeUnit::Create();
    XuChannel other(otherUnit);
    platform::SetThreadCreationFailsForTesting(true);
    uint8_t v = 0;
    EXPECT_EQ(channel->ReadRegister(1, &v), 1);  // needs a worker, and none can start
    EXPECT_EQ(other.ReadRegister(1, &v), 0);
    EXPECT_TRUE(unit->requests.empty());
    EXPECT_EQ(otherUnit->requests.size(), 2u);
}

TEST_F(TimedCalls, NoThreadMeansNoRequest) {
    UseWorker();
    platform::SetThreadCreationFailsForTesting(true);
    uint8_t v = 0x33;
    EXPECT_EQ(channel->ReadRegister(1, &v), 1);
    EXPECT_EQ(v, 0x33);
    EXPECT_TRUE(unit->requests.empty());
}

// A camera that stops answering: the call gives up after the limit; the worker,
// finishing later, writes only into its own copy of the buffer.
TEST_F(TimedCalls, HangingCameraTimesOutAndTheLateReplyTouchesNothing) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    unit->handler = [released](const quillon_test::RecordedRequest& r, uint8_t* d, uint32_t len) {
        released.wait();
        if (r.get) std::memset(d, 0x42, len);
        return platform::Status{0};
    };
    UseWorker(50);
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(channel->ReadMemory(0x160, buffer, 8), 1);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_EQ(LiveTimedWorkers(), 1u);

    // The caller moves on and reuses its buffer; then the camera answers.
    std::memset(buffer, 0x11, sizeof buffer);
    channel.reset();  // even the device may go: the worker holds its own reference
    unit.reset();
    release.set_value();
    WaitForTimedWorkers();
    EXPECT_EQ(LiveTimedWorkers(), 0u);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0x11);
}

}  // namespace
}  // namespace quillon
