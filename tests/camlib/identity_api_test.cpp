// The identity a factory station shows: the chip's ROM code and the serial
// flash's JEDEC ID, read for the camera at an index, with nothing written on
// failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "camlib/camlib.h"
#include "camlib/library_state.h"
#include "tests/testing/scenario_builder.h"
#include "transport/timed_calls.h"

namespace quillon {
namespace {

using quillon_test::CameraBuilder;
using quillon_test::InstalledScenario;
using quillon_test::ScenarioBuilder;

constexpr uint8_t kUntouched = 0xCC;

CameraBuilder& KnownChip(CameraBuilder& c) {
    return c.Register(0x80F0, 0x88).Arch(1);
}

class IdentityApi : public ::testing::Test {
  protected:
    void SetUp() override { ResetLibraryForTesting(); }
    void TearDown() override {
        WaitForTimedWorkers();
        ResetLibraryForTesting();
    }

    // Calls CamGetRomCode on camera 0 with sentinel-filled out-parameters.
    int32_t RomCode(int32_t index = 0, int32_t size = CAM_ROM_CODE_SIZE) {
        std::memset(code_, kUntouched, sizeof code_);
        version_ = -7;
        return CamGetRomCode(index, code_, size, &version_);
    }
    int32_t FlashId(int32_t index = 0, int32_t size = CAM_FLASH_ID_SIZE) {
        std::memset(id_, kUntouched, sizeof id_);
        length_ = -7;
        return CamGetFlashId(index, id_, size, &length_);
    }
    bool RomCodeUntouched() const {
        return version_ == -7 && std::all_of(std::begin(code_), std::end(code_), [](char c) {
                   return static_cast<uint8_t>(c) == kUntouched;
               });
    }
    bool FlashIdUntouched() const {
        return length_ == -7 && std::all_of(std::begin(id_), std::end(id_),
                                            [](uint8_t b) { return b == kUntouched; });
    }
    std::vector<uint8_t> IdRead() const {
        return std::vector<uint8_t>(id_, id_ + std::max(length_, 0));
    }

    char code_[8] = {};
    int32_t version_ = 0;
    uint8_t id_[4] = {};
    int32_t length_ = 0;
};

struct RomCase {
    const char* what;
    uint16_t address;
    const char* stored;
    uint8_t version;
    uint8_t chipIdRegister;  // the arch-0 chip-ID register 0x101F
    const char* code;        // what the library reports
};

TEST_F(IdentityApi, RomCodeIsTheCodeIdentificationSettlesOn) {
    const RomCase cases[] = {
        {"plain code", 0xAFF8, "QMCT0", 1, 0x00, "QMCT0"},
        {"later ROM version", 0x9FF8, "QMBH0", 3, 0x00, "QMBH0"},
        // Two chips share this ROM; the chip ID register tells them apart.
        {"shared ROM told apart", 0xBFF8, "QMCS0", 2, 0x89, "QMCT0"},
        {"shorter code", 0xAFF8, "QMCT", 1, 0x00, "QMCT"},
        // Only text is handed out.
        {"fifth byte no text", 0xAFF8, "QMCT\x01", 1, 0x00, "QMCT"},
    };
    for (const RomCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetLibraryForTesting();
        ScenarioBuilder b;
        KnownChip(b.AddCamera())
            .Register(0x101F, c.chipIdRegister)
            .Rom(c.address, c.stored, c.version);
        auto sim = b.Install();
        ASSERT_EQ(CamInitialize(nullptr), 0);
        ASSERT_EQ(RomCode(), 0);
        EXPECT_STREQ(code_, c.code);
        EXPECT_EQ(version_, c.version);
        EXPECT_EQ(static_cast<uint8_t>(code_[CAM_ROM_CODE_SIZE]), kUntouched) << "wrote past size";
    }
}

// Each call reads the ROM again: a ROM that stops answering is not hidden by
// what enumeration read.
TEST_F(IdentityApi, RomCodeFailuresWriteNothing) {
    ScenarioBuilder b;
    KnownChip(b.AddCamera()).Rom(0xAFF8, "QMCT0", 1);
    KnownChip(b.AddCamera());  // no ROM: every address reads zeros
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);

    const uint32_t before = sim->Camera(0).ExchangeCount();
    for (int32_t index : {-1, 2, 99}) {
        EXPECT_EQ(RomCode(index), 1) << index;
        EXPECT_TRUE(RomCodeUntouched());
    }
    EXPECT_EQ(RomCode(0, CAM_ROM_CODE_SIZE - 1), 1);
    EXPECT_TRUE(RomCodeUntouched());
    EXPECT_EQ(CamGetRomCode(0, nullptr, CAM_ROM_CODE_SIZE, &version_), 1);
    EXPECT_EQ(CamGetRomCode(0, code_, CAM_ROM_CODE_SIZE, nullptr), 1);
    EXPECT_EQ(sim->Camera(0).ExchangeCount(), before) << "refused before asking the camera";

    // A ROM that answers no known code: code 8 on that camera.
    EXPECT_EQ(RomCode(1), 1);
    EXPECT_TRUE(RomCodeUntouched());
    int32_t error = 0;
    ASSERT_EQ(CamSelectDevice(1), 0);
    ASSERT_EQ(CamGetLastError(&error), 0);
    EXPECT_EQ(error, ERR_ROM_ID_READ);

    // A camera that stops answering.
    sim->SetAnswering(0, false);
    EXPECT_EQ(RomCode(0), 1);
    EXPECT_TRUE(RomCodeUntouched());
}

// Reading the ROM code asks the ROM and reads registers; it changes nothing.
TEST_F(IdentityApi, RomCodeSendsOnlyRomRequests) {
    ScenarioBuilder b;
    KnownChip(b.AddCamera()).Rom(0xAFF8, "QMCT0", 1);
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);
    sim.ClearTrace();
    ASSERT_EQ(RomCode(), 0);
    const auto trace = sim.Trace();
    ASSERT_FALSE(trace.empty());
    for (const std::string& line : trace) {
        if (line.find(" SET ") == std::string::npos) continue;
        EXPECT_NE(line.find(" SET 4 "), std::string::npos) << line;
    }
}

struct FlashCase {
    const char* what;
    std::map<uint8_t, std::vector<uint8_t>> answers;  // per identification command
    std::vector<uint8_t> id;
};

TEST_F(IdentityApi, FlashIdIsWhatIdentificationRead) {
    const FlashCase cases[] = {
        {"known three-byte answer", {{0x9F, {0xC2, 0x20, 0x13}}}, {0xC2, 0x20, 0x13}},
        {"continuation code skipped", {{0x9F, {0x7F, 0x9D, 0x20, 0x13}}}, {0x9D, 0x20, 0x13}},
        {"only a two-byte command answers", {{0x90, {0xBF, 0x48}}}, {0xBF, 0x48}},
        {"held in reset for the first command",
         {{0x9F, {0, 0, 0}}, {0x15, {0xBF, 0x48}}},
         {0xBF, 0x48}},
        // No known flash: the first answer, as a datasheet would be checked against.
        {"unknown flash", {{0x9F, {0x12, 0x34, 0x56}}, {0x90, {0x12, 0x99}}}, {0x12, 0x34, 0x56}},
        // A known answer wins over an earlier unknown one.
        {"known later", {{0x9F, {0x12, 0x34, 0x56}}, {0xAB, {0xBF, 0x48}}}, {0xBF, 0x48}},
    };
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetLibraryForTesting();
        ScenarioBuilder b;
        CameraBuilder& cam = KnownChip(b.AddCamera()).Rom(0xAFF8, "QMCT0", 1);
        for (const auto& [command, answer] : c.answers) cam.FlashId(command, answer);
        auto sim = b.Install();
        ASSERT_EQ(CamInitialize(nullptr), 0);
        ASSERT_EQ(FlashId(), 0);
        EXPECT_EQ(IdRead(), c.id);
        EXPECT_EQ(id_[CAM_FLASH_ID_SIZE], kUntouched) << "wrote past size";
    }
}

// The flash ID takes exactly the exchanges of flash identification, so it
// writes no more than CamGetFlashType does.
TEST_F(IdentityApi, FlashIdExchangesAreThoseOfFlashIdentification) {
    for (bool known : {true, false}) {
        SCOPED_TRACE(known ? "known flash" : "unknown flash");
        ResetLibraryForTesting();
        ScenarioBuilder b;
        KnownChip(b.AddCamera())
            .Rom(0xAFF8, "QMCT0", 1)
            .FlashId(0x9F, known ? std::vector<uint8_t>{0xC2, 0x20, 0x13}
                                 : std::vector<uint8_t>{0x12, 0x34, 0x56});
        auto sim = b.Install();
        ASSERT_EQ(CamInitialize(nullptr), 0);
        sim.ClearTrace();
        int32_t type = -1;
        ASSERT_EQ(CamGetFlashType(&type, 0), 0);
        const auto identification = sim.Trace();
        sim.ClearTrace();
        ASSERT_EQ(FlashId(), 0);
        EXPECT_EQ(sim.Trace(), identification);
    }
}

TEST_F(IdentityApi, FlashIdFailuresWriteNothing) {
    ScenarioBuilder b;
    KnownChip(b.AddCamera()).Rom(0xAFF8, "QMCT0", 1).FlashId(0x9F, {0xC2, 0x20, 0x13});
    KnownChip(b.AddCamera()).Rom(0xAFF8, "QMCT0", 1);  // no flash answers at all
    KnownChip(b.AddCamera()).Rom(0xAFF8, "QMCT0", 1).FlashId(0x9F, {0, 0, 0});
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);

    const uint32_t before = sim->Camera(0).ExchangeCount();
    for (int32_t index : {-1, 3, 99}) {
        EXPECT_EQ(FlashId(index), 1) << index;
        EXPECT_TRUE(FlashIdUntouched());
    }
    EXPECT_EQ(FlashId(0, CAM_FLASH_ID_SIZE - 1), 1);
    EXPECT_TRUE(FlashIdUntouched());
    EXPECT_EQ(CamGetFlashId(0, nullptr, CAM_FLASH_ID_SIZE, &length_), 1);
    EXPECT_EQ(CamGetFlashId(0, id_, CAM_FLASH_ID_SIZE, nullptr), 1);
    EXPECT_EQ(sim->Camera(0).ExchangeCount(), before) << "refused before asking the camera";

    for (int32_t silent : {1, 2}) {
        EXPECT_EQ(FlashId(silent), 1) << silent;
        EXPECT_TRUE(FlashIdUntouched());
    }
    sim->SetAnswering(0, false);
    EXPECT_EQ(FlashId(0), 1);
    EXPECT_TRUE(FlashIdUntouched());
}

}  // namespace
}  // namespace quillon
