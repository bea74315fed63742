// Chip identification against simulated cameras: which registers and ROM
// addresses are read, in which order, what is written back, and what the
// device learns from it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camlib/camera_device.h"
#include "camlib/camera_manager.h"
#include "chip/chip_tables.h"
#include "platform/thread.h"
#include "tests/testing/scenario_builder.h"
#include "tests/testing/sim_device.h"
#include "tests/testing/trace_exchange.h"
#include "transport/timed_calls.h"

namespace quillon {
namespace {

using quillon_test::CameraBuilder;
using quillon_test::RegisterTraffic;
using quillon_test::ScenarioBuilder;
using quillon_test::SimDevice;
using Traffic = std::vector<std::string>;
using RegisterValues = std::vector<std::pair<uint16_t, uint8_t>>;

// Every register and ROM request the camera was sent.
Traffic AllTraffic(const SimDevice& cam) {
    // Renders the simulated camera's whole trace as text entries such as "R 101F", "W 100A 03" and
    // "ROM 9FF8", in the order the camera received them.
    return RegisterTraffic(cam.scenario.Trace());
}
// The register accesses alone, without the ROM requests.
Traffic RegisterAccesses(const SimDevice& cam) {
    Traffic out;
    // The loop runs over the vector AllTraffic returns, which lives until the loop ends, so its
    // strings can be moved out. Entries starting with "ROM " are skipped, so the register reads
    // and writes keep their order.
    for (std::string& entry : AllTraffic(cam)) {
        if (entry.rfind("ROM ", 0) != 0) out.push_back(std::move(entry));
    }
    return out;
}

// Each test starts and ends with a reset manager. TearDown also turns thread-creation failure back
// off, so a test that stops between switching it on and off cannot leave later tests unable to
// start timed-call workers.
class ChipIdentificationTest : public ::testing::Test {
  protected:
    void SetUp() override { CameraManager::Instance().ResetForTesting(); }
    void TearDown() override {
        platform::SetThreadCreationFailsForTesting(false);
        CameraManager::Instance().ResetForTesting();
    }
};

// --- chip ID ---

struct ChipIdOutcome {
    // ReadChipId's return value: the chip class, or -1 when neither register held a known ID.
    int32_t chipClass;
    uint8_t chipId;
    int32_t archType;
    Traffic traffic;
};

// Sentinels that ReadChipId never produces for a known chip (0xEE is in no table row, and
// architectures are 0 or 1). Finding them afterwards shows the outputs were not written.
constexpr uint8_t kUntouchedId = 0xEE;
constexpr int32_t kUntouchedArch = -5;

// Presets the outputs to the sentinels, runs one ReadChipId on a fresh simulated camera, and keeps
// the traffic it caused. The 0 in chipClass is always overwritten by the return value.
ChipIdOutcome ReadChipIdFrom(ScenarioBuilder& builder) {
    SimDevice cam(builder);
    ChipIdOutcome outcome{0, kUntouchedId, kUntouchedArch, {}};
    outcome.chipClass = cam.device->ReadChipId(&outcome.chipId, &outcome.archType);
    outcome.traffic = AllTraffic(cam);
    return outcome;
}

// A camera with only the two chip-ID registers set. Every other register keeps the simulator's
// default.
ChipIdOutcome ReadChipIdFrom(uint8_t at101F, uint8_t at80F0) {
    ScenarioBuilder builder;
    builder.AddCamera().Register(0x101F, at101F).Register(0x80F0, at80F0);
    return ReadChipIdFrom(builder);
}

struct KnownChip {
    uint8_t id;
    int32_t chipClass;
    int32_t archType;
};

// Every ID ReadChipId recognises, with the class and architecture it must report. Five IDs (0x85,
// 0x86, 0x88, 0x89, 0x90) have architecture 1, and 0x67 alone has class 0.
constexpr KnownChip kKnownChips[] = {
    {0x15, 1, 0}, {0x16, 1, 0}, {0x22, 1, 0}, {0x23, 1, 0}, {0x25, 1, 0}, {0x32, 1, 0},
    {0x33, 1, 0}, {0x56, 1, 0}, {0x70, 1, 0}, {0x71, 1, 0}, {0x75, 1, 0}, {0x87, 1, 0},
    {0x67, 0, 0}, {0x76, 2, 0}, {0x83, 2, 0}, {0x92, 2, 0}, {0x85, 3, 1}, {0x86, 2, 1},
    {0x88, 2, 1}, {0x89, 2, 1}, {0x90, 2, 1},
};

// 0x90 is a known architecture-1 ID. Reading 0x80F0 would therefore add "R 80F0" to the traffic,
// and for architecture-0 chips it could also change the reported architecture.
TEST_F(ChipIdentificationTest, KnownChipIdInTheFirstRegisterEndsTheSearch) {
    for (const KnownChip& chip : kKnownChips) {
        SCOPED_TRACE(::testing::Message() << "chip ID 0x" << std::hex << int(chip.id));
        // 0x80F0 holds a known ID too: it must not be looked at.
        const ChipIdOutcome got = ReadChipIdFrom(chip.id, 0x90);
        EXPECT_EQ(got.chipClass, chip.chipClass);
        EXPECT_EQ(got.chipId, chip.id);
        // The chip ID decides the architecture, whichever register answered.
        EXPECT_EQ(got.archType, chip.archType);
        EXPECT_EQ(got.traffic, Traffic({"R 101F"}));
    }
}

// 0x40 is one of the unknown IDs checked below, so the search must move on to 0x80F0 and take that
// register's ID.
TEST_F(ChipIdentificationTest, KnownChipIdInTheSecondRegisterAfterAnUnknownFirst) {
    for (const KnownChip& chip : kKnownChips) {
        SCOPED_TRACE(::testing::Message() << "chip ID 0x" << std::hex << int(chip.id));
        const ChipIdOutcome got = ReadChipIdFrom(0x40, chip.id);
        EXPECT_EQ(got.chipClass, chip.chipClass);
        EXPECT_EQ(got.chipId, chip.id);
        EXPECT_EQ(got.archType, chip.archType);
        EXPECT_EQ(got.traffic, Traffic({"R 101F", "R 80F0"}));
    }
}

TEST_F(ChipIdentificationTest, UnknownChipIdsInBothRegistersLeaveTheOutputsAlone) {
    // The IDs sit next to known ones (0x14 and 0x17 around 0x15/0x16, 0x68 after 0x67, 0x84 before
    // 0x85, 0x91 and 0x93 around 0x92), plus 0x00 and 0xFF. This checks that recognition is by
    // exact ID, not by range.
    for (uint8_t id : {0x00, 0x14, 0x17, 0x40, 0x68, 0x84, 0x91, 0x93, 0xFF}) {
        SCOPED_TRACE(::testing::Message() << "chip ID 0x" << std::hex << int(id));
        const ChipIdOutcome got = ReadChipIdFrom(id, id);
        EXPECT_EQ(got.chipClass, -1);
        EXPECT_EQ(got.chipId, kUntouchedId);
        EXPECT_EQ(got.archType, kUntouchedArch);
        EXPECT_EQ(got.traffic, Traffic({"R 101F", "R 80F0"}));
    }
}

// 0x80F0 holds the known ID 0x88 in both cases, so a class of -1 shows a failed read is never
// taken as the stored value. In the second case the first register's read succeeds on exchanges
// 1-2 with the unknown 0x40, which is why the failures start at 3.
TEST_F(ChipIdentificationTest, ChipIdRegisterThatCannotBeReadEndsAtOnce) {
    struct Case {
        const char* name;
        uint8_t at101F;
        std::vector<uint32_t> failingExchanges;
        Traffic traffic;
    };
    // Every exchange of three read attempts fails, however many each attempt takes.
    const Case cases[] = {
        {"first register", 0x40, {1, 2, 3, 4, 5, 6}, {"R 101F", "R 101F", "R 101F"}},
        {"second register", 0x40, {3, 4, 5, 6, 7, 8}, {"R 101F", "R 80F0", "R 80F0", "R 80F0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenarioBuilder builder;
        CameraBuilder& camera =
            builder.AddCamera().Register(0x101F, c.at101F).Register(0x80F0, 0x88);
        // Each listed exchange number is marked to fail.
        for (uint32_t exchange : c.failingExchanges) camera.FailAt(exchange);
        const ChipIdOutcome got = ReadChipIdFrom(builder);
        EXPECT_EQ(got.chipClass, -1);
        EXPECT_EQ(got.chipId, kUntouchedId);
        EXPECT_EQ(got.archType, kUntouchedArch);
        EXPECT_EQ(got.traffic, c.traffic);
    }
}

// --- probe ---

TEST_F(ChipIdentificationTest, ProbeRunsOnWorkersAndPutsTheCallersSettingsBack) {
    // result is ProbeChip's return value: 0 for a known chip and 1 otherwise. reachesCamera says
    // whether any exchange reached the simulated camera.
    struct Case {
        const char* name;
        uint8_t chipId;
        bool threadsFail;
        int32_t result;
        bool reachesCamera;
    };
    const Case cases[] = {
        {"known chip", 0x88, false, 0, true},
        {"unknown chip", 0x40, false, 1, true},
        // Only a call on a worker can fail this way: the probe must not run directly.
        {"no worker thread", 0x88, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenarioBuilder builder;
        builder.AddCamera().Register(0x80F0, c.chipId);
        SimDevice cam(builder);
        // The caller's settings: no worker thread and a limit of 0. They must be the same after
        // the probe, whatever its outcome.
        TimedCallSettings& settings = cam.device->chip.channel.timedCalls;
        // A caller's time limit of 0 would fail every call: the probe uses its own.
        settings.useWorkerThread = false;
        settings.timeoutMs = 0;
        // With thread creation failing, a probe that runs on a worker cannot start at all, so the
        // camera sees no exchange.
        platform::SetThreadCreationFailsForTesting(c.threadsFail);

        EXPECT_EQ(cam.device->ProbeChip(), c.result);

        // Thread creation is switched back on and any timed-call workers are waited for before the
        // settings and the exchange count are read.
        platform::SetThreadCreationFailsForTesting(false);
        WaitForTimedWorkers();
        EXPECT_FALSE(settings.useWorkerThread);
        EXPECT_EQ(settings.timeoutMs, 0u);
        EXPECT_EQ(cam.Exchanges() > 0, c.reachesCamera);
    }
}

// A device built on a null unit. The sim camera next to it shows that the failing probe reached no
// camera at all, and the non-default 77 ms and worker flag show it did not overwrite the settings.
TEST_F(ChipIdentificationTest, ProbeWithoutUnitFailsAndChangesNothing) {
    ScenarioBuilder builder;
    builder.AddCamera().Register(0x101F, 0x70);
    SimDevice cam(builder);
    CameraDevice unitless(nullptr);
    unitless.chip.channel.timedCalls.useWorkerThread = true;
    unitless.chip.channel.timedCalls.timeoutMs = 77;

    EXPECT_EQ(unitless.ProbeChip(), 1);
    EXPECT_TRUE(unitless.chip.channel.timedCalls.useWorkerThread);
    EXPECT_EQ(unitless.chip.channel.timedCalls.timeoutMs, 77u);
    EXPECT_EQ(cam.Exchanges(), 0u);
}

// --- ROM code ---

// The ROM addresses in the order they are searched.
const Traffic kRomSearch = {"ROM 9FF8", "ROM D2B2", "ROM DFF8", "ROM BFF8", "ROM C7F8", "ROM AFF8"};

// The first count addresses of kRomSearch. count must not exceed its six entries.
Traffic FirstRomReads(size_t count) {
    return Traffic(kRomSearch.begin(), kRomSearch.begin() + count);
}

// Sentinels for the row index and the output buffer, used to show that a failed search writes
// neither.
constexpr int32_t kUntouchedRow = -7;
constexpr uint8_t kUntouchedByte = 0xEE;

// A ROM-code row as these tests name it: where the code is stored, the code,
// and the version the row names.
struct RomRowName {
    uint16_t address;
    const char* code;
    uint8_t codeVersion;
};

// The row's index, which is what `chipIndex` holds; -1 when the table has no such row.
int32_t IndexOf(const RomRowName& name) {
    for (size_t j = 0; j < ChipRomTable.size(); ++j) {
        const ChipRomEntry& row = ChipRomTable[j];
        if (row.romAddress == name.address &&
            RomCodeIs(reinterpret_cast<const uint8_t*>(name.code), row.romCode) &&
            row.codeVersion == name.codeVersion)
            return static_cast<int32_t>(j);
    }
    return -1;
}

// The tests tell "no row" apart by its address 0, which no case uses as a ROM address.
constexpr RomRowName kNoRow{0, "", 0};

// The camera holds one ROM code at one address. addressesRead is how many of the six search
// addresses MatchRomCode read before stopping, and a search that matches nothing reads all six.
// For example, QMBS0 version 7 at 0x9FF8 stops after one read with the version-2 row, and version
// 0x80 on QMBJ0 is taken as 128, not -128.
TEST_F(ChipIdentificationTest, RomCodeSearchTakesTheFirstMatchingRowOfTheAddressRead) {
    struct Case {
        const char* name;
        uint16_t address;
        const char* code;
        uint8_t version;
        RomRowName row;  // kNoRow: no row matches
        size_t addressesRead;
    };
    const Case cases[] = {
        {"exact version", 0x9FF8, "QMBS0", 1, {0x9FF8, "QMBS0", 1}, 1},
        {"next row from version 2", 0x9FF8, "QMBS0", 2, {0x9FF8, "QMBS0", 2}, 1},
        {"later version", 0x9FF8, "QMBS0", 7, {0x9FF8, "QMBS0", 2}, 1},
        {"version below every row: search goes on", 0x9FF8, "QMBS0", 0, kNoRow, 6},
        {"code of other addresses: search goes on", 0x9FF8, "QMBK0", 1, kNoRow, 6},
        {"code at its own address", 0xD2B2, "QMBK0", 1, {0xD2B2, "QMBK0", 1}, 2},
        {"exact-only row refuses a later version", 0xD2B2, "QMBK0", 2, kNoRow, 6},
        {"later-version row below its version", 0x9FF8, "QMBJ0", 2, kNoRow, 6},
        {"versions from 0x80 up are later, not negative",
         0x9FF8,
         "QMBJ0",
         0x80,
         {0x9FF8, "QMBJ0", 3},
         1},
        {"fifth character is not compared", 0x9FF8, "QMBH7", 1, {0x9FF8, "QMBH0", 1}, 1},
        {"QMCS0, version 1", 0xBFF8, "QMCS0", 1, {0xBFF8, "QMCS0", 1}, 4},
        {"QMCS0, later version", 0xBFF8, "QMCS0", 9, {0xBFF8, "QMCS0", 1}, 4},
        {"QMCS0, version 0xFF", 0xBFF8, "QMCS0", 0xFF, {0xBFF8, "QMCS0", 1}, 4},
        {"same code, other address", 0xAFF8, "QMCG0", 1, {0xAFF8, "QMCG0", 1}, 6},
        {"last address", 0xAFF8, "QMCV0", 1, {0xAFF8, "QMCV0", 1}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenarioBuilder builder;
        // The two bytes after the version, 0x46 and 0x5A, must come back in out[6] and out[7].
        builder.AddCamera().Rom(c.address, c.code, c.version, 0x46, 0x5A);
        SimDevice cam(builder);
        cam.device->chip.profile.chipIndex = kUntouchedRow;
        std::array<uint8_t, 8> out;
        out.fill(kUntouchedByte);

        // On success the 8 output bytes are the five code characters as read, the version, and the
        // two trailing ROM bytes, and chipIndex becomes the matched row's index.
        const int32_t result = cam.device->chip.MatchRomCode(out.data());

        EXPECT_EQ(AllTraffic(cam), FirstRomReads(c.addressesRead));
        // A search that matches nothing returns 1 and writes neither chipIndex nor any output
        // byte.
        if (c.row.address == kNoRow.address) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(cam.device->chip.profile.chipIndex, kUntouchedRow);
            std::array<uint8_t, 8> untouched;
            untouched.fill(kUntouchedByte);
            EXPECT_EQ(out, untouched);
            continue;
        }
        EXPECT_EQ(result, 0);
        // Asserted first, so that a mistyped row in a case fails here instead of being compared
        // with -1.
        ASSERT_GE(IndexOf(c.row), 0);
        EXPECT_EQ(cam.device->chip.profile.chipIndex, IndexOf(c.row));
        std::array<uint8_t, 8> expected{};
        std::memcpy(expected.data(), c.code, 5);
        expected[5] = c.version;
        expected[6] = 0x46;
        expected[7] = 0x5A;
        EXPECT_EQ(out, expected);
    }
}

// The unit of a camera whose timed calls can no longer start after the first
// ROM reply (no worker thread to be had), so the next ROM read fails.
class ThreadsRunOutUnit final : public platform::UnitTransport {
  public:
    explicit ThreadsRunOutUnit(std::shared_ptr<platform::UnitTransport> inner)
        : inner_(std::move(inner)) {}

    platform::Status Get(uint32_t selector, std::span<uint8_t> data) override {
        const platform::Status status = inner_->Get(selector, data);
        if (selector == kRomSelector) platform::SetThreadCreationFailsForTesting(true);
        return status;
    }
    platform::Status Set(uint32_t selector, std::span<const uint8_t> data) override {
        return inner_->Set(selector, data);
    }

  private:
    static constexpr uint32_t kRomSelector = 4;
    std::shared_ptr<platform::UnitTransport> inner_;
};

// QMBK0 matches no row at 0x9FF8, so the search needs the second address. The read of that address
// fails before reaching the camera, and the search returns 1 at once, so the trace holds one ROM
// read only.
TEST_F(ChipIdentificationTest, RomReadThatFailsEndsTheSearch) {
    ScenarioBuilder builder;
    // Matches nothing at the first address, so the search wants the second.
    builder.AddCamera().Rom(0x9FF8, "QMBK0", 1);
    SimDevice cam(builder);
    // The wrapper shares the simulated camera's unit, so exchanges made through this device still
    // appear in cam's trace. useWorkerThread makes every call need a worker.
    CameraDevice device(std::make_shared<ThreadsRunOutUnit>(cam.device->chip.channel.unit));
    device.chip.channel.timedCalls.useWorkerThread = true;
    device.chip.profile.chipIndex = kUntouchedRow;
    std::array<uint8_t, 8> out;
    out.fill(kUntouchedByte);

    EXPECT_EQ(device.chip.MatchRomCode(out.data()), 1);
    WaitForTimedWorkers();
    platform::SetThreadCreationFailsForTesting(false);
    EXPECT_EQ(AllTraffic(cam), FirstRomReads(1));  // no third address tried
    EXPECT_EQ(device.chip.profile.chipIndex, kUntouchedRow);
    EXPECT_EQ(out[0], kUntouchedByte);
}

// --- ROM version and chip variants ---

struct VariantCase {
    // Each case sets up a camera and runs ReadRomVersion, then checks the code written, the row
    // chosen, the register accesses after the ROM search, and the final register values.
    const char* name;
    uint16_t romAddress;
    const char* romCode;  // fifth character 'X': shows whether the variant digit was written
    RegisterValues registers;
    // Per register, the mask of bits that writes cannot change. For example, 0x1185 with mask 0x70
    // stays 0x05 after "W 1185 75".
    RegisterValues readOnly;
    const char* code;  // the buffer's first five characters afterwards
    RomRowName row;
    Traffic accesses;      // register accesses after the ROM search, in order
    RegisterValues after;  // register contents afterwards
};

// Pin input levels come from 0x1005; the pins the checks drive do not change them.
RegisterValues Pins(uint8_t levels, RegisterValues more) {
    more.insert(more.begin(), {{0x1005, levels}, {0x1006, 0x41}, {0x1007, 0xFF}});
    return more;
}
const RegisterValues kPinsReadOnly = {{0x1005, 0xFF}};

// Reading the chip ID with bit 4 of 0x100A (0x13) cleared, then restoring it.
const Traffic kIdSelect = {"R 100A", "W 100A 03", "R 101F", "W 100A 13"};

// Concatenates the parts in the given order.
Traffic Join(std::initializer_list<Traffic> parts) {
    Traffic out;
    for (const Traffic& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Each pin check reads 0x1007 and 0x1006, clears one bit in 0x1007 and sets it in 0x1006, then
// reads 0x1005. For pin 5: 0xFF to 0xDF and 0x41 to 0x61. For pin 3: 0xF7 and 0x49. kPin4 follows
// kPin3, so 0xF7 becomes 0xE7 and 0x49 becomes 0x59.
const Traffic kPin5 = {"R 1007", "R 1006", "W 1007 DF", "W 1006 61", "R 1005"};
const Traffic kPin3 = {"R 1007", "R 1006", "W 1007 F7", "W 1006 49", "R 1005"};
const Traffic kPin4 = {"R 1007", "R 1006", "W 1007 E7", "W 1006 59", "R 1005"};

// Take "QMCS0 with pin 5 high": 0x1005 reads 0x20, the fifth character becomes '1', and
// 0x1006/0x1007 are left at 0x61/0xDF. With the pin low, the extra "W 1006 41" puts 0x1006 back.
// The 'X' cases show where no variant digit was written.
const VariantCase kVariantCases[] = {
    {"QMCG0 whose bits 4-6 of 0x1185 stick is variant 1",
     0xBFF8,
     "QMCGX",
     {{0x1185, 0x05}},
     {},
     "QMCG1",
     {0xBFF8, "QMCG0", 1},
     {"R 1185", "W 1185 75", "R 1185"},
     {{0x1185, 0x75}}},
    {"QMCG0 without bits 4-6",
     0xBFF8,
     "QMCGX",
     {{0x1185, 0x05}},
     {{0x1185, 0x70}},
     "QMCGX",
     {0xBFF8, "QMCG0", 1},
     {"R 1185", "W 1185 75", "R 1185"},
     {{0x1185, 0x05}}},
    {"QMCG0 with only two of the bits",
     0xBFF8,
     "QMCGX",
     {},
     {{0x1185, 0x40}},
     "QMCGX",
     {0xBFF8, "QMCG0", 1},
     {"R 1185", "W 1185 70", "R 1185"},
     {{0x1185, 0x30}}},
    {"QMCS0 on chip 0x89 is QMCT0",
     0xBFF8,
     "QMCSX",
     Pins(0x20, {{0x101F, 0x89}}),
     kPinsReadOnly,
     "QMCTX",
     {0xBFF8, "QMCS0", 1},
     {"R 101F"},
     {{0x1006, 0x41}, {0x1007, 0xFF}}},
    {"QMCS0 with pin 5 high",
     0xBFF8,
     "QMCSX",
     Pins(0x20, {{0x101F, 0x76}}),
     kPinsReadOnly,
     "QMCS1",
     {0xBFF8, "QMCS0", 1},
     Join({{"R 101F"}, kPin5}),
     {{0x1006, 0x61}, {0x1007, 0xDF}}},
    {"QMCS0 with pin 5 low releases it",
     0xBFF8,
     "QMCSX",
     Pins(0xDF, {{0x101F, 0x76}}),
     kPinsReadOnly,
     "QMCSX",
     {0xBFF8, "QMCS0", 1},
     Join({{"R 101F"}, kPin5, {"W 1006 41"}}),
     {{0x1006, 0x41}, {0x1007, 0xDF}}},
    {"QMCB0 on chip 0x70 is QMBZ0, pin 3 high",
     0xBFF8,
     "QMCBX",
     Pins(0x08, {{0x100A, 0x13}, {0x101F, 0x70}}),
     kPinsReadOnly,
     "QMBZ1",
     {0xBFF8, "QMBZ0", 1},
     Join({kIdSelect, kPin3, {"W 1006 41"}}),
     {{0x100A, 0x13}, {0x1006, 0x41}, {0x1007, 0xF7}}},
    {"QMBZ0 with pin 4 high",
     0xBFF8,
     "QMCBX",
     Pins(0x10, {{0x100A, 0x13}, {0x101F, 0x70}}),
     kPinsReadOnly,
     "QMBZ0",
     {0xBFF8, "QMBZ0", 1},
     Join({kIdSelect, kPin3, kPin4}),
     {{0x100A, 0x13}, {0x1006, 0x59}, {0x1007, 0xE7}}},
    {"QMBZ0 with pins 3 and 4 low is variant 2",
     0xBFF8,
     "QMCBX",
     Pins(0x00, {{0x100A, 0x13}, {0x101F, 0x70}}),
     kPinsReadOnly,
     "QMBZ2",
     {0xBFF8, "QMBZ0", 1},
     Join({kIdSelect, kPin3, kPin4, {"W 1006 49"}}),
     {{0x100A, 0x13}, {0x1006, 0x49}, {0x1007, 0xE7}}},
    {"QMCB0 with pins 3 and 4 high: pin 3 decides",
     0xBFF8,
     "QMCBX",
     Pins(0x18, {{0x100A, 0x13}, {0x101F, 0x71}}),
     kPinsReadOnly,
     "QMCB1",
     {0xBFF8, "QMCB0", 1},
     Join({kIdSelect, kPin3, {"W 1006 41"}}),
     {{0x100A, 0x13}, {0x1006, 0x41}, {0x1007, 0xF7}}},
    {"QMCB0 with pin 4 high",
     0xBFF8,
     "QMCBX",
     Pins(0x10, {{0x100A, 0x13}, {0x101F, 0x71}}),
     kPinsReadOnly,
     "QMCB0",
     {0xBFF8, "QMCB0", 1},
     Join({kIdSelect, kPin3, kPin4}),
     {{0x100A, 0x13}, {0x1006, 0x59}, {0x1007, 0xE7}}},
    {"QMCB0 with pins 3 and 4 low",
     0xBFF8,
     "QMCBX",
     Pins(0x00, {{0x100A, 0x03}, {0x101F, 0x71}}),
     kPinsReadOnly,
     "QMCBX",
     {0xBFF8, "QMCB0", 1},
     Join({{"R 100A", "W 100A 03", "R 101F", "W 100A 03"}, kPin3, kPin4}),
     {{0x100A, 0x03}, {0x1006, 0x59}, {0x1007, 0xE7}}},
    {"QMCJ0 on chip 0x80 is QMCH0, pin 3 high",
     0xBFF8,
     "QMCJX",
     Pins(0x08, {{0x100A, 0x13}, {0x101F, 0x80}}),
     kPinsReadOnly,
     "QMCH1",
     {0xBFF8, "QMCH0", 1},
     Join({kIdSelect, kPin3, {"W 1006 41"}}),
     {{0x100A, 0x13}, {0x1006, 0x41}, {0x1007, 0xF7}}},
    {"QMCH0 with pin 3 low",
     0xBFF8,
     "QMCJX",
     Pins(0xF7, {{0x100A, 0x13}, {0x101F, 0x80}}),
     kPinsReadOnly,
     "QMCH0",
     {0xBFF8, "QMCH0", 1},
     Join({kIdSelect, kPin3}),
     {{0x100A, 0x13}, {0x1006, 0x49}, {0x1007, 0xF7}}},
    {"QMCJ0 with pin 3 low",
     0xBFF8,
     "QMCJX",
     Pins(0x00, {{0x100A, 0x13}, {0x101F, 0x33}}),
     kPinsReadOnly,
     "QMCJ0",
     {0xBFF8, "QMCJ0", 1},
     Join({kIdSelect, kPin3}),
     {{0x1006, 0x49}, {0x1007, 0xF7}}},
    {"QMCH0 in the ROM has no variants",
     0xBFF8,
     "QMCHX",
     Pins(0x08, {{0x101F, 0x80}}),
     kPinsReadOnly,
     "QMCHX",
     {0xBFF8, "QMCH0", 1},
     {},
     {{0x1006, 0x41}, {0x1007, 0xFF}}},
    {"QMBZ0 in the ROM has no variants",
     0xBFF8,
     "QMBZX",
     Pins(0x08, {{0x101F, 0x70}}),
     kPinsReadOnly,
     "QMBZX",
     {0xBFF8, "QMBZ0", 1},
     {},
     {{0x1006, 0x41}, {0x1007, 0xFF}}},
    {"QMCG0 of the last address has no variants",
     0xAFF8,
     "QMCGX",
     {{0x1185, 0x05}},
     {},
     "QMCGX",
     {0xAFF8, "QMCG0", 1},
     {},
     {{0x1185, 0x05}}},
    {"QMCV0 has no variants",
     0xAFF8,
     "QMCVX",
     Pins(0xFF, {}),
     kPinsReadOnly,
     "QMCVX",
     {0xAFF8, "QMCV0", 1},
     {},
     {{0x1006, 0x41}, {0x1007, 0xFF}}},
};

TEST_F(ChipIdentificationTest, RomVersionTellsVariantsApartAndLeavesTheirRegistersSet) {
    for (const VariantCase& c : kVariantCases) {
        SCOPED_TRACE(c.name);
        ScenarioBuilder builder;
        CameraBuilder& camera = builder.AddCamera().Rom(c.romAddress, c.romCode, 1, 0x46, 0x5A);
        for (const auto& [address, value] : c.registers) camera.Register(address, value);
        for (const auto& [address, mask] : c.readOnly) camera.ReadOnly(address, mask);
        SimDevice cam(builder);
        // Ten bytes, with the last two as sentinels, show that ReadRomVersion writes no more than
        // the 8 bytes MatchRomCode fills.
        std::array<uint8_t, 10> out{};
        out[8] = out[9] = kUntouchedByte;

        ASSERT_EQ(cam.device->ReadRomVersion(out.data()), 0);

        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 5), c.code);
        EXPECT_EQ(out[5], 1);
        EXPECT_EQ(out[6], 0x46);
        EXPECT_EQ(out[7], 0x5A);
        EXPECT_EQ(out[8], kUntouchedByte);
        ASSERT_GE(IndexOf(c.row), 0);
        EXPECT_EQ(cam.device->chip.profile.chipIndex, IndexOf(c.row));
        EXPECT_EQ(RegisterAccesses(cam), c.accesses);
        for (const auto& [address, value] : c.after) {
            EXPECT_EQ(cam.Register(address), value) << "register 0x" << std::hex << address;
        }
    }
}

// A failed register read is counted as 0. For QMCG0, the read-back of 0x1185 then lacks bits 4-6,
// so the code keeps its 'X'. For QMCS0, the chip ID reads as 0 instead of 0x89, so the code stays
// QMCS and pin 5 (0x20) makes it QMCS1. ReadRomVersion still returns 0 in both cases.
TEST_F(ChipIdentificationTest, RomVersionCountsARegisterThatCannotBeReadAsZero) {
    struct Case {
        const char* name;
        const char* romCode;
        RegisterValues registers;
        uint32_t failingExchange;  // after the ROM search's 8 (four addresses, request and reply)
        const char* code;
    };
    const Case cases[] = {
        // 9-10 read 0x1185, 11 writes it, 12-13 read it back.
        {"QMCG0 whose read-back fails", "QMCGX", {{0x1185, 0x05}}, 13, "QMCGX"},
        // 9-10 read 0x101F.
        {"QMCS0 whose chip ID cannot be read", "QMCSX", Pins(0x20, {{0x101F, 0x89}}), 10, "QMCS1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenarioBuilder builder;
        CameraBuilder& camera =
            builder.AddCamera().Rom(0xBFF8, c.romCode, 1).FailAt(c.failingExchange);
        for (const auto& [address, value] : c.registers) camera.Register(address, value);
        SimDevice cam(builder);
        std::array<uint8_t, 8> out{};

        EXPECT_EQ(cam.device->ReadRomVersion(out.data()), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 5), c.code);
    }
}

// Without a ROM code, all six addresses are read, 1 is returned, and no register is read or
// written: the trace is exactly the six ROM requests.
TEST_F(ChipIdentificationTest, RomVersionWithoutRomCodeFailsWithoutTouchingRegisters) {
    ScenarioBuilder builder;
    builder.AddCamera().Register(0x101F, 0x89);
    SimDevice cam(builder);
    cam.device->chip.profile.chipIndex = kUntouchedRow;
    std::array<uint8_t, 8> out{};

    EXPECT_EQ(cam.device->ReadRomVersion(out.data()), 1);
    EXPECT_EQ(AllTraffic(cam), kRomSearch);
    EXPECT_EQ(cam.device->chip.profile.chipIndex, kUntouchedRow);
}

// --- streaming state ---

std::array<uint8_t, 8> RomBuffer(const char* code) {
    std::array<uint8_t, 8> buffer{};
    std::memcpy(buffer.data(), code, 5);
    buffer[5] = 1;
    return buffer;
}

// The ROM code decides which register is read, and whether a second read follows. QMCS0 reads
// 0xA312 only when 0xA302 is not 1, and then 0x01 gives 1 and 0xFE gives 0. QMCT0 with 0xA302 =
// 0x02 likewise goes on to 0xA312 = 0x03 and reports 1.
TEST_F(ChipIdentificationTest, StreamStateComesFromTheRegisterOfTheRomCode) {
    struct Case {
        const char* code;
        RegisterValues registers;
        int32_t state;
        Traffic reads;
    };
    const Case cases[] = {
        {"QMCW0", {{0x1101, 0x11}}, 1, {"R 1101"}},
        // Bit 4 is reported as it stands; only a state of 1 means streaming.
        {"QMCW0", {{0x1101, 0x10}}, 0x10, {"R 1101", "R 1101"}},
        {"QMCW0", {{0x1101, 0xEE}}, 0, {"R 1101", "R 1101"}},
        {"QMBN0", {{0x1101, 0x01}}, 1, {"R 1101"}},
        {"QMBV0", {{0x1101, 0xFE}}, 0, {"R 1101"}},
        {"QMBX0", {{0x1101, 0x03}}, 1, {"R 1101"}},
        {"QMBZ0", {{0x1101, 0x10}}, 0, {"R 1101"}},
        {"QMCF0", {{0x1101, 0x01}}, 1, {"R 1101"}},
        {"QMCH0", {{0x1101, 0x01}}, 1, {"R 1101"}},
        {"QMCJ0", {{0x1101, 0x01}}, 1, {"R 1101"}},
        {"QMCK0", {{0x1101, 0x01}}, 1, {"R 1101"}},
        {"QMCP0", {{0x4891, 0x01}, {0x1101, 0x00}}, 1, {"R 4891"}},
        {"QMCG0", {{0x4A91, 0x01}, {0x1101, 0x00}}, 1, {"R 4A91"}},
        {"QMCM0", {{0xA302, 0x01}}, 1, {"R A302"}},
        {"QMCN0", {{0xA302, 0x00}, {0xA312, 0x01}}, 0, {"R A302"}},
        {"QMCV0", {{0xA302, 0x01}}, 1, {"R A302"}},
        {"QMCS0", {{0xA302, 0x00}, {0xA312, 0x01}}, 1, {"R A302", "R A312"}},
        {"QMCS0", {{0xA302, 0x00}, {0xA312, 0xFE}}, 0, {"R A302", "R A312"}},
        {"QMCT0", {{0xA302, 0x01}, {0xA312, 0x00}}, 1, {"R A302"}},
        {"QMCT0", {{0xA302, 0x02}, {0xA312, 0x03}}, 1, {"R A302", "R A312"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code << " " << ::testing::PrintToString(c.reads));
        ScenarioBuilder builder;
        CameraBuilder& camera = builder.AddCamera();
        for (const auto& [address, value] : c.registers) camera.Register(address, value);
        SimDevice cam(builder);
        const auto code = RomBuffer(c.code);
        // -1 is never a reported state, so it shows whether ReadStreamState wrote the output.
        int32_t state = -1;

        EXPECT_TRUE(cam.device->chip.ReadStreamState(code.data(), &state));
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(AllTraffic(cam), c.reads);
    }
}

// Both candidate state registers hold 1. For these codes the call still succeeds without a single
// exchange and leaves the output at -1.
TEST_F(ChipIdentificationTest, StreamStateOfCodesWithoutStateRegisterIsLeftToTheCaller) {
    for (const char* code : {"QMBH0", "QMBS0", "QMCC0", "QMCD0", "QMBW0"}) {
        SCOPED_TRACE(code);
        ScenarioBuilder builder;
        builder.AddCamera().Register(0x1101, 0x01).Register(0xA302, 0x01);
        SimDevice cam(builder);
        const auto buffer = RomBuffer(code);
        int32_t state = -1;

        EXPECT_TRUE(cam.device->chip.ReadStreamState(buffer.data(), &state));
        EXPECT_EQ(state, -1);
        EXPECT_EQ(cam.Exchanges(), 0u);
    }
}

// Each failure makes ReadStreamState return false and leaves state at -1. Exchange 3 is reached
// only because 0xA302 is left at its default and QMCS0 then reads 0xA312. Exchange 4 is reached
// only because 0x10 in 0x1101 makes QMCW0 read the register again.
TEST_F(ChipIdentificationTest, StreamStateReadThatFailsIsReported) {
    struct Case {
        const char* name;
        const char* code;
        RegisterValues registers;
        uint32_t failingExchange;
    };
    // A register read is a request and a reply: exchanges 1-2, then 3-4.
    const Case cases[] = {
        {"first read, request", "QMCW0", {{0x1101, 0x01}}, 1},
        {"first read, reply", "QMCP0", {{0x4891, 0x01}}, 2},
        {"second register", "QMCS0", {{0xA312, 0x01}}, 3},
        {"second read of the same register", "QMCW0", {{0x1101, 0x10}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenarioBuilder builder;
        CameraBuilder& camera = builder.AddCamera().FailAt(c.failingExchange);
        for (const auto& [address, value] : c.registers) camera.Register(address, value);
        SimDevice cam(builder);
        const auto code = RomBuffer(c.code);
        int32_t state = -1;

        EXPECT_FALSE(cam.device->chip.ReadStreamState(code.data(), &state));
        EXPECT_EQ(state, -1);
    }
}

// --- chip profile ---

TEST_F(ChipIdentificationTest, ChipProfileChoosesBlockTransferByRow) {
    struct Case {
        const char* name;
        uint16_t romAddress;  // 0: no ROM code
        const char* code;
        bool blockTransfer;
    };
    const Case cases[] = {
        {"QMCG0 at 0xBFF8", 0xBFF8, "QMCG0", true},
        {"QMCS0", 0xBFF8, "QMCS0", true},
        {"QMCN0 at 0xAFF8", 0xAFF8, "QMCN0", true},
        {"QMCT0", 0xAFF8, "QMCT0", true},
        {"QMCV0", 0xAFF8, "QMCV0", true},
        {"QMCN0 at 0xBFF8", 0xBFF8, "QMCN0", false},
        {"QMCG0 at 0xAFF8", 0xAFF8, "QMCG0", false},
        {"QMCM0", 0xAFF8, "QMCM0", false},
        {"QMCB0", 0xBFF8, "QMCB0", false},
        {"no ROM code", 0, "", false},
    };
    for (int archType : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", architecture " << archType);
            ScenarioBuilder builder;
            CameraBuilder& camera = builder.AddCamera();
            // Address 0 means no ROM code, so the search matches nothing.
            if (c.romAddress) camera.Rom(c.romAddress, c.code, 1);
            SimDevice cam(builder);

            cam.device->InitChipProfile(archType);

            EXPECT_EQ(cam.device->chip.UsesBlockTransfer(), c.blockTransfer);
            EXPECT_EQ(cam.device->chip.profile.registers[REG_SF_CS],
                      archType == 0 ? 0x1091 : 0x8E11);
            EXPECT_EQ(cam.device->chip.profile.registers[REG_CHIP_ID],
                      archType == 0 ? 0x101F : 0x80F0);
            // Beyond the two registers spot-checked, the whole register profile must equal the
            // table entry byte for byte.
            EXPECT_EQ(0, std::memcmp(&cam.device->chip.profile.registers,
                                     &RegisterProfiles[archType], sizeof(RegisterProfile)));
        }
    }
}

// The identification fails here, yet a block-transfer flag already set stays set, and the
// architecture-1 register profile is still loaded.
TEST_F(ChipIdentificationTest, ChipProfileKeepsBlockTransferOnceSet) {
    ScenarioBuilder builder;
    builder.AddCamera();  // no ROM code: the identification fails
    SimDevice cam(builder);
    cam.device->chip.blockTransfer = true;

    cam.device->InitChipProfile(1);

    EXPECT_TRUE(cam.device->chip.UsesBlockTransfer());
    EXPECT_EQ(cam.device->chip.profile.registers[REG_SF_CS], 0x8E11);
}

// Only architectures 0 and 1 have profiles. -1 and 2 leave the architecture-1 profile loaded
// first, as its 0x8E11 in REG_SF_CS shows.
TEST_F(ChipIdentificationTest, RegisterProfileOfAnUnknownArchitectureLeavesTheProfile) {
    ScenarioBuilder builder;
    builder.AddCamera();
    SimDevice cam(builder);
    cam.device->chip.LoadRegisterProfile(1);
    for (int archType : {-1, 2}) {
        cam.device->chip.LoadRegisterProfile(archType);
        EXPECT_EQ(cam.device->chip.profile.registers[REG_SF_CS], 0x8E11);
    }
}

}  // namespace
}  // namespace quillon
