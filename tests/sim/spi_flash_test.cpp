/*
 * Tests the simulated SPI flash part from two sides: driven byte by byte on its pins (select,
 * send, receive, deselect), and through the chip-side calls that program, read, lock and report on
 * it. Two tables feed command sequences and program cases through one test body each. A virtual
 * clock is advanced by hand, so an erase finishes at an exact moment. The backing-file tests build
 * parts over files in a per-test directory and read the files back to check write-through,
 * padding, kept excess bytes and handing the file from one holder to the next.
 */
#include "sim/spi_flash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/testing/program_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A small part, so that tests can compare the whole contents byte for byte.
constexpr uint32_t kSize = 4096;
// Erase duration in milliseconds on the virtual clock; tests advance by exactly this to end an
// erase, or by one less to catch it still busy.
constexpr uint32_t kEraseMs = 200;

// One chip-select cycle: the command byte and whatever follows it.
void Command(sim::SpiFlash& flash, const Bytes& sent) {
    // Deselect closes the cycle, and the tests below expect a command such as an erase to take
    // effect only then.
    flash.Select();
    for (uint8_t b : sent) flash.Send(b);
    flash.Deselect();
}

// Sends a command and its extra bytes, then receives `count` answer bytes.
Bytes Query(sim::SpiFlash& flash, const Bytes& sent, size_t count) {
    flash.Select();
    for (uint8_t b : sent) flash.Send(b);
    Bytes answer;
    // Each Receive yields one answer byte; bytes sent before it, such as address or dummy bytes,
    // are expected not to use up answers.
    for (size_t i = 0; i < count; ++i) answer.push_back(flash.Receive());
    flash.Deselect();
    return answer;
}

// Reads the status register over the pins with command 0x05, as a host would, unlike the Status()
// accessor, which reads it directly.
uint8_t PinStatus(sim::SpiFlash& flash) {
    return Query(flash, {0x05}, 1)[0];
}

bool AllEqual(std::span<const uint8_t> bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

// A private directory per test for backing files.
class TempDir {
  public:
    TempDir() {
        // Builds a name from the suite and test names, so each test gets a directory of its own.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Parameterized test names contain '/', which would otherwise nest the directory.
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps concurrent test processes sharing one temp root apart.
        path_ = fs::path(::testing::TempDir()) /
                ("spi_flash_" + std::to_string(::getpid()) + "_" + name);
        // Clears anything left by an earlier run with the same name, so a test never starts with a
        // stale backing file.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        // Uses the error_code overload so that a failed cleanup cannot throw from the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

std::unique_ptr<sim::SpiFlash> MakeFlash(const sim::SpiFlashConfig& config,
                                         platform::Clock& clock) {
    std::string error;
    auto flash = sim::SpiFlash::Create(config, clock, error);
    // EXPECT rather than ASSERT, since gtest's ASSERT can only return from a void function;
    // callers ASSERT on the result themselves before using it.
    EXPECT_NE(flash, nullptr) << error;
    return flash;
}

// --- command sequences on the pins ---

struct SequenceCase {
    const char* name;
    // Status register value the part is created with, for example 0x1C to start with all protect
    // bits set.
    uint8_t initialStatus;
    // Each entry is sent as one full chip-select cycle, its first byte being the command.
    std::vector<Bytes> commands;
    // Latch is bit 0x02 and busy is 0x01, so an erase refused under protection 0x1C with the latch
    // set reads 0x1C | 0x02 = 0x1E.
    uint8_t expectedStatus;  // once any erase has finished
    // True when the whole part is expected to read 0xFF afterwards, against the 0x00 it starts
    // with.
    bool expectErased;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandSequence : public ::testing::TestWithParam<SequenceCase> {};

// The part starts with programmed (0x00) contents, so an erase shows.
TEST_P(CommandSequence, LeavesStatusAndContents) {
    const SequenceCase& c = GetParam();
    TempDir dir;
    quillon_test::WriteBytes(dir.Path() / "flash.bin", Bytes(kSize, 0x00));
    platform::VirtualClock clock;
    auto flash = MakeFlash({.file = (dir.Path() / "flash.bin").string(),
                            .size = kSize,
                            .ids = {{0x9F, {0xC2, 0x20, 0x13}}, {0x90, {0xC2, 0x12}}},
                            .status = c.initialStatus,
                            .eraseMs = kEraseMs},
                           clock);
    ASSERT_NE(flash, nullptr);

    for (const Bytes& command : c.commands) Command(*flash, command);
    // Moves past the erase time so that any erase the sequence started has finished before status
    // and contents are checked.
    clock.Advance(kEraseMs);

    EXPECT_EQ(flash->Status(), c.expectedStatus);
    // The accessor and the pin-level read must agree.
    EXPECT_EQ(PinStatus(*flash), c.expectedStatus);
    EXPECT_TRUE(AllEqual(flash->Contents(), c.expectErased ? 0xFF : 0x00));
}

// WriteStatusCannotSetBusyOrLatch writes 0xFF and expects 0xFC, so the two low bits cannot be
// written. StatusWriteUsesUpLatchBeforeErase expects the write-enable latch to be spent by the
// status write, which leaves the following erase ignored.
const SequenceCase kSequences[] = {
    {"WriteEnableSetsLatch", 0x00, {{0x06}}, 0x02, false},
    {"WriteDisableClearsLatch", 0x00, {{0x06}, {0x04}}, 0x00, false},
    {"LatchSurvivesStatusAndIdReads", 0x00, {{0x06}, {0x05}, {0x9F}, {0x90, 0, 0, 0}}, 0x02, false},
    {"LatchSurvivesUnknownCommand", 0x00, {{0x06}, {0xAA, 0x00}}, 0x02, false},
    {"LatchFromInitialStatus", 0x02, {{0xC7}}, 0x00, true},
    {"EraseWithoutLatchIgnored", 0x00, {{0xC7}}, 0x00, false},
    {"EraseC7", 0x00, {{0x06}, {0xC7}}, 0x00, true},
    {"Erase60", 0x00, {{0x06}, {0x60}}, 0x00, true},
    {"EraseRefusedWhileProtectedKeepsLatch", 0x1C, {{0x06}, {0xC7}}, 0x1E, false},
    {"EraseRefusedWithOneProtectBit", 0x10, {{0x06}, {0x60}}, 0x12, false},
    {"EraseRefusedWithLowestProtectBit", 0x04, {{0x06}, {0xC7}}, 0x06, false},
    {"WriteStatusAfterEnableWriteStatus", 0x1C, {{0x50}, {0x01, 0x00}}, 0x00, false},
    {"WriteStatusWithLatchClearsIt", 0x1C, {{0x06}, {0x01, 0x00}}, 0x00, false},
    {"WriteStatusWithoutUnlockIgnored", 0x1C, {{0x01, 0x00}}, 0x1C, false},
    {"EnableWriteStatusCoversOnlyNextCommand", 0x1C, {{0x50}, {0x05}, {0x01, 0x00}}, 0x1C, false},
    {"WriteStatusWithoutDataByteIgnored", 0x1C, {{0x06}, {0x01}}, 0x1E, false},
    {"WriteStatusTakesFirstDataByteOnly", 0x00, {{0x50}, {0x01, 0x1C, 0x00}}, 0x1C, false},
    {"WriteStatusCannotSetBusyOrLatch", 0x00, {{0x50}, {0x01, 0xFF}}, 0xFC, false},
    {"UnprotectThenErase", 0x1C, {{0x50}, {0x01, 0x00}, {0x06}, {0xC7}}, 0x00, true},
    {"StatusWriteUsesUpLatchBeforeErase", 0x1C, {{0x06}, {0x01, 0x00}, {0xC7}}, 0x00, false},
};

INSTANTIATE_TEST_SUITE_P(SpiFlash, CommandSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// --- fixture for a memory-only part on a virtual clock ---

class SpiFlashTest : public ::testing::Test {
  protected:
    // Size and erase time are forced whatever the caller passes; with no file given, the part is
    // held in memory only.
    std::unique_ptr<sim::SpiFlash> Make(sim::SpiFlashConfig config = {}) {
        config.size = kSize;
        config.eraseMs = kEraseMs;
        return MakeFlash(config, clock_);
    }

    platform::VirtualClock clock_;
};

TEST_F(SpiFlashTest, ReselectAbandonsEraseThatNeverSawDeselect) {
    auto flash = Make();
    // Programs byte 0 to 0x00 so that an erase, had it run, would show as 0xFF there.
    ASSERT_TRUE(flash->ProgramFromChip(0, Bytes{0x00}, 0x06, 0x02));
    Command(*flash, {0x06});
    flash->Select();
    flash->Send(0xC7);
    flash->Select();  // chip select never went high
    flash->Send(0x05);
    flash->Deselect();
    EXPECT_EQ(flash->Contents()[0], 0x00);
    EXPECT_FALSE(flash->Busy());
    // The abandoned erase is expected to leave the latch set by the earlier 0x06 still set.
    EXPECT_TRUE(flash->WriteEnabled());
}

TEST_F(SpiFlashTest, EraseKeepsPartBusyForEraseTime) {
    auto flash = Make({.ids = {{0x9F, {0xC2, 0x20, 0x13}}}});
    Command(*flash, {0x06});
    Command(*flash, {0xC7});

    EXPECT_TRUE(flash->Busy());
    EXPECT_EQ(flash->Status(), 0x03);  // the latch reads set until the erase is done
    // While busy the part drives nothing, so an ID read floats to 0xFF instead of giving the
    // listed bytes.
    EXPECT_EQ(Query(*flash, {0x9F}, 3), (Bytes{0xFF, 0xFF, 0xFF}));
    Command(*flash, {0x06});  // ignored while busy
    Command(*flash, {0x50});  // ignored while busy: grants nothing
    // Chip-side programming is refused while the erase runs.
    EXPECT_FALSE(flash->ProgramFromChip(0, Bytes{0x00}, 0x06, 0x02));

    // Polling within one chip-select cycle sees the busy bit drop.
    flash->Select();
    flash->Send(0x05);
    // Reads 0x03, busy and latch, and keeps answering the status byte for as long as the cycle
    // stays open.
    EXPECT_EQ(flash->Receive(), 0x03);
    clock_.Advance(kEraseMs - 1);
    EXPECT_EQ(flash->Receive(), 0x03);
    clock_.Advance(1);
    // At exactly kEraseMs the erase ends, and busy and latch drop together mid-cycle.
    EXPECT_EQ(flash->Receive(), 0x00);
    flash->Deselect();

    EXPECT_FALSE(flash->Busy());
    EXPECT_FALSE(flash->WriteEnabled());
    EXPECT_EQ(Query(*flash, {0x9F}, 3), (Bytes{0xC2, 0x20, 0x13}));
    EXPECT_TRUE(AllEqual(flash->Contents(), 0xFF));
}

TEST_F(SpiFlashTest, EnableWriteStatusWhileBusyGrantsNothing) {
    auto flash = Make();
    Command(*flash, {0x06});
    Command(*flash, {0xC7});
    // Sent during the erase, so no status-write permission is granted.
    Command(*flash, {0x50});
    clock_.Advance(kEraseMs);
    // Status stays 0x00: the status write is ignored, and the erase has already used up the latch.
    Command(*flash, {0x01, 0x1C});
    EXPECT_EQ(flash->Status(), 0x00);
}

TEST_F(SpiFlashTest, ProgrammingOnlyClearsBitsAndWraps) {
    auto flash = Make();
    Command(*flash, {0x06});
    // ProgramFromChip sends its own write-enable, and afterwards the latch reads clear.
    ASSERT_TRUE(flash->ProgramFromChip(0x10, Bytes{0xF0, 0x0F}, 0x06, 0x02));
    EXPECT_FALSE(flash->WriteEnabled());
    // Programming can only clear bits: 0xF0 & 0x3C = 0x30, and 0x0F & 0xFF = 0x0F.
    ASSERT_TRUE(flash->ProgramFromChip(0x10, Bytes{0x3C, 0xFF}, 0x06, 0x02));
    // Past the end the address wraps to the start.
    ASSERT_TRUE(flash->ProgramFromChip(kSize - 1 + 2 * kSize, Bytes{0x12, 0x34}, 0x06, 0x02));

    Bytes read(2);
    // The address kSize - 1 + 2 * kSize reduces to kSize - 1, so 0x12 lands on the last byte and
    // 0x34 wraps to address 0.
    flash->ReadFromChip(0x10, read);
    EXPECT_EQ(read, (Bytes{0x30, 0x0F}));
    flash->ReadFromChip(kSize - 1, read);
    EXPECT_EQ(read, (Bytes{0x12, 0x34}));
    // Reads also wrap: kSize + 0x11 is address 0x11, which holds 0x0F, followed by the untouched
    // erased 0xFF at 0x12.
    flash->ReadFromChip(kSize + 0x11, read);
    EXPECT_EQ(read, (Bytes{0x0F, 0xFF}));
}

struct ProgramCase {
    const char* name;
    // The part's own command bytes and its initial status, against the bytes the chip side sends
    // in the call.
    uint8_t partWriteEnable, partProgram, status;
    uint8_t chipWriteEnable, chipProgram;
    // Expected result of the call and of the byte at 0x20.
    bool programs;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramFromChip : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramFromChip, ObeysOnlyThePartsCommandsWhenUnprotected) {
    const ProgramCase& c = GetParam();
    platform::VirtualClock clock;
    auto flash = MakeFlash({.size = kSize,
                            .status = c.status,
                            .programCommand = c.partProgram,
                            .writeEnableCommand = c.partWriteEnable},
                           clock);
    ASSERT_NE(flash, nullptr);
    // Sets the latch first, so a refused program must still be seen to leave it cleared.
    Command(*flash, {0x06});

    EXPECT_EQ(flash->ProgramFromChip(0x20, Bytes{0x5A}, c.chipWriteEnable, c.chipProgram),
              c.programs);
    // A part without a file starts erased, so a refused program leaves 0xFF.
    EXPECT_EQ(flash->Contents()[0x20], c.programs ? 0x5A : 0xFF);
    EXPECT_FALSE(flash->WriteEnabled());
    // Only the single target byte may change; everything after it stays erased.
    EXPECT_TRUE(AllEqual(flash->Contents().subspan(0x21), 0xFF));
}

const ProgramCase kProgramCases[] = {
    {"DefaultCommands", 0x06, 0x02, 0x00, 0x06, 0x02, true},
    {"PartsOwnCommands", 0x06, 0xAD, 0x00, 0x06, 0xAD, true},
    {"WrongProgramCommand", 0x06, 0xAD, 0x00, 0x06, 0x02, false},
    {"WrongWriteEnableCommand", 0x06, 0x02, 0x00, 0x16, 0x02, false},
    {"ProtectedAllBits", 0x06, 0x02, 0x1C, 0x06, 0x02, false},
    {"ProtectedOneBit", 0x06, 0x02, 0x08, 0x06, 0x02, false},
    {"UpperStatusBitsDoNotProtect", 0x06, 0x02, 0xE0, 0x06, 0x02, true},
};

INSTANTIATE_TEST_SUITE_P(SpiFlash, ProgramFromChip, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpiFlashTest, IdentificationAnswersListedBytesThenFloats) {
    auto flash =
        Make({.ids = {{0x9F, {0x7F, 0x7F, 0xC2, 0x20, 0x13}}, {0x90, {0xC2, 0x12}}, {0x15, {}}}});

    // Five listed bytes, then floating 0xFF for each byte read past the end of the list.
    EXPECT_EQ(Query(*flash, {0x9F}, 7), (Bytes{0x7F, 0x7F, 0xC2, 0x20, 0x13, 0xFF, 0xFF}));
    // Address and dummy bytes sent after the command use up no answer byte.
    EXPECT_EQ(Query(*flash, {0x90, 0x00, 0x00, 0x00}, 3), (Bytes{0xC2, 0x12, 0xFF}));
    // A new chip-select cycle starts the answer over.
    EXPECT_EQ(Query(*flash, {0x90}, 1), (Bytes{0xC2}));
    EXPECT_EQ(Query(*flash, {0x15}, 2), (Bytes{0xFF, 0xFF}));
    // A command with no entry answers only 0xFF, even with its address bytes sent.
    EXPECT_EQ(Query(*flash, {0xAB, 0, 0, 0}, 2), (Bytes{0xFF, 0xFF}));  // no entry
    // Before a command byte, or with chip select high, nothing drives the line.
    flash->Select();
    EXPECT_EQ(flash->Receive(), 0xFF);
    flash->Deselect();
    EXPECT_EQ(flash->Receive(), 0xFF);
}

// --- backing file ---

TEST(SpiFlashFile, CreatedErasedAndWrittenThrough) {
    TempDir dir;
    fs::path file = dir.Path() / "cam0.bin";
    platform::VirtualClock clock;
    auto flash = MakeFlash({.file = file.string(), .size = kSize}, clock);
    ASSERT_NE(flash, nullptr);

    Bytes expected(kSize, 0xFF);
    // A missing file is created at full size and filled with 0xFF, the erased value.
    EXPECT_EQ(quillon_test::ReadBytes(file), expected);

    // A three-byte write at the last address wraps, so file offsets kSize - 1, 0 and 1 change.
    ASSERT_TRUE(flash->ProgramFromChip(kSize - 1, Bytes{0x11, 0x22, 0x33}, 0x06, 0x02));
    expected[kSize - 1] = 0x11;
    expected[0] = 0x22;
    expected[1] = 0x33;
    EXPECT_EQ(quillon_test::ReadBytes(file), expected);

    Command(*flash, {0x06});
    Command(*flash, {0xC7});
    // An erase is written through to the file at once, without a deselect or clock advance beyond
    // the command itself.
    EXPECT_EQ(quillon_test::ReadBytes(file), Bytes(kSize, 0xFF));
    // An empty FileError means every write-through succeeded.
    EXPECT_EQ(flash->FileError(), "");
}

TEST(SpiFlashFile, ExistingContentsSurviveReopen) {
    TempDir dir;
    fs::path file = dir.Path() / "cam0.bin";
    platform::VirtualClock clock;
    {
        auto flash = MakeFlash({.file = file.string(), .size = kSize}, clock);
        ASSERT_NE(flash, nullptr);
        ASSERT_TRUE(flash->ProgramFromChip(0x100, Bytes{0xAB, 0xCD}, 0x06, 0x02));
    }
    auto flash = MakeFlash({.file = file.string(), .size = kSize}, clock);
    ASSERT_NE(flash, nullptr);
    Bytes read(2);
    flash->ReadFromChip(0x100, read);
    EXPECT_EQ(read, (Bytes{0xAB, 0xCD}));
}

TEST(SpiFlashFile, ShortFileIsPaddedErased) {
    TempDir dir;
    fs::path file = dir.Path() / "short.bin";
    quillon_test::WriteBytes(file, Bytes{0x01, 0x02, 0x03});
    platform::VirtualClock clock;
    auto flash = MakeFlash({.file = file.string(), .size = kSize}, clock);
    ASSERT_NE(flash, nullptr);

    Bytes expected(kSize, 0xFF);
    expected[0] = 0x01;
    expected[1] = 0x02;
    expected[2] = 0x03;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash->Contents().begin(),
                           flash->Contents().end()));
    // Padding is written back to the file, not only kept in memory.
    EXPECT_EQ(quillon_test::ReadBytes(file), expected);
}

TEST(SpiFlashFile, LongFileExcessIsIgnoredAndKept) {
    TempDir dir;
    fs::path file = dir.Path() / "long.bin";
    Bytes original(kSize + 16, 0x00);
    original[kSize] = 0x77;
    quillon_test::WriteBytes(file, original);
    platform::VirtualClock clock;
    auto flash = MakeFlash({.file = file.string(), .size = kSize}, clock);
    ASSERT_NE(flash, nullptr);

    Command(*flash, {0x06});
    Command(*flash, {0xC7});
    Bytes expected = original;
    std::fill(expected.begin(), expected.begin() + kSize, 0xFF);
    // The erase rewrites only the first kSize bytes; the extra 0x77 past them stays in the file.
    EXPECT_EQ(quillon_test::ReadBytes(file), expected);
    Bytes wrapped(1);
    // Address kSize wraps to 0, which the erase set to 0xFF, so the 0x77 at that file offset is
    // never read.
    flash->ReadFromChip(kSize, wrapped);
    EXPECT_EQ(wrapped[0], 0xFF);
}

TEST(SpiFlashFile, UnopenableFileIsReported) {
    TempDir dir;
    platform::VirtualClock clock;
    std::string error;
    auto flash = sim::SpiFlash::Create(
        {.file = (dir.Path() / "missing" / "cam0.bin").string(), .size = kSize}, clock, error);
    EXPECT_EQ(flash, nullptr);
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

// Two parts on one file stand for two processes on one camera: each has its
// own open file, as each process has.
TEST(SpiFlashFile, OneHolderAtATimeAndTheNextReadsWhatTheFirstWrote) {
    TempDir dir;
    const std::string file = (dir.Path() / "cam0.bin").string();
    platform::VirtualClock clock;
    auto first = MakeFlash({.file = file, .size = kSize}, clock);
    auto second = MakeFlash({.file = file, .size = kSize}, clock);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    ASSERT_TRUE(first->LockFile());
    // A second part over the same file cannot take the lock while the first holds it.
    EXPECT_FALSE(second->LockFile());
    ASSERT_TRUE(first->ProgramFromChip(0x40, Bytes{0x12, 0x34}, 0x06, 0x02));
    EXPECT_FALSE(second->LockFile()) << "taken again while the first still holds it";
    first->UnlockFile();

    // Taking the lock is expected to reload contents from the file, so the second part sees the
    // first part's write.
    ASSERT_TRUE(second->LockFile());
    Bytes read(2);
    second->ReadFromChip(0x40, read);
    EXPECT_EQ(read, (Bytes{0x12, 0x34})) << "the flash was not reloaded when the lock was taken";
    // Once the second part holds the lock, the first one is shut out in turn.
    EXPECT_FALSE(first->LockFile());
    second->UnlockFile();
}

TEST(SpiFlashFile, APartWithoutAFileIsAlwaysFree) {
    platform::VirtualClock clock;
    auto flash = MakeFlash({.size = kSize}, clock);
    ASSERT_NE(flash, nullptr);
    EXPECT_TRUE(flash->LockFile());
    // Without a backing file there is nothing to share, so locking succeeds every time, even while
    // already held.
    EXPECT_TRUE(flash->LockFile());
}

// A FIFO would block the reader, a device never ends: only regular files hold a flash.
TEST(SpiFlashFile, OnlyARegularFileHoldsTheFlash) {
    TempDir dir;
    const fs::path fifo = dir.Path() / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path zero = dir.Path() / "zero.bin";
    // A symlink to a character device; the test expects it to be refused like the FIFO, by the
    // same regular-file message.
    fs::create_symlink("/dev/zero", zero);
    platform::VirtualClock clock;
    for (const fs::path& file : {fifo, zero}) {
        std::string error;
        EXPECT_EQ(sim::SpiFlash::Create({.file = file.string(), .size = kSize}, clock, error),
                  nullptr);
        EXPECT_EQ(error, "flash file " + file.string() + " is not a regular file");
    }
}

TEST(SpiFlashCreate, ZeroSizeIsRefused) {
    platform::VirtualClock clock;
    std::string error;
    EXPECT_EQ(sim::SpiFlash::Create({.size = 0}, clock, error), nullptr);
    // Only a non-empty error is checked, not its wording.
    EXPECT_FALSE(error.empty());
}

}  // namespace
