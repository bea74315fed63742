// A burn cut off (the camera unplugged) at each point that leaves the flash
// in a different state, on a camera of every flash layout the chips use: what
// the firmware identifier then reads (the old one, FF FF FF FF for "no
// firmware", or the new one, never anything else), and that a second burn
// repairs the camera. Also the refusal of an image longer than the flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "camlib/camera_device.h"
#include "camlib/camera_manager.h"
#include "tests/testing/camera_presets.h"
#include "tests/testing/firmware_images.h"
#include "tests/testing/scenario_builder.h"
#include "tests/testing/sim_device.h"
#include "tests/testing/trace_exchange.h"

namespace quillon {
namespace {

using namespace quillon_test;
using Bytes = std::vector<uint8_t>;
using Id = std::array<uint8_t, 4>;

constexpr int32_t kFlashType = 1;
constexpr uint32_t kSectorTable = 0x160;
constexpr Id kNewId{0x51, 0x44, 0x4D, 0x31};
constexpr Id kOldId{0x51, 0x44, 0x4D, 0x30};
constexpr Id kErased{0xFF, 0xFF, 0xFF, 0xFF};

enum class Table { kNone, kShort, kLong };

// One flash layout: the chip that reads it and where its identifier lies.
struct Family {
    const char* name;
    void (*camera)(CameraBuilder&);
    Table table;
    uint32_t idAt;
    size_t imageLength;
    size_t chipFlash;     // the flash size of the chip's class
    uint16_t romAddress;  // where its ROM code lies
};

void ArchOneChip(CameraBuilder& c, uint8_t chipID) {
    c.Register(0x101F, 0x00).Register(0x80F0, chipID).Arch(1).CommandRegisters();
    c.FlashId(0x9F, {0xC2, 0x20, 0x12}).FlashSize(0x40000).EraseMs(5);
}
void ArchZeroChip(CameraBuilder& c, uint8_t chipID, bool commandRegisters = true) {
    c.Register(0x101F, chipID).Arch(0).CommandRegisters(commandRegisters);
    c.FlashId(0x9F, {0xC2, 0x20, 0x12}).FlashSize(0x40000).EraseMs(5);
}

// Long sector table, 64-byte transfers.
void LongTableCamera(CameraBuilder& c) {
    ArchOneChip(c, 0x88);
    c.Rom(0xAFF8, "QMCT0", 1, 0x46);
}
// Short sector table, 64-byte transfers.
void ShortTableCamera(CameraBuilder& c) {
    ArchOneChip(c, 0x85);
    c.Rom(0xBFF8, "QMCS0", 1);
}
// Fixed layout at 0xC000, 8-byte transfers.
void FixedC000Camera(CameraBuilder& c) {
    ArchOneChip(c, 0x86);
    c.Rom(0xC7F8, "QMBN0", 1);
}
// Fixed layout at 0x5800: chip 0x16, which also withholds its boot bytes.
void Fixed5800Camera(CameraBuilder& c) {
    ArchZeroChip(c, 0x16);
    c.Rom(0xDFF8, "QMBG0", 1);
}
// No rule of its own: the layout at 0x8000.
void DefaultLayoutCamera(CameraBuilder& c) {
    ArchZeroChip(c, 0x83, false);
    c.Rom(0x9FF8, "QMBH0", 1);
}

// LongTableMemory is the long sector table on 8-byte transfers: the table's
// fields arrive in pieces.
const Family kFamilies[] = {
    {"LongTable", LongTableCamera, Table::kLong, 0x13006, 0x20000, 0x20000, 0xAFF8},
    {"LongTableMemory", MemoryCamera, Table::kLong, 0x13006, 0x20000, 0x40000, 0xAFF8},
    {"ShortTable", ShortTableCamera, Table::kShort, 0x5006, 0x20000, 0x40000, 0xBFF8},
    {"FixedC000", FixedC000Camera, Table::kNone, 0xC006, 0x20000, 0x20000, 0xC7F8},
    {"Fixed5800", Fixed5800Camera, Table::kNone, 0x5806, 0x10000, 0x10000, 0xDFF8},
    {"Default8000", DefaultLayoutCamera, Table::kNone, 0x8006, 0x20000, 0x20000, 0x9FF8},
};

void PrintTo(const Family& f, std::ostream* os) {
    *os << f.name;
}

// A firmware of the family: no byte 0xFF (an erased byte always shows),
// "tSec" at 0x160, the sector table the chip reads, `id` where it looks.
Bytes Firmware(const Family& f, const Id& id, uint8_t seed) {
    Bytes image(f.imageLength);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 7 + (i >> 8) * 13 + seed) % 255);
    std::memcpy(&image[kSectorTable], "tSec", 4);
    if (f.table == Table::kShort) {
        image[kSectorTable + 8] = 0x50;  // parameter table at 0x5000, in 256-byte units
        image[kSectorTable + 9] = 0x06;
        image[kSectorTable + 14] = 0x5B;
    } else if (f.table == Table::kLong) {
        const uint8_t start[4] = {0x00, 0x01, 0x30, 0x00}, length[4] = {0x00, 0x00, 0x06, 0x00};
        std::memcpy(&image[kSectorTable + 15], start, 4);
        std::memcpy(&image[kSectorTable + 19], length, 4);
    }
    std::copy(id.begin(), id.end(), image.begin() + f.idAt);
    return image;
}

// --- where the burn writes what, from the trace of a whole burn ---

using Exchange = TraceExchange;

Exchange Parse(const std::string& line) {
    return ParseTraceExchange(line);
}

// Exchange numbers (counted from 1, as the camera counts them) at which the
// burn wrote each part: 8-byte memory writes carry their address; 64-byte
// pieces follow the block command that opened the write window, in order.
struct Piece {
    uint32_t exchange;
    uint32_t address;
    uint32_t length;
};

struct BurnMap {
    uint32_t streamState = 0;     // the streaming-state read, before the erase
    std::vector<Piece> pieces;    // the main pass
    uint32_t signatureWrite = 0;  // the late write at 0x160
    uint32_t last = 0;

    uint32_t Writing(uint32_t address) const {
        for (const Piece& p : pieces)
            if (address >= p.address && address < p.address + p.length &&
                p.exchange < signatureWrite)
                return p.exchange;
        return 0;
    }
};

BurnMap MapBurn(const std::vector<std::string>& trace, uint32_t opened, uint16_t romAddress) {
    BurnMap map;
    uint32_t number = 0;
    int blockSets = 0;
    for (const Exchange& e : TraceExchanges(trace)) {
        ++number;
        // The ROM code found, its request and reply are followed by the
        // streaming-state read.
        if (number > opened && map.streamState == 0 && e.set && e.selector == kRomSelector &&
            (e.data.at(0) | e.data.at(1) << 8) == romAddress)
            map.streamState = number + 2;
        const auto m = AsMemoryRequest(e);
        if (e.set && e.selector == kBlockSelector) {
            if (blockSets++ > 0) map.pieces.push_back({number, (blockSets - 2) * 64u, 64});
        } else if (m && !m->read) {
            // The main pass writes 0x160 too, with the first four bytes erased.
            const bool signature = m->address == kSectorTable && e.data.at(3) != 0xFF;
            if (signature && map.signatureWrite == 0)
                map.signatureWrite = number;
            else if (map.signatureWrite == 0)
                map.pieces.push_back({number, m->address, m->count});
        }
    }
    map.last = number;
    return map;
}

// --- the points where the burn is cut off ---

enum class Point {
    kBeforeErase,
    kFirstPiece,
    kSectorTableHalf,  // the table's first fields written, the rest not
    kBeforeId,
    kAtId,
    kIdHalfWritten,  // on 8-byte pieces the identifier's last bytes are in the next piece
    kAfterId,
    kSignature,
    kReadBack
};

const char* Name(Point p) {
    switch (p) {
        case Point::kBeforeErase:
            return "BeforeErase";
        case Point::kFirstPiece:
            return "FirstPiece";
        case Point::kSectorTableHalf:
            return "SectorTableHalf";
        case Point::kBeforeId:
            return "BeforeId";
        case Point::kAtId:
            return "AtId";
        case Point::kIdHalfWritten:
            return "IdHalfWritten";
        case Point::kAfterId:
            return "AfterId";
        case Point::kSignature:
            return "Signature";
        case Point::kReadBack:
            return "ReadBack";
    }
    return "?";
}

uint32_t ExchangeOf(Point p, const BurnMap& m, const Family& f) {
    const uint32_t atId = m.Writing(f.idAt);
    switch (p) {
        case Point::kBeforeErase:
            return m.streamState;
        case Point::kFirstPiece:
            return m.Writing(0);
        case Point::kSectorTableHalf:
            return m.Writing(kSectorTable + 16);
        case Point::kBeforeId:
            return m.Writing(f.idAt / 2);
        case Point::kAtId:
            return atId;
        case Point::kIdHalfWritten:
            return m.Writing(f.idAt + 3);
        case Point::kAfterId:
            return m.Writing(f.idAt + 3) + 1;
        case Point::kSignature:
            return m.signatureWrite;
        case Point::kReadBack:
            return (m.signatureWrite + m.last) / 2;
    }
    return 0;
}

// What the identifier reads after a burn cut off at `p`. The sector table's
// first bytes come last, so until then a chip that reads the table sees no
// firmware; a chip with a fixed layout reads its identifier as far as the
// burn got.
Id Expected(Point p, const Family& f) {
    switch (p) {
        case Point::kBeforeErase:
            return kOldId;
        case Point::kFirstPiece:
        case Point::kSectorTableHalf:
        case Point::kBeforeId:
        case Point::kAtId:
        case Point::kIdHalfWritten:
            return kErased;
        case Point::kAfterId:
        case Point::kSignature:
            return f.table == Table::kNone ? kNewId : kErased;
        case Point::kReadBack:
            return kNewId;
    }
    return {};
}

class InterruptedBurnTest : public SimDeviceTest, public ::testing::WithParamInterface<Family> {
  protected:
    void SetUp() override { CameraManager::Instance().ResetForTesting(); }
    void TearDown() override {
        camera_.reset();
        CameraManager::Instance().ResetForTesting();
    }

    // Installs the family's camera holding `flash`, unplugged at exchange
    // `unplugAt` (0: never), and opens it as the enumeration does. Returns the
    // number of exchanges the opening took.
    uint32_t Open(const Bytes& flash, uint32_t unplugAt) {
        ScenarioBuilder b;
        CameraBuilder& c = b.AddCamera();
        GetParam().camera(c);
        c.FlashData(0, flash);
        if (unplugAt != 0) c.UnplugAt(unplugAt);
        device_ = &OpenDevice(b);
        scenario_ = &Sim();
        if (!IdentifyChip(*device_)) throw std::runtime_error("the simulated chip is not known");
        return Exchanges();
    }
    uint32_t Exchanges() const {
        return static_cast<uint32_t>(TraceExchanges(scenario_->Trace()).size());
    }
    int32_t Burn(const Bytes& image) {
        return device_->BurnFirmware(image.data(), static_cast<int32_t>(image.size()), nullptr,
                                     nullptr, kFlashType, 1);
    }
    std::optional<Id> FirmwareId() {
        Id id{};
        if (device_->ReadFirmwareId(id) != 0) return std::nullopt;
        return id;
    }
    Bytes Flash(size_t length) const {
        Bytes all = scenario_->Camera(0).FlashContents();
        all.resize(std::min(all.size(), length));
        return all;
    }

    CameraDevice* device_ = nullptr;         // camera_'s
    InstalledScenario* scenario_ = nullptr;  // camera_'s
};

TEST_P(InterruptedBurnTest, IdentifierReadsOldBlankOrNewAndASecondBurnRepairs) {
    const Family& f = GetParam();
    const Bytes old = Firmware(f, kOldId, 3);
    const Bytes image = Firmware(f, kNewId, 1);

    // A whole burn, to learn where each part goes.
    const uint32_t opened = Open(old, 0);
    ASSERT_EQ(Burn(image), 0);
    const BurnMap map = MapBurn(scenario_->Trace(), opened, f.romAddress);
    ASSERT_EQ(FirmwareId(), kNewId) << "the family's firmware is read where the chip reads it";
    ASSERT_NE(map.signatureWrite, 0u);
    ASSERT_NE(map.Writing(f.idAt), 0u);
    ASSERT_GT(map.Writing(f.idAt / 2), map.Writing(0));

    for (const Point p : {Point::kBeforeErase, Point::kFirstPiece, Point::kSectorTableHalf,
                          Point::kBeforeId, Point::kAtId, Point::kIdHalfWritten, Point::kAfterId,
                          Point::kSignature, Point::kReadBack}) {
        SCOPED_TRACE(Name(p));
        const uint32_t unplugAt = ExchangeOf(p, map, f);
        ASSERT_GT(unplugAt, opened);
        ASSERT_EQ(Open(old, unplugAt), opened) << "the opening is the same every time";
        ASSERT_EQ(Burn(image), 1);
        // Plugged in again: a new camera with the flash the burn left.
        Open(Flash(f.chipFlash), 0);
        EXPECT_EQ(FirmwareId(), Expected(p, f));

        ASSERT_EQ(Burn(image), 0) << "the second burn repairs the camera";
        EXPECT_TRUE(Flash(image.size()) == image);
        EXPECT_EQ(FirmwareId(), kNewId);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, InterruptedBurnTest, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// A flash that holds no firmware at all reads FF FF FF FF on every layout,
// whatever a sector table behind erased first bytes says.
TEST_P(InterruptedBurnTest, ErasedFlashReadsTheErasedIdentifier) {
    Open(Bytes(0x100, 0xFF), 0);
    EXPECT_EQ(FirmwareId(), kErased);
}

TEST_P(InterruptedBurnTest, ImageLongerThanTheChipsFlashIsRefusedBeforeAnyWrite) {
    const Family& f = GetParam();
    const Bytes old = Firmware(f, kOldId, 3);
    Open(old, 0);
    const size_t trafficBefore = scenario_->Trace().size();
    Bytes image = Firmware(f, kNewId, 1);
    image.resize(f.chipFlash + 1, 0x5A);
    device_->chip.lastError = 0;
    EXPECT_EQ(Burn(image), 1);
    EXPECT_EQ(device_->chip.lastError, ERR_IMAGE_TOO_LARGE);
    // Only the chip ID was read: no register written, the flash as it was.
    const auto trace = scenario_->Trace();
    for (size_t i = trafficBefore; i < trace.size(); ++i) {
        const Exchange e = Parse(trace[i]);
        EXPECT_EQ(e.selector, 1) << trace[i];
        if (e.set) {
            EXPECT_EQ(e.data.at(3), 0xFF) << "a register read request: " << trace[i];
        }
    }
    EXPECT_TRUE(Flash(old.size()) == old);
    // An image of exactly the flash's size is burnt.
    image.pop_back();
    EXPECT_EQ(Burn(image), 0);
}

}  // namespace
}  // namespace quillon
