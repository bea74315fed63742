// What the end-to-end tests share: the built quillon and quillon-batch
// started on a simulated-camera scenario, the demo package's camera and
// firmware, and the flash files a run leaves behind. Header only: the
// program's paths come from the e2e test program's compile definitions.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "camlib/library_state.h"
#include "tests/testing/program_run.h"
#include "tests/testing/scenario_builder.h"
#include "tools/lib/demo_image.h"
#include "transport/timed_calls.h"

namespace quillon_test {

inline constexpr char kEnglish[] = "en_US.UTF-8";
inline constexpr char kChinese[] = "zh_CN.UTF-8";
// Why a camera another process holds is left out.
inline constexpr char kInUse[] = "in use by another program";

// quillon with the console front end on the scenario in `dir`, in the
// language of `lang`; its output goes to quillon.out and quillon.err there.
inline Launch QuillonLaunch(const std::filesystem::path& dir, std::vector<std::string> args,
                            const std::string& lang = kEnglish) {
    Launch launch{
        .exe = QUILLON_EXE,
        .args = std::move(args),
        .env = {{"LANG", lang}, {"QUILLON_UI", "console"}, {"QUILLON_SIMULATOR", dir.string()}}};
    CaptureOutput(launch, dir, "quillon");
    return launch;
}

inline Outcome RunQuillon(const std::filesystem::path& dir, std::vector<std::string> args,
                          const std::string& lang = kEnglish) {
    return RunProgram(QuillonLaunch(dir, std::move(args), lang));
}

// quillon whose console dialog reads "1" (UPDATE) from its standard input.
inline Outcome RunPressingUpdate(const std::filesystem::path& dir, std::vector<std::string> args) {
    { std::ofstream(dir / "input") << "1\n"; }
    Launch launch = QuillonLaunch(dir, std::move(args));
    launch.in = Input::kFile;
    launch.inFile = dir / "input";
    return RunProgram(launch);
}

// quillon-batch on the scenario in `dir`; its output goes to batch.out and
// batch.err there.
inline Launch BatchLaunch(const std::filesystem::path& dir, std::vector<std::string> args,
                          const std::string& lang = kEnglish) {
    Launch launch{.exe = QUILLON_BATCH_EXE,
                  .args = std::move(args),
                  .env = {{"LANG", lang}, {"QUILLON_SIMULATOR", dir.string()}}};
    CaptureOutput(launch, dir, "batch");
    return launch;
}

// The flash file of camera `index` of a scenario whose cameras were given
// their flash contents (ScenarioBuilder names them so).
inline std::filesystem::path FlashFile(const std::filesystem::path& dir, size_t index) {
    return dir / ("cam" + std::to_string(index) + ".bin");
}

// A camera with the demo package's chip (0x88) and flash part; its ROM, and
// with it the flash layout, are the caller's.
inline CameraBuilder& DemoChipCamera(ScenarioBuilder& b) {
    return b.AddCamera()
        .Register(0x101F, 0x5A)
        .Register(0x80F0, 0x88)
        .ReadOnly(0x80F0, 0xFF)
        .Arch(1)
        .FlashSize(0x40000)
        .FlashId(0x9F, {0xC2, 0x20, 0x10});
}

// The camera of the demo package: chip 0x88 (ROM "QMCT0") holding `firmware`.
inline CameraBuilder& DemoCamera(ScenarioBuilder& b, const std::vector<uint8_t>& firmware) {
    return DemoChipCamera(b)
        .CommandRegisters()
        .Rom(0xAFF8, "QMCT0", 1, 0x46)
        .FlashData(0, firmware);
}

// A firmware image for the demo chip with firmware identifier `id`: with any
// other identifier than the package's, no entry of the package fits it.
inline std::vector<uint8_t> FirmwareWithId(std::array<uint8_t, 4> id) {
    quillon::tools::DemoImageOptions options;
    options.chipId = 0x88;
    options.firmwareId = id;
    options.codeVer = "2309B";
    options.cusVer = "OTHER";
    options.customer = "ELSEWHERE";
    options.dayVer = "2309011200";
    return quillon::tools::MakeDemoImage(options);
}

inline std::vector<uint8_t> UnmatchedFirmware() {
    return FirmwareWithId({0x51, 0x44, 0x4D, 0x39});
}

// A fresh directory, removed with everything in it when the object goes.
class ScratchDir {
  public:
    ScratchDir() : path_(MakeTempDir()) {}
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(ScratchDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ScratchDir& operator=(ScratchDir&&) = delete;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Tests of the programs built with the demo package (skipped when they carry
// another one): both demo firmware builds at hand, and a scenario directory.
class DemoPackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!QUILLON_EMBEDDED_PACKAGE_IS_DEMO)
            GTEST_SKIP() << "quillon and quillon-batch carry another package than the demo package";
        oldImage_ = ReadBytes(QUILLON_DEMO_FIRMWARE_OLD);
        newImage_ = ReadBytes(QUILLON_DEMO_FIRMWARE_NEW);
        ASSERT_FALSE(oldImage_.empty());
        ASSERT_NE(oldImage_, newImage_);
    }

    const ScratchDir scratch_;
    const std::filesystem::path& dir_ = scratch_.Path();
    std::vector<uint8_t> oldImage_, newImage_;
};

// Tests in which this process holds cameras through the library, as another
// quillon would, while the built programs run: each test starts and ends with
// the library holding nothing.
class CameraHoldingTest : public DemoPackageTest {
  protected:
    void SetUp() override {
        DemoPackageTest::SetUp();
        quillon::ResetLibraryForTesting();
    }
    void TearDown() override {
        quillon::WaitForTimedWorkers();
        quillon::ResetLibraryForTesting();
    }
};

}  // namespace quillon_test
