// The built quillon-batch on simulated cameras: every matching camera
// upgraded by a process of its own, what goes wrong with one camera staying
// with that camera, and records a script can read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "camlib/camlib.h"
#include "camlib/library_state.h"
#include "tests/e2e/e2e_support.h"

namespace quillon_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// Runs the batch program against the scenario in `dir` through BatchLaunch and RunProgram; the
// tests read the exit code and both output streams from the returned Outcome.
Outcome RunBatch(const fs::path& dir, std::vector<std::string> args,
                 const std::string& lang = kEnglish) {
    return RunProgram(BatchLaunch(dir, std::move(args), lang));
}

// One JSON object a line, read back by a parser; a line that is no JSON fails.
std::vector<json> JsonLines(const std::string& text) {
    std::vector<json> records;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        // With no callback and exceptions off, a bad line comes back as a discarded value instead
        // of throwing, so it fails the check below and is still pushed, and a later count
        // assertion still counts it.
        const json record = json::parse(line, nullptr, false);
        EXPECT_TRUE(record.is_object()) << "not a JSON object: " << line;
        records.push_back(record);
    }
    return records;
}

// The record of the camera at `device`; null when there is none.
const json* RecordOf(const std::vector<json>& records, const std::string& device) {
    // A record without a "device" key compares as "", so it never matches a camera path; the first
    // match wins, and the pointer is valid only while `records` lives.
    for (const json& r : records)
        if (r.value("device", "") == device) return &r;
    return nullptr;
}

// The path the scenario builder gives camera `index`.
std::string PathOf(ScenarioBuilder& b, size_t index) {
    // at() throws when the camera's JSON has no "path", which ends the test with an exception
    // rather than a failed expectation.
    return b.Camera(index).Json().at("path").get<std::string>();
}

// An exchange in the middle of the burn's programming (a 128 KiB image).
constexpr uint32_t kMidBurnExchange = 3000;

class BatchTest : public DemoPackageTest {
  protected:
    // A prefix check: the flash file may be larger than the image, so only its first bytes have to
    // equal the image.
    bool FlashHolds(size_t camera, const std::vector<uint8_t>& image) const {
        return FileStartsWith(FlashFile(dir_, camera), image);
    }
    // Three cameras holding the old demo build, and one no entry fits.
    ScenarioBuilder ThreeOldAndOneOther() const {
        ScenarioBuilder b;
        // Cameras 0 to 2 get the old image and camera 3 the unmatched firmware; the tests below
        // rely on these indices.
        for (int i = 0; i < 3; ++i) DemoCamera(b, oldImage_);
        DemoCamera(b, UnmatchedFirmware());
        return b;
    }
};

TEST_F(BatchTest, EveryMatchingCameraIsUpgradedAndTheRecordsReadBack) {
    // "0" stands for leaving --jobs off entirely; passing "--jobs 0" explicitly is a usage error,
    // as the exit-status test shows.
    for (const char* jobs : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        ScenarioBuilder b = ThreeOldAndOneOther();
        b.WriteTo(dir_);
        // The skipped camera's flash is captured first so the run can be shown to leave it byte
        // for byte unchanged.
        const std::vector<uint8_t> otherBefore = ReadBytes(FlashFile(dir_, 3));
        std::vector<std::string> args{"upgrade", "--json"};
        if (std::string(jobs) != "0") args.insert(args.end(), {"--jobs", jobs});

        const Outcome run = RunBatch(dir_, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<json> records = JsonLines(run.out);
        // Four records: three upgraded cameras plus one skipped camera, whatever the job count.
        ASSERT_EQ(records.size(), 4u) << run.out;
        for (size_t i = 0; i < 3; ++i) {
            const json* r = RecordOf(records, PathOf(b, i));
            ASSERT_NE(r, nullptr) << "camera " << i;
            EXPECT_EQ(r->at("result"), "upgraded");
            EXPECT_EQ(r->at("error"), 0);
            EXPECT_EQ(r->at("name"), "Simulated Camera " + std::to_string(i));
            EXPECT_THAT(r->at("version_before").get<std::string>(), HasSubstr("240315"));
            EXPECT_THAT(r->at("version_after").get<std::string>(), HasSubstr("241128"));
            EXPECT_GE(r->at("seconds").get<double>(), 0.0);
            EXPECT_TRUE(FlashHolds(i, newImage_)) << "camera " << i;
        }
        const json* other = RecordOf(records, PathOf(b, 3));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->at("result"), "skipped");
        EXPECT_EQ(ReadBytes(FlashFile(dir_, 3)), otherBefore);
    }
}

// One camera goes wrong; the others are upgraded all the same, and the
// record of that camera says what happened.
struct OneBadCase {
    const char* name;
    // Changes camera 1's builder before the scenario is written, so only that camera misbehaves.
    void (*spoil)(CameraBuilder& camera);
    const char* result;
    int error;  // -1: any
    const char* message;
    bool flashKeepsOld;
};

// Lets gtest print a case by its name instead of a byte dump of the struct.
void PrintTo(const OneBadCase& c, std::ostream* os) {
    *os << c.name;
}

class OneBadCameraTest : public BatchTest, public ::testing::WithParamInterface<OneBadCase> {};

TEST_P(OneBadCameraTest, OnlyThatCameraIsNotUpgraded) {
    const OneBadCase& c = GetParam();
    ScenarioBuilder b = ThreeOldAndOneOther();
    c.spoil(b.Camera(1));
    b.WriteTo(dir_);

    const Outcome run = RunBatch(dir_, {"upgrade", "--json"});
    // Exit status 1 is what these cases expect when the other cameras are upgraded but this one is
    // not.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<json> records = JsonLines(run.out);
    const json* bad = RecordOf(records, PathOf(b, 1));
    ASSERT_NE(bad, nullptr) << run.out;
    EXPECT_EQ(bad->at("result"), c.result);
    // The unplugged case uses -1, so its error code is not checked.
    if (c.error >= 0) {
        EXPECT_EQ(bad->at("error"), c.error);
    }
    EXPECT_EQ(bad->at("message"), c.message);
    EXPECT_EQ(bad->at("version_after"), "");
    // Only the streaming case is refused before anything is written; after a mid-burn unplug or a
    // failed burn the flash may hold a partial image, so those cases check only that it is not the
    // new one.
    if (c.flashKeepsOld) {
        EXPECT_TRUE(FlashHolds(1, oldImage_));
    }
    EXPECT_FALSE(FlashHolds(1, newImage_));
    // Camera 3 is the unmatched one and is skipped, so only cameras 0 and 2 are expected to be
    // upgraded.
    for (const size_t good : {0u, 2u}) {
        const json* r = RecordOf(records, PathOf(b, good));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at("result"), "upgraded");
        EXPECT_TRUE(FlashHolds(good, newImage_)) << "camera " << good;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneBadCameraTest,
    ::testing::Values(
        OneBadCase{"Streaming", [](CameraBuilder& c) { c.Register(0xA312, 0x01); }, "streaming",
                   ERR_STREAMING, "In open flow, cannot be upgraded", true},
        OneBadCase{"UnpluggedDuringTheBurn", [](CameraBuilder& c) { c.UnplugAt(kMidBurnExchange); },
                   "unplugged", -1, "The camera was unplugged during the upgrade", false},
        OneBadCase{"BurnFails", [](CameraBuilder& c) { c.FlashCommands(0xAD, 0x06); }, "failed",
                   ERR_VERIFY, "Upgrade unsuccessful", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program keeps one camera: the batch cannot look at it, says so,
// and upgrades the rest; the exit status tells a camera was left out.
TEST_F(BatchTest, ACameraInUseByAnotherProcessIsLeftOutWithTheReason) {
    ScenarioBuilder b = ThreeOldAndOneOther();
    const std::string held = PathOf(b, 1);
    // This process keeps only that camera, as a process told so by QUILLON_DEVICE does.
    const fs::path scenario = MakeTempDir();
    b.WriteTo(scenario);
    std::string error;
    // Passing `held` makes this process's simulator keep that one camera, so the batch's own
    // processes find it in use.
    InstalledScenario sim(sim::Simulator::Load(scenario.string(), error, held), scenario);
    ASSERT_EQ(CamInitialize(nullptr), 0);
    std::array<DeviceInfo, 8> infos{};
    int32_t count = 0;
    // Enumerating with room for eight and getting exactly one proves this process sees only the
    // held camera.
    ASSERT_EQ(CamEnumDevices(infos.data(), &count, 8), 0);
    ASSERT_EQ(count, 1);
    const fs::path dir = sim.Dir();

    const Outcome run = RunBatch(dir, {"upgrade", "--json"});
    // Exit status 5 is what this test expects when a camera was left out while the others were
    // upgraded.
    EXPECT_EQ(run.exitCode, 5) << run.err;
    const std::vector<json> records = JsonLines(run.out);
    bool leftOutSaid = false;
    for (const json& r : records) {
        if (r.at("result") == "left-out") {
            leftOutSaid = true;
            EXPECT_THAT(r.at("message").get<std::string>(), HasSubstr(kInUse));
        }
    }
    EXPECT_TRUE(leftOutSaid) << run.out;
    // The left-out record is not keyed by the held path, so no record carries it as "device".
    EXPECT_EQ(RecordOf(records, held), nullptr);
    for (const size_t good : {0u, 2u}) {
        const json* r = RecordOf(records, PathOf(b, good));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at("result"), "upgraded");
    }
    // Resets the library initialised above so later tests start from a fresh state.
    quillon::ResetLibraryForTesting();
}

TEST_F(BatchTest, TheLogKeepsEveryRunsRecords) {
    const fs::path log = dir_ / "history.jsonl";
    { std::ofstream(log) << "{\"kept\":true}\n"; }
    ScenarioBuilder b;
    DemoCamera(b, oldImage_);
    b.WriteTo(dir_);
    const Outcome first = RunBatch(dir_, {"upgrade", "--log", log.string()});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // The new build has the same firmware identifier: it is burnt again.
    const Outcome second = RunBatch(dir_, {"upgrade", "--log", log.string()});
    EXPECT_EQ(second.exitCode, 0) << second.err;

    const std::vector<json> lines = JsonLines(ReadText(log));
    // Three lines: the preexisting one plus one record from each run with a single camera.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], json({{"kept", true}}));
    EXPECT_EQ(lines[1].at("result"), "upgraded");
    EXPECT_EQ(lines[1].at("device"), PathOf(b, 0));
    EXPECT_THAT(lines[1].at("version_before").get<std::string>(), HasSubstr("240315"));
    EXPECT_EQ(lines[2].at("result"), "upgraded");
    // The second run starts from the build the first run burnt, hence the new version as
    // "version_before".
    EXPECT_THAT(lines[2].at("version_before").get<std::string>(), HasSubstr("241128"));
}

TEST_F(BatchTest, PlainOutputAndSummaryInBothLanguages) {
    for (const auto& [lang, done] :
         {std::pair{kEnglish, "Update successed"}, std::pair{kChinese, "升级成功"}}) {
        SCOPED_TRACE(lang);
        ScenarioBuilder b;
        DemoCamera(b, oldImage_);
        b.WriteTo(dir_);
        const Outcome run = RunBatch(dir_, {"upgrade"}, lang);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr(PathOf(b, 0) + " (Simulated Camera 0): " + done + "\n"));
        // No cursor movements when the output is not a terminal.
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        EXPECT_THAT(run.out, HasSubstr("241128"));
    }
}

// --package takes a package file, checked as the carried one is.
TEST_F(BatchTest, APackageFileIsUsedWhenGoodAndRefusedWithTheReasonWhenNot) {
    ScenarioBuilder b;
    DemoCamera(b, oldImage_);
    b.WriteTo(dir_);

    std::vector<uint8_t> damaged = ReadBytes(QUILLON_DEMO_PACKAGE);
    ASSERT_GT(damaged.size(), 1000u);
    // Cutting 1000 bytes off the end leaves the package header pointing past the data, which the
    // batch reports and refuses with exit status 4 before touching the flash.
    damaged.resize(damaged.size() - 1000);
    {
        std::ofstream(dir_ / "damaged.pkg", std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.data()),
                   static_cast<std::streamsize>(damaged.size()));
    }
    const Outcome bad = RunBatch(dir_, {"upgrade", "--package", (dir_ / "damaged.pkg").string()});
    EXPECT_EQ(bad.exitCode, 4);
    EXPECT_THAT(bad.err, HasSubstr("the image runs past the end"));
    EXPECT_TRUE(FlashHolds(0, oldImage_));

    const Outcome missing = RunBatch(dir_, {"upgrade", "--package", (dir_ / "none.pkg").string()});
    EXPECT_EQ(missing.exitCode, 4);
    // A missing package also exits with status 4, and the message names the file.
    EXPECT_THAT(missing.err, HasSubstr("none.pkg"));

    const Outcome good = RunBatch(dir_, {"upgrade", "--json", "--package", QUILLON_DEMO_PACKAGE});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_TRUE(FlashHolds(0, newImage_));
}

TEST_F(BatchTest, ExitStatusOfAnEmptyLineAndOfBadCommandLines) {
    // A scenario with no cameras gives exit status 3, which is distinct from a usage error.
    ScenarioBuilder().WriteTo(dir_);
    EXPECT_EQ(RunBatch(dir_, {"upgrade"}).exitCode, 3);
    EXPECT_EQ(RunBatch(dir_, {"--help"}).exitCode, 0);
    // Each of these is a usage error with status 2: no command, an unknown command, a zero job
    // count, --log without a path, and --log given to list.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"burn"},
                                               {"upgrade", "--jobs", "0"},
                                               {"upgrade", "--log"},
                                               {"list", "--log", "x"}}) {
        const Outcome run = RunBatch(dir_, args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_THAT(run.err, HasSubstr("Usage:"));
    }
}

TEST_F(BatchTest, TheListTellsWhatEachCameraHoldsAndWhatFitsIt) {
    ScenarioBuilder b = ThreeOldAndOneOther();
    b.WriteTo(dir_);
    const Outcome run = RunBatch(dir_, {"list", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // list --json prints one JSON object rather than one record per line, with the cameras in
    // scenario order.
    const json survey = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(survey.is_object()) << run.out;
    ASSERT_EQ(survey.at("cameras").size(), 4u);
    const json& first = survey["cameras"][0];
    EXPECT_EQ(first.at("device"), PathOf(b, 0));
    EXPECT_EQ(first.at("usb_vendor"), "1d6b");
    EXPECT_EQ(first.at("chip_id"), "0x88");
    EXPECT_EQ(first.at("firmware_id"), "51444d31");
    // Camera 0 matches the package's first entry exactly; the unmatched camera gets "none" and a
    // reason.
    EXPECT_EQ(first.at("match"), "exact");
    EXPECT_EQ(first.at("entry"), 0);
    EXPECT_THAT(first.at("version").get<std::string>(), HasSubstr("240315"));
    EXPECT_EQ(first.at("rom_code"), "QMCT0 v1");
    const json& other = survey["cameras"][3];
    EXPECT_EQ(other.at("firmware_id"), "51444d39");
    EXPECT_EQ(other.at("match"), "none");
    EXPECT_EQ(other.at("why"), "Firmware and device do not match!");
    // Listing writes nothing.
    EXPECT_TRUE(FlashHolds(0, oldImage_));
}

}  // namespace
}  // namespace quillon_test
