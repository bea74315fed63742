// quillon-batch's parts that decide something on their own: the command
// line, the exit status, the records' JSON, what a device path tells.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "camlib/library_state.h"
#include "tests/testing/scenario_builder.h"
#include "tools/batch/batch_options.h"
#include "tools/batch/camera_record.h"
#include "tools/batch/camera_survey.h"
#include "tools/batch/progress_display.h"
#include "transport/timed_calls.h"

namespace quillon::batch {
namespace {

Options Parse(std::vector<std::string_view> args) {
    return ParseOptions(args);
}

// Options may follow the command in any order. Without them, jobs stays 0, json stays off and log
// stays unset.
TEST(BatchOptionsTest, UpgradeTakesItsOptionsInAnyOrder) {
    const Options o =
        Parse({"upgrade", "--log", "h.jsonl", "--json", "--jobs", "3", "--package", "fw.pkg"});
    EXPECT_EQ(o.command, Options::Command::kUpgrade);
    EXPECT_EQ(o.log, "h.jsonl");
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.jobs, 3u);
    EXPECT_EQ(o.package, "fw.pkg");
    const Options plain = Parse({"upgrade"});
    EXPECT_EQ(plain.jobs, 0u);
    EXPECT_FALSE(plain.json);
    EXPECT_FALSE(plain.log);
}

// --worker takes the place of a command, and its value is kept as the device path.
TEST(BatchOptionsTest, TheWorkerNamesItsCamera) {
    const Options o = Parse({"--worker", "usb#vid_1d6b&pid_0102", "--package", "p"});
    EXPECT_EQ(o.command, Options::Command::kWorker);
    EXPECT_EQ(o.device, "usb#vid_1d6b&pid_0102");
    EXPECT_EQ(o.package, "p");
}

// --help anywhere on the line makes the command kHelp, even after other valid options.
TEST(BatchOptionsTest, HelpAnywhereWins) {
    EXPECT_EQ(Parse({"--help"}).command, Options::Command::kHelp);
    EXPECT_EQ(Parse({"upgrade", "--json", "--help"}).command, Options::Command::kHelp);
}

TEST(BatchOptionsTest, BadCommandLinesAreRefused) {
    // Each line must throw UsageError: no command, an unknown command, an option without its
    // value, a job count that is zero, negative, not a whole number or too large, an unknown
    // option, options that list does not take, and --worker without a device.
    const std::vector<std::vector<std::string_view>> bad{
        {},
        {"burn"},
        {"upgrade", "--jobs"},
        {"upgrade", "--jobs", "0"},
        {"upgrade", "--jobs", "-1"},
        {"upgrade", "--jobs", "2x"},
        {"upgrade", "--jobs", "99999"},
        {"upgrade", "--log"},
        {"upgrade", "--verbose"},
        {"list", "--jobs", "2"},
        {"list", "--log", "x"},
        {"--worker"},
    };
    // The argument count streamed on failure tells which case broke.
    for (const auto& args : bad) EXPECT_THROW((void)Parse(args), UsageError) << args.size();
}

CameraRecord WithResult(const char* result) {
    CameraRecord r;
    r.result = result;
    return r;
}

struct StatusCase {
    std::vector<const char*> results;
    int status;
};

TEST(ExitStatusTest, OneStatusForEachOutcome) {
    using namespace result;
    // Upgraded and skipped cameras alone give kExitUpgraded. Any failure, unplugged or streaming
    // camera, dead worker or unstarted camera gives kExitSomeFailed, even beside left-out cameras.
    // Left-out cameras without failures give kExitLeftOut, and only skipped cameras or no records
    // give kExitNoMatchingCamera.
    const std::vector<StatusCase> cases{
        {{kUpgraded, kUpgraded, kSkipped}, kExitUpgraded},
        {{kUpgraded, kStreaming}, kExitSomeFailed},
        {{kUpgraded, kUnplugged}, kExitSomeFailed},
        {{kUpgraded, kWorkerDied}, kExitSomeFailed},
        {{kNotStarted}, kExitSomeFailed},
        // A failure says more than a camera that was left out.
        {{kLeftOut, kFailed}, kExitSomeFailed},
        {{kUpgraded, kLeftOut}, kExitLeftOut},
        {{kLeftOut}, kExitLeftOut},
        {{kSkipped, kSkipped}, kExitNoMatchingCamera},
        {{}, kExitNoMatchingCamera},
    };
    for (const StatusCase& c : cases) {
        std::vector<CameraRecord> records;
        for (const char* r : c.results) records.push_back(WithResult(r));
        EXPECT_EQ(ExitStatus(records), c.status) << ::testing::PrintToString(c.results);
    }
}

TEST(CameraRecordTest, RoundTripsThroughJson) {
    CameraRecord r;
    r.device = "usb#vid_1d6b&pid_0102&mi_00#6&1";
    r.name = "摄像头";
    r.versionBefore = "a";
    r.versionAfter = "b";
    r.result = result::kUpgraded;
    r.error = 13;
    r.message = "m";
    r.seconds = 1.5;
    // The record goes to JSON, to text and back, so each field must survive both the encoder and
    // the parser. The non-ASCII name checks that UTF-8 text passes unchanged.
    const CameraRecord back = RecordFromJson(nlohmann::json::parse(JsonText(RecordToJson(r))));
    EXPECT_EQ(back.device, r.device);
    EXPECT_EQ(back.name, r.name);
    EXPECT_EQ(back.versionBefore, "a");
    EXPECT_EQ(back.versionAfter, "b");
    EXPECT_EQ(back.result, r.result);
    EXPECT_EQ(back.error, 13);
    EXPECT_EQ(back.message, "m");
    EXPECT_DOUBLE_EQ(back.seconds, 1.5);
    // An object with only a device field is not a record, so RecordFromJson throws a json
    // exception.
    EXPECT_THROW((void)RecordFromJson(nlohmann::json{{"device", "x"}}), nlohmann::json::exception);
}

TEST(CameraRecordTest, BytesThatAreNoUtf8StillMakeJson) {
    CameraRecord r;
    // The bytes FF and FE never occur in UTF-8. Each comes back as U+FFFD, whose UTF-8 is EF BF
    // BD, instead of making the text unparseable.
    r.name = "cam\xff\xfe";
    const nlohmann::json back = nlohmann::json::parse(JsonText(RecordToJson(r)));
    EXPECT_EQ(back["name"], "cam\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(PathFactsTest, RealCameraPathsTellVendorProductPortAndNode) {
    // From a real path, vendor and product come from the vid_ and pid_ parts, the port from the
    // next segment, and a /dev node from the last segment.
    const PathFacts real = FactsFromPath("usb\\vid_046d&pid_0825&mi_00\\1-1.2\\video0");
    EXPECT_EQ(real.usbVendor, "046d");
    EXPECT_EQ(real.usbProduct, "0825");
    EXPECT_EQ(real.port, "1-1.2");
    EXPECT_EQ(real.node, "/dev/video0");
    // A simulated camera's path carries only the USB identity.
    const PathFacts simulated = FactsFromPath("usb#vid_1d6b&pid_0102&mi_00#6&1a2b3c4d&0&1000");
    EXPECT_EQ(simulated.usbVendor, "1d6b");
    EXPECT_EQ(simulated.usbProduct, "0102");
    EXPECT_EQ(simulated.port, kUnknown);
    EXPECT_EQ(simulated.node, kUnknown);
    // A vid_ with too few digits and no pid_ leaves both vendor and product unknown.
    const PathFacts none = FactsFromPath("vid_12");
    EXPECT_EQ(none.usbVendor, kUnknown);
    EXPECT_EQ(none.usbProduct, kUnknown);
}

class SurveyTest : public ::testing::Test {
  protected:
    // Library state is reset before each test. TearDown waits for timed workers first, so the
    // reset does not run while they still work.
    void SetUp() override { ResetLibraryForTesting(); }
    void TearDown() override {
        WaitForTimedWorkers();
        ResetLibraryForTesting();
    }
};

// What `quillon-batch list` shows of each camera's parts: the ROM code with its
// version and the flash's JEDEC ID, in the JSON and in the text, and unknown
// where the camera does not tell them.
TEST_F(SurveyTest, ListShowsRomCodeAndFlashId) {
    quillon_test::ScenarioBuilder b;
    // The three cameras cover both parts present, no ROM code and no flash, and the survey must
    // keep them in this order.
    b.AddCamera()
        .Register(0x80F0, 0x88)
        .Arch(1)
        .Rom(0xAFF8, "QMCT0", 1)
        .FlashId(0x9F, {0xC2, 0x20, 0x13});
    b.AddCamera().Register(0x80F0, 0x88).Arch(1).FlashId(0x90, {0xBF, 0x48});  // no ROM code
    b.AddCamera().Register(0x80F0, 0x88).Arch(1).Rom(0xAFF8, "QMCT0", 2);      // no flash
    auto sim = b.Install();
    const FwPackage package;
    // True asks the survey to identify the flash; the next test passes false and gets no flash ID.
    const nlohmann::json survey = TakeSurvey(package, true, ui::Language::kEnglish);
    ASSERT_EQ(survey.at("cameras").size(), 3u) << survey.dump();
    const nlohmann::json& cameras = survey["cameras"];
    EXPECT_EQ(cameras[0].at("rom_code"), "QMCT0 v1");
    // The flash ID shows as lower-case hex bytes joined by spaces, and the ROM code as its text,
    // then v and its version.
    EXPECT_EQ(cameras[0].at("flash_id"), "c2 20 13");
    EXPECT_EQ(cameras[1].at("rom_code"), kUnknown);
    EXPECT_EQ(cameras[1].at("flash_id"), "bf 48");
    EXPECT_EQ(cameras[2].at("rom_code"), "QMCT0 v2");
    EXPECT_EQ(cameras[2].at("flash_id"), kUnknown);

    const std::string text = FormatSurvey(survey);
    // The text form indents each field by two spaces and writes an unknown field as the word
    // unknown.
    EXPECT_THAT(text, ::testing::HasSubstr("  rom_code: QMCT0 v1\n  flash_id: c2 20 13\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("  rom_code: unknown\n  flash_id: bf 48\n"));
}

// The scan before an upgrade leaves the flash alone: no flash ID.
TEST_F(SurveyTest, ScanWithoutFlashIdentificationLeavesFlashIdUnknown) {
    quillon_test::ScenarioBuilder b;
    b.AddCamera()
        .Register(0x80F0, 0x88)
        .Arch(1)
        .Rom(0xAFF8, "QMCT0", 1)
        .FlashId(0x9F, {0xC2, 0x20, 0x13});
    auto sim = b.Install();
    const FwPackage package;
    const nlohmann::json survey = TakeSurvey(package, false, ui::Language::kEnglish);
    ASSERT_EQ(survey.at("cameras").size(), 1u) << survey.dump();
    EXPECT_EQ(survey["cameras"][0].at("rom_code"), "QMCT0 v1");
    EXPECT_EQ(survey["cameras"][0].at("flash_id"), kUnknown);
}

TEST(ProgressDisplayTest, LinesAreCutWithoutSplittingACharacter) {
    EXPECT_EQ(CutToWidth("abc", 5), "abc");
    EXPECT_EQ(CutToWidth("abcdef", 3), "abc");
    // "升" is three bytes: cutting inside it drops it whole.
    EXPECT_EQ(CutToWidth("a升级", 3), "a");
    // At 4 the cut lands right after 升, which is kept whole.
    EXPECT_EQ(CutToWidth("a升级", 4), "a升");
}

}  // namespace
}  // namespace quillon::batch
