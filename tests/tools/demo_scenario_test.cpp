// The demo scenario the build lays out, used as the README says: quillon -h
// on a fresh copy of it upgrades the demo camera, and neither the run nor the
// layout writes into the source tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/testing/program_run.h"
#include "tests/tools/run_tool.h"

namespace quillon {
namespace {

using namespace quillon_test;

namespace fs = std::filesystem;

const fs::path kLayout = QUILLON_DEMO_SCENARIO_DIR;

// `git status` of the source tree, or nothing when it is no git work tree
// (a source archive) or git is missing.
std::optional<std::string> SourceTreeStatus() {
    const std::string command = "git -C '" + std::string(QUILLON_SOURCE_DIR) +
                                "' status --porcelain --untracked-files=all 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

class DemoScenario : public testing::Test {
  protected:
    // A fresh copy of the layout, as a user makes it. The copy runs on the
    // virtual clock: the demo's erase and transfer times would only make the
    // test wait.
    fs::path FreshCopy() {
        const fs::path copy = fs::path(dir_ / "demo");
        fs::copy(kLayout, copy, fs::copy_options::recursive);
        nlohmann::json scenario = nlohmann::json::parse(std::ifstream(copy / "cameras.json"));
        EXPECT_EQ(scenario.value("clock", ""), "real") << "the demo shows real timing";
        scenario["clock"] = "virtual";
        std::ofstream(copy / "cameras.json") << scenario.dump(2);
        return copy;
    }

    quillon_test::Outcome RunQuillon(const fs::path& scenario) {
        quillon_test::Launch launch{.exe = QUILLON_EXE,
                                    .args = {"-h"},
                                    .env = {{"LANG", "en_US.UTF-8"},
                                            {"QUILLON_UI", "console"},
                                            {"QUILLON_SIMULATOR", scenario.string()}}};
        quillon_test::CaptureOutput(launch, fs::path(dir_ / "."), "quillon");
        return quillon_test::RunProgram(launch);
    }

    ScratchDir dir_;
};

TEST_F(DemoScenario, LayoutHoldsTheOldFirmwareAndTheOtherCamera) {
    EXPECT_TRUE(ReadBytes(kLayout / "demo-camera.bin") == ReadBytes(QUILLON_DEMO_FIRMWARE_OLD));
    EXPECT_TRUE(ReadBytes(kLayout / "other-camera.bin") == ReadBytes(QUILLON_DEMO_OTHER_IMAGE));
}

TEST_F(DemoScenario, QuillonUpgradesAFreshCopy) {
    const fs::path copy = FreshCopy();
    const quillon_test::Outcome run = RunQuillon(copy);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Update successed"), std::string::npos) << run.out;
    EXPECT_TRUE(quillon_test::FileStartsWith(copy / "demo-camera.bin",
                                             ReadBytes(QUILLON_DEMO_FIRMWARE_NEW)));
    // The simulator grows a flash file to the flash's size; what counts is
    // that the image is still at its start.
    EXPECT_TRUE(quillon_test::FileStartsWith(copy / "other-camera.bin",
                                             ReadBytes(QUILLON_DEMO_OTHER_IMAGE)))
        << "no package entry fits the other camera";
    EXPECT_TRUE(ReadBytes(kLayout / "demo-camera.bin") == ReadBytes(QUILLON_DEMO_FIRMWARE_OLD))
        << "the run changed the layout, not only its copy";
}

TEST_F(DemoScenario, RunLeavesTheSourceTreeAsItWas) {
    const std::optional<std::string> before = SourceTreeStatus();
    if (!before) GTEST_SKIP() << QUILLON_SOURCE_DIR << " is no git work tree: nothing to compare";
    const quillon_test::Outcome run = RunQuillon(FreshCopy());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(SourceTreeStatus(), before);
}

}  // namespace
}  // namespace quillon
