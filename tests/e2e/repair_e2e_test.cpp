// The built quillon -h cut off in the middle of its burn, by a pulled cable
// or by SIGKILL, and then run again: a camera the burn left without a
// complete firmware is upgraded by the second run, on every flash layout the
// chips use, and one left holding another firmware's identifier is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/testing/trace_exchange.h"

namespace quillon_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSectorTable = 0x160;
constexpr char kUpdated[] = "Updating......\nUpdate successed\n";
constexpr char kFailed[] = "Updating......\nUpgrade unsuccessful\n";
constexpr char kNoMatch[] = "Firmware and device do not match!\n";

// --- cameras: chip 0x88, the demo package's key, with each layout's ROM ---

// The demo image is a firmware of the long sector-table layout (identifier
// at 0x13006). On a chip of another layout it is someone else's firmware:
// such a camera reads the identifier where its layout says, and finds the
// image's filler there once the burn has written it.
struct Family {
    const char* name;
    const char* rom;
    uint16_t romAddress;
    uint8_t byte6;
    bool commandRegisters;
    bool longTable;
    bool sectorTable;  // the chip takes its layout from the sector table
    uint32_t idAt;     // where this chip reads the identifier in the demo image
};

const Family kFamilies[] = {
    {"LongTable", "QMCT0", 0xAFF8, 0x46, true, true, true, 0x13006},
    {"LongTableMemory", "QMCF0", 0xAFF8, 0x46, true, true, true, 0x13006},
    // The demo image's short-table fields are zero: parameter table at 0.
    {"ShortTable", "QMCS0", 0xBFF8, 0, true, false, true, 0x0006},
    {"FixedC000", "QMBN0", 0xC7F8, 0, true, false, false, 0xC006},
    {"Fixed5800", "QMBG0", 0xDFF8, 0, true, false, false, 0x5806},
    {"Default8000", "QMBH0", 0x9FF8, 0, false, false, false, 0x8006},
};

void PrintTo(const Family& f, std::ostream* os) {
    *os << f.name;
}

// The camera; its flash lives in cam0.bin, preset to `flash` when given.
CameraBuilder& Camera(ScenarioBuilder& b, const Family& f, const Bytes* flash) {
    CameraBuilder& c = DemoChipCamera(b)
                           .CommandRegisters(f.commandRegisters)
                           .Rom(f.romAddress, f.rom, 1, f.byte6)
                           // No busy time: the exchanges are the same on either clock.
                           .EraseMs(0)
                           .FlashFile("cam0.bin");
    if (flash) c.FlashData(0, *flash);
    return c;
}

// --- where the burn writes what, from the trace of a whole run ---

using Exchange = quillon_test::TraceExchange;

Exchange Parse(const std::string& line) {
    return quillon_test::ParseTraceExchange(line);
}

bool IsExchange(const std::string& line) {
    return line.starts_with("0 ") && line.find(" PROBE ") == std::string::npos;
}

struct Piece {
    uint32_t exchange, address, length;
};

// Exchange numbers of a whole run: 8-byte memory writes carry their address,
// 64-byte pieces follow the block command that opened the write window.
struct BurnMap {
    std::vector<Piece> pieces;
    uint32_t signatureWrite = 0;  // the late write of the sector table's start
    uint32_t last = 0;

    uint32_t Writing(uint32_t address) const {
        for (const Piece& p : pieces)
            if (address >= p.address && address < p.address + p.length) return p.exchange;
        return 0;
    }
};

BurnMap MapBurn(const fs::path& traceFile) {
    BurnMap map;
    std::ifstream in(traceFile);
    uint32_t number = 0;
    int blockSets = 0;
    for (std::string line; std::getline(in, line);) {
        if (!IsExchange(line)) continue;
        ++number;
        const Exchange e = Parse(line);
        if (map.signatureWrite != 0) continue;
        if (e.set && e.selector == 6) {
            if (blockSets++ > 0) map.pieces.push_back({number, (blockSets - 2) * 64u, 64});
        } else if (e.set && e.selector == 3 && (e.data.at(2) & 0x80) == 0) {
            const uint32_t address = e.data[0] | e.data[1] << 8 | ((e.data[2] >> 4) & 0x03) << 16;
            // The main pass writes 0x160 with the first four bytes erased.
            if (address == kSectorTable && e.data.at(3) != 0xFF)
                map.signatureWrite = number;
            else
                map.pieces.push_back({number, address, e.data[2] & 0x0Fu});
        }
    }
    map.last = number;
    return map;
}

struct Point {
    const char* name;
    uint32_t (*exchange)(const BurnMap&, uint32_t idAt);
};

const Point kPoints[] = {
    {"FirstPiece", [](const BurnMap& m, uint32_t) { return m.Writing(0); }},
    {"InSectorTable", [](const BurnMap& m, uint32_t) { return m.Writing(kSectorTable + 16); }},
    {"BeforeIdentifier", [](const BurnMap& m, uint32_t id) { return m.Writing(id / 2); }},
    {"AtIdentifier", [](const BurnMap& m, uint32_t id) { return m.Writing(id); }},
    {"IdentifierHalfWritten", [](const BurnMap& m, uint32_t id) { return m.Writing(id + 3); }},
    {"AfterIdentifier", [](const BurnMap& m, uint32_t id) { return m.Writing(id + 3) + 1; }},
    {"SectorTableStart", [](const BurnMap& m, uint32_t) { return m.signatureWrite; }},
    {"ReadBack", [](const BurnMap& m, uint32_t) { return (m.signatureWrite + m.last) / 2; }},
};

// Whether a camera cut off at exchange `at` is upgraded by the next run: it
// holds the package's firmware identifier, or no firmware. Until the sector
// table's start (written last) is in the flash, a chip that reads the table
// finds no firmware, and one with a fixed layout finds none until the whole
// identifier is in.
bool Repairable(const Family& f, const BurnMap& m, uint32_t at) {
    if (f.longTable) return true;
    return at <= m.signatureWrite && (f.sectorTable || at <= m.Writing(f.idAt + 3));
}

class RepairTest : public DemoPackageTest, public ::testing::WithParamInterface<Family> {
  protected:
    // The flash the camera starts with: the firmware the package upgrades,
    // or none, so that the first run is a repair already.
    Bytes Start() const { return GetParam().longTable ? oldImage_ : Bytes(0x100, 0xFF); }
    Bytes FlashStart() const { return FileStart(FlashFile(dir_, 0), newImage_.size()); }
    // Runs quillon again on the camera as the first run left it, with no
    // fault: it upgrades the camera, or refuses it untouched.
    void ExpectSecondRun(bool repaired) {
        ScenarioBuilder b;
        Camera(b, GetParam(), nullptr);
        b.WriteTo(dir_);
        const Bytes before = FlashStart();
        const Outcome second = RunQuillon(dir_, {"-h"});
        EXPECT_EQ(second.exitCode, repaired ? 1 : 0);
        EXPECT_EQ(second.out, repaired ? kUpdated : kNoMatch);
        if (repaired) {
            EXPECT_TRUE(FlashStart() == newImage_) << "the flash holds the new image";
        } else {
            EXPECT_TRUE(FlashStart() == before) << "a refused camera is not written";
        }
    }
    BurnMap Reference() {
        ScenarioBuilder b;
        b.TraceFile("trace.txt");
        const Bytes start = Start();
        Camera(b, GetParam(), &start);
        b.WriteTo(dir_);
        const Outcome run = RunQuillon(dir_, {"-h"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(FlashStart() == newImage_);
        return MapBurn(dir_ / "trace.txt");
    }
};

TEST_P(RepairTest, CablePulledAtEachPointThenTheNextRunUpgrades) {
    const BurnMap map = Reference();
    ASSERT_NE(map.signatureWrite, 0u);
    ASSERT_GT(map.Writing(kSectorTable + 16), map.Writing(0));
    for (const Point& p : kPoints) {
        SCOPED_TRACE(p.name);
        const uint32_t unplugAt = p.exchange(map, GetParam().idAt);
        ASSERT_NE(unplugAt, 0u);
        ScenarioBuilder b;
        const Bytes start = Start();
        Camera(b, GetParam(), &start).UnplugAt(unplugAt);
        b.WriteTo(dir_);
        const Outcome first = RunQuillon(dir_, {"-h"});
        EXPECT_EQ(first.exitCode, 0);
        EXPECT_EQ(first.out, kFailed);
        ExpectSecondRun(Repairable(GetParam(), map, unplugAt));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RepairTest, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// --- SIGKILL ---

// Reads the trace through a pipe until `count` exchanges of camera 0 have
// completed; false when the trace stops for `limitMs` first.
bool WaitForExchanges(int fd, uint32_t count, int limitMs) {
    uint32_t seen = 0;
    std::string pending;
    char buffer[4096];
    while (seen < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, limitMs) <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            if (IsExchange(pending.substr(0, end))) ++seen;
            pending.erase(0, end + 1);
        }
    }
    return true;
}

class KilledTest : public RepairTest {};

// The process is parked in exchange N (it gets no answer) and killed there:
// the flash holds what exchanges before N wrote. Real clock, for the park to
// last; the limits on real waits are generous.
TEST_P(KilledTest, KilledAtEachPointThenTheNextRunUpgrades) {
    const BurnMap map = Reference();
    for (const Point& p : {kPoints[0], kPoints[4], kPoints[6], kPoints[7]}) {
        SCOPED_TRACE(p.name);
        const uint32_t killAt = p.exchange(map, GetParam().idAt);
        ASSERT_NE(killAt, 0u);
        const fs::path fifo = dir_ / "trace.fifo";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        // Opened for reading and writing, it never blocks and never ends
        // while quillon has not opened it yet.
        const int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);

        ScenarioBuilder b;
        b.RealClock().TraceFile("trace.fifo");
        const Bytes start = Start();
        Camera(b, GetParam(), &start).HangAt(killAt).HangMs(600000);
        b.WriteTo(dir_);
        RunningProgram quillon(QuillonLaunch(dir_, {"-h"}));
        ASSERT_TRUE(quillon.Started());
        const bool parked = WaitForExchanges(fd, killAt - 1, 60000);
        quillon.Signal(SIGKILL);
        const Outcome killed = quillon.Finish();
        close(fd);
        ASSERT_TRUE(parked) << "quillon did not reach exchange " << killAt;
        EXPECT_TRUE(!killed.exited && killed.signal == SIGKILL);
        ExpectSecondRun(Repairable(GetParam(), map, killAt));
    }
}

// SIGKILL on the camera of the demo package and on one with 8-byte pieces.
INSTANTIATE_TEST_SUITE_P(Layouts, KilledTest, ::testing::Values(kFamilies[0], kFamilies[1]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon_test
