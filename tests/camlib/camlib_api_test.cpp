// The library's flat interface: initialisation, the before-initialisation rule,
// lookups, selection and sticky error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camlib/camera_device.h"
#include "camlib/camera_manager.h"
#include "camlib/camlib.h"
#include "camlib/library_state.h"
#include "tests/testing/camera_presets.h"
#include "tests/testing/scenario_builder.h"
#include "transport/timed_calls.h"

namespace quillon {
namespace {

using quillon_test::CameraBuilder;
using quillon_test::Qualifying;
using quillon_test::ScenarioBuilder;

// Resets the global library state on both sides. TearDown first waits for the timed-call workers
// so that none is still running across the reset.
class Api : public ::testing::Test {
  protected:
    void SetUp() override { ResetLibraryForTesting(); }
    void TearDown() override {
        WaitForTimedWorkers();
        ResetLibraryForTesting();
    }
};

// One case for FittingLength: the text, the room it is given in bytes, and the length expected
// back.
struct Fitting {
    const char* text;
    size_t room;
    size_t length;
};

// Whole lines when they fit, else whole characters of the first line.
TEST(DiagnosticsText, IsCutAtALineElseAtACharacter) {
    // For "abc\ndef", room 7 keeps both lines. Room 6 drops the whole second line and its newline,
    // which gives 3. Room 2 cuts the first line to 2 characters. The three-byte multibyte
    // character is never split: in room 2 it gives 0, and after "a" in room 3 it gives 1.
    const Fitting cases[] = {
        {"abc\ndef", 7, 7},
        {"abc\ndef", 6, 3},
        {"abc\ndef", 3, 3},
        {"abc\ndef", 2, 2},
        {"", 0, 0},
        {"abc", 0, 0},
        {"\xE5\x8E\x9F", 2, 0},
        {"a\xE5\x8E\x9F", 3, 1},
        {"a\xE5\x8E\x9F", 4, 4},
    };
    for (const Fitting& c : cases)
        EXPECT_EQ(FittingLength(c.text, c.room), c.length) << c.text << " in " << c.room;
}

// Before anything is tried the text is empty with result 0, and a null buffer or zero room gives
// 1.
TEST_F(Api, DiagnosticsNameWhatWasLeftOutAndAreAlwaysTerminated) {
    char text[256];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(CamGetDiagnostics(text, sizeof text), 0);  // nothing tried yet
    EXPECT_STREQ(text, "");
    EXPECT_EQ(CamGetDiagnostics(nullptr, 8), 1);
    EXPECT_EQ(CamGetDiagnostics(text, 0), 1);

    // Three cameras are left out for three reasons: no extension unit node, an unknown chip
    // register value, and a camera that cannot be bound. The expected text pins the order of those
    // lines, which is not the order the cameras were added.
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("Good"));
    b.AddCamera().Name("Plain").XuNode(-1);
    b.AddCamera().Name("Odd chip").Register(0x80F0, 0x12);
    b.AddCamera().Name("Shut").Bind(false);
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);
    ASSERT_EQ(CamGetDiagnostics(text, sizeof text), 0);
    const std::string all =
        "Plain: no vendor extension unit; it cannot be upgraded\n"
        "Shut: cannot be opened\n"
        "Odd chip: its controller chip does not answer or is not one this library knows";
    EXPECT_EQ(std::string(text), all);

    // Too small for all: whole lines, terminated, and 1.
    const size_t firstLine = all.find('\n');
    // Room for the first line plus five bytes is more than the first line with its terminator but
    // too little for the second line, so only the first line comes back and the result is 1.
    std::vector<char> small(firstLine + 5, 'x');
    EXPECT_EQ(CamGetDiagnostics(small.data(), static_cast<int32_t>(small.size())), 1);
    EXPECT_EQ(std::string(small.data()), all.substr(0, firstLine));
}

// Each call made before initialisation must return 1, leave every sentinel output as it was, make
// no exchange with the camera, and set no error code.
TEST_F(Api, EverythingButInitAndLastErrorNeedsInitialisation) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    DeviceInfo infos[2];
    std::memset(infos, 0xCC, sizeof infos);
    int32_t n = -7, chipClass = -7, type = -7, romVersion = -7, idLength = -7;
    uint8_t id = 0xCC, buffer[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    char version[64];
    std::memset(version, 0xCC, sizeof version);
    char romCode[8];
    std::memset(romCode, 0xCC, sizeof romCode);
    const uint8_t image[0x200] = {};
    const std::function<int32_t()> calls[] = {
        [&] { return CamEnumDevices(infos, &n, 2); },
        [&] { return CamGetChipId(0, &chipClass, &id); },
        [&] { return CamGetFirmwareId(0, buffer, 4); },
        [&] { return CamSelectDevice(0); },
        [&] { return CamGetFirmwareVersion(version, 64, 1); },
        [&] { return CamGetFlashType(&type, 1); },
        [&] { return CamBurnFirmware(image, sizeof image, nullptr, nullptr, 1, 1); },
        [&] { return CamFinishUpgrade(); },
        [&] { return CamGetRomCode(0, romCode, sizeof romCode, &romVersion); },
        [&] { return CamGetFlashId(0, buffer, sizeof buffer, &idLength); },
    };
    for (const auto& call : calls) EXPECT_EQ(call(), 1);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(chipClass, -7);
    EXPECT_EQ(type, -7);
    EXPECT_EQ(id, 0xCC);
    EXPECT_EQ(buffer[0], 0xCC);
    EXPECT_EQ(static_cast<uint8_t>(version[0]), 0xCC);
    EXPECT_EQ(static_cast<uint8_t>(romCode[0]), 0xCC);
    EXPECT_EQ(romVersion, -7);
    EXPECT_EQ(idLength, -7);
    EXPECT_EQ(infos[0].chipID, 0xCC);
    EXPECT_EQ(sim->Camera(0).ExchangeCount(), 0u);
    int32_t error = -1;
    EXPECT_EQ(CamGetLastError(&error), 0);
    EXPECT_EQ(error, 0);
}

// A failed initialisation leaves the library retryable: after the camera is plugged back in, the
// same call succeeds.
TEST_F(Api, NoCameraFailsWithCodeTwoAndARetryCanSucceed) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    sim->Unplug(0);
    EXPECT_EQ(CamInitialize(nullptr), 1);
    int32_t error = 0;
    EXPECT_EQ(CamGetLastError(&error), 0);
    EXPECT_EQ(error, ERR_ENUM_FAILED);
    sim->Plug(0);
    EXPECT_EQ(CamInitialize(nullptr), 0);
}

// A second CamInitialize returns 0 without enumerating again, which the unchanged exchange count
// shows, and it keeps selection 1.
TEST_F(Api, SecondInitialiseChangesNothing) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);
    ASSERT_EQ(CamSelectDevice(1), 0);
    const uint32_t before = sim->Camera(0).ExchangeCount();
    EXPECT_EQ(CamInitialize(nullptr), 0);
    EXPECT_EQ(sim->Camera(0).ExchangeCount(), before);  // no enumeration
    EXPECT_EQ(CameraManager::Instance().selectedIndex, 1);
}

// An uppercase VID/PID text fails to match the lowercase path, which leaves the library
// uninitialised without setting an error code. The lowercase text initialises and selects the
// matching camera, index 1; a plain initialisation selects 0.
TEST_F(Api, VidPidThatMatchesNothingLeavesTheLibraryUninitialised) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Path("usb#vid_1234&pid_abcd&mi_00#x"));
    Qualifying(b.AddCamera().Path("usb#vid_1d6b&pid_0102&mi_00#y"));
    auto sim = b.Install();
    EXPECT_EQ(CamInitialize("1D6B0102"), 1);  // case matters
    int32_t error = -1;
    EXPECT_EQ(CamGetLastError(&error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(CamSelectDevice(0), 1);  // still uninitialised
    EXPECT_EQ(CamInitialize("1d6b0102"), 0);
    EXPECT_EQ(CameraManager::Instance().selectedIndex, 1);
    ResetLibraryForTesting();
    EXPECT_EQ(CamInitialize(nullptr), 0);
    EXPECT_EQ(CameraManager::Instance().selectedIndex, 0);
}

// At this API, room 0 copies nothing and returns 1 with n set to 0. Indexes out of range are
// refused and keep selection 0, and once every camera is unplugged, enumeration fails and leaves n
// untouched.
TEST_F(Api, EnumerateCopyAndSelect) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera().Name("A"));
    Qualifying(b.AddCamera().Name("B"));
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);
    DeviceInfo infos[10] = {};
    int32_t n = -1;
    EXPECT_EQ(CamEnumDevices(infos, &n, 10), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(infos[1].friendName[0], u'B');
    EXPECT_EQ(CamEnumDevices(infos, &n, 0), 1);  // nothing copied
    EXPECT_EQ(n, 0);
    for (int32_t bad : {-1, 2}) {
        EXPECT_EQ(CamSelectDevice(bad), 1);
        EXPECT_EQ(CameraManager::Instance().selectedIndex, 0);
    }
    EXPECT_EQ(CamSelectDevice(1), 0);
    sim->Unplug(0);
    sim->Unplug(1);
    n = -7;
    EXPECT_EQ(CamEnumDevices(infos, &n, 10), 1);
    EXPECT_EQ(n, -7);
}

// Chip 0x88 is reported as class 2. After register 0x80F0 is set to 0x12 the call still returns 0,
// but with class -1 and id 0. Indexes 1 and -1 are refused.
TEST_F(Api, ChipIdOfAnUnknownChipIsClassMinusOneAndIdZero) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);
    int32_t chipClass = 9;
    uint8_t id = 9;
    EXPECT_EQ(CamGetChipId(0, &chipClass, &id), 0);
    EXPECT_EQ(chipClass, 2);
    EXPECT_EQ(id, 0x88);
    sim->Camera(0).SetRegister(0x80F0, 0x12);
    EXPECT_EQ(CamGetChipId(0, &chipClass, &id), 0);
    EXPECT_EQ(chipClass, -1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(CamGetChipId(1, &chipClass, &id), 1);
    EXPECT_EQ(CamGetChipId(-1, &chipClass, &id), 1);
}

TEST_F(Api, FirmwareIdWritesFourBytesWhateverTheSize) {
    ScenarioBuilder b;
    // Long-form table at 0x160: parameter table at 0x13000.
    std::vector<uint8_t> table(43, 0);
    table[0] = 't', table[1] = 'S', table[2] = 'e', table[3] = 'c';
    // Bytes 15 to 18 hold 0x00013000 most significant first, which matches the parameter table
    // address in the comment above; the firmware id is read at 0x13006, offset 6 into that table.
    table[15] = 0x00, table[16] = 0x01, table[17] = 0x30, table[18] = 0x00;
    Qualifying(b.AddCamera()).FlashData(0x160, table).FlashData(0x13006, {0x51, 0x44, 0x4D, 0x31});
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);
    // The trailing 0xEE bytes show that exactly four bytes are written, even though the size
    // passed is 2.
    uint8_t buffer[6] = {0, 0, 0, 0, 0xEE, 0xEE};
    EXPECT_EQ(CamGetFirmwareId(0, buffer, 2), 0);
    const uint8_t expect[6] = {0x51, 0x44, 0x4D, 0x31, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(buffer, expect, 6));
}

TEST_F(Api, VersionNeedsFiftySixBytes) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);
    char small[55];
    std::memset(small, 'x', sizeof small);
    // 55 bytes is one short of the 56 needed: the call is refused and no byte is written.
    EXPECT_EQ(CamGetFirmwareVersion(small, sizeof small, 1), 1);
    for (char c : small) EXPECT_EQ(c, 'x');
    char full[64];
    EXPECT_EQ(CamGetFirmwareVersion(full, sizeof full, 1), 0);
}

// Flash type 0 is refused with ERR_NO_FLASH_TYPE before any exchange with the camera.
TEST_F(Api, BurnWithFlashTypeZeroSetsTwelveWithoutTouchingTheCamera) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera());
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);
    const uint32_t before = sim->Camera(0).ExchangeCount();
    std::vector<uint8_t> image(0x1000, 0x5A);
    EXPECT_EQ(
        CamBurnFirmware(image.data(), static_cast<int32_t>(image.size()), nullptr, nullptr, 0, 1),
        1);
    EXPECT_EQ(sim->Camera(0).ExchangeCount(), before);
    int32_t error = 0;
    EXPECT_EQ(CamGetLastError(&error), 0);
    EXPECT_EQ(error, ERR_NO_FLASH_TYPE);
}

// A burn refused with 18, then one that fails at a flash write (a failure that
// sets no code of its own): the camera still reports 18.
// `type` is the caller's: written on success only, whatever the failure.
TEST_F(Api, FlashTypeIsWrittenOnlyOnSuccess) {
    ScenarioBuilder b;
    Qualifying(b.AddCamera()).FlashId(0x9F, {0xC2, 0x20, 0x10});
    auto sim = b.Install();
    ASSERT_EQ(CamInitialize(nullptr), 0);
    int32_t type = -7;
    // An identified flash gives a positive type.
    ASSERT_EQ(CamGetFlashType(&type, 1), 0);
    EXPECT_GT(type, 0);

    // A camera that stops answering: no identification, no fallback.
    sim->SetAnswering(0, false);
    type = -7;
    EXPECT_EQ(CamGetFlashType(&type, 1), 1);
    EXPECT_EQ(type, -7);
    EXPECT_EQ(CamGetFlashType(nullptr, 1), 1);
}

// Register 0xA302 set to 1 makes the first burn fail with ERR_STREAMING, and clearing it lets the
// second burn run. An undisturbed run finds the exchange number of the first data block, and a
// second run fails ten exchanges later, inside the write. The error code must still be
// ERR_STREAMING afterwards.
TEST_F(Api, CodesAreStickyAcrossBurns) {
    std::vector<uint8_t> image(0x2000, 0x5A);
    const int32_t len = static_cast<int32_t>(image.size());
    // Runs init, a refused burn and a second burn; returns the exchange number of
    // the first 64-byte data block of the second burn, read from the trace.
    auto run = [&](uint32_t failAt, int32_t* secondResult) {
        // Each run starts from a reset library and a fresh scenario, so the exchange numbers of
        // the two runs line up.
        ResetLibraryForTesting();
        ScenarioBuilder b;
        auto& cam = Qualifying(b.AddCamera()).Register(0xA302, 0x01);
        cam.FlashId(0x9F, {0xC2, 0x20, 0x10}).CommandRegisters();
        if (failAt) cam.FailAt(failAt);
        auto sim = b.Install();
        EXPECT_EQ(CamInitialize(nullptr), 0);
        EXPECT_EQ(CamBurnFirmware(image.data(), len, nullptr, nullptr, 1, 1), 1);
        int32_t error = 0;
        CamGetLastError(&error);
        EXPECT_EQ(error, ERR_STREAMING);
        sim->Camera(0).SetRegister(0xA302, 0x00);
        const size_t before = sim.Trace().size();
        *secondResult = CamBurnFirmware(image.data(), len, nullptr, nullptr, 1, 1);
        const auto trace = sim.Trace();
        // The block command that opens the write window, then the first data block.
        uint32_t exchange = 0;  // exchange numbers leave the discovery probes out
        bool opened = false;
        // Every non-probe exchange is counted from the start of the trace, including those of the
        // first burn, but only those after `before` are examined; the exchange that follows the
        // block command is returned.
        for (size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].find(" PROBE ") != std::string::npos) continue;
            ++exchange;
            if (i < before) continue;
            if (opened) return exchange;
            opened = trace[i].rfind("0 SET 6 000000000040002000000b01", 0) == 0;
        }
        return 0u;
    };
    int32_t result = -1;
    const uint32_t firstDataBlock = run(0, &result);
    ASSERT_EQ(result, 0) << "the undisturbed second burn succeeds";
    ASSERT_GT(firstDataBlock, 0u);
    // The fault lands well inside the write, since 0x2000 bytes make 128 blocks of 64.
    run(firstDataBlock + 10, &result);
    EXPECT_EQ(result, 1);
    int32_t error = 0;
    EXPECT_EQ(CamGetLastError(&error), 0);
    EXPECT_EQ(error, ERR_STREAMING);
}

}  // namespace
}  // namespace quillon
