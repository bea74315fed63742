// What each built program does with --help, -V and --version, next to the
// words it already knew: the usage or the version on standard output and
// exit status 0, with no display, no terminal and no camera needed; every
// other word of quillon still opens the dialog, as factory scripts expect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace quillon_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

enum class Program { kQuillon, kPack, kBatch, kUsbcam };

const char* ExeOf(Program program) {
    switch (program) {
        case Program::kQuillon:
            return QUILLON_EXE;
        case Program::kPack:
            return QUILLON_PACK_EXE;
        case Program::kBatch:
            return QUILLON_BATCH_EXE;
        case Program::kUsbcam:
            return QUILLON_USBCAM_EXE;
    }
    return "";
}

// "<program> <the project's version>\n"
std::string VersionOf(const std::string& program) {
    return program + " " + QUILLON_PROJECT_VERSION + "\n";
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

struct OptionCase {
    const char* name;
    Program program;
    const char* words;  // separated by spaces
    const char* lang;
    int exitCode;
    std::string outStart;  // what standard output starts with
    std::string errPart;   // a part of standard error; empty: nothing there
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramOptionsTest : public ::testing::TestWithParam<OptionCase> {
  protected:
    const ScratchDir scratch_;
    const std::filesystem::path& dir_ = scratch_.Path();
};

// Each program runs with standard input at its end, without a terminal, on
// an empty scenario, and with a display that cannot be reached: quillon's
// window front end would end the program if it were started.
TEST_P(ProgramOptionsTest, ExitStatusAndOutput) {
    const OptionCase& c = GetParam();
    { std::ofstream(dir_ / "cameras.json") << R"({"cameras": []})"; }
    Launch launch{
        .exe = ExeOf(c.program),
        .args = Words(c.words),
        .env = {{"LANG", c.lang}, {"DISPLAY", ":97"}, {"QUILLON_SIMULATOR", dir_.string()}}};
    CaptureOutput(launch, dir_, "program");
    const Outcome run = RunProgram(launch);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_THAT(run.out, StartsWith(c.outStart));
    if (c.errPart.empty())
        EXPECT_EQ(run.err, "");
    else
        EXPECT_THAT(run.err, HasSubstr(c.errPart));
}

INSTANTIATE_TEST_SUITE_P(
    Words, ProgramOptionsTest,
    ::testing::Values(OptionCase{"QuillonHelp", Program::kQuillon, "--help", kEnglish, 0,
                                 "Usage: quillon [-h] [--help] [-V | --version]\n", ""},
                      OptionCase{"QuillonHelpChinese", Program::kQuillon, "--help", kChinese, 0,
                                 "用法: quillon [-h] [--help] [-V | --version]\n", ""},
                      OptionCase{"QuillonShortVersion", Program::kQuillon, "-V", kEnglish, 0,
                                 VersionOf("quillon"), ""},
                      OptionCase{"QuillonVersion", Program::kQuillon, "--version", kChinese, 0,
                                 VersionOf("quillon"), ""},
                      // The first word that asks for information wins, wherever it stands.
                      OptionCase{"QuillonVersionBeforeHelp", Program::kQuillon,
                                 "-x --version --help", kEnglish, 0, VersionOf("quillon"), ""},
                      OptionCase{"QuillonHelpBeforeVersion", Program::kQuillon, "foo --help -V",
                                 kEnglish, 0, "Usage: quillon", ""},
                      OptionCase{"PackHelp", Program::kPack, "--help", kEnglish, 0,
                                 "usage:\n  quillon-pack create OUTPUT", ""},
                      OptionCase{"PackShortVersion", Program::kPack, "-V", kEnglish, 0,
                                 VersionOf("quillon-pack"), ""},
                      OptionCase{"PackVersion", Program::kPack, "--version", kEnglish, 0,
                                 VersionOf("quillon-pack"), ""},
                      OptionCase{"PackUnknownCommand", Program::kPack, "--verbose", kEnglish, 2, "",
                                 "quillon-pack: unknown command '--verbose'\n\nusage:"},
                      OptionCase{"PackVersionIsNoCreateOption", Program::kPack,
                                 "create out --version", kEnglish, 2, "",
                                 "quillon-pack: unknown option '--version'"},
                      OptionCase{"BatchHelp", Program::kBatch, "--help", kEnglish, 0,
                                 "Usage:\n  quillon-batch list", ""},
                      OptionCase{"BatchHelpChinese", Program::kBatch, "--help", kChinese, 0,
                                 "用法:\n  quillon-batch list", ""},
                      OptionCase{"BatchShortVersion", Program::kBatch, "-V", kEnglish, 0,
                                 VersionOf("quillon-batch"), ""},
                      OptionCase{"BatchVersionAfterACommand", Program::kBatch,
                                 "upgrade --json --version", kChinese, 0,
                                 VersionOf("quillon-batch"), ""},
                      OptionCase{"BatchUnknownCommand", Program::kBatch, "burn", kEnglish, 2, "",
                                 "quillon-batch: unknown command 'burn'\n\nUsage:"},
                      OptionCase{"BatchUnknownOption", Program::kBatch, "list -v", kEnglish, 2, "",
                                 "quillon-batch: unknown option '-v'"},
                      OptionCase{"UsbcamHelp", Program::kUsbcam, "--help", kEnglish, 0,
                                 "usage: quillon-usbcam [--only LIST] SCENARIO_DIR\n", ""},
                      OptionCase{"UsbcamShortVersion", Program::kUsbcam, "-V", kEnglish, 0,
                                 VersionOf("quillon-usbcam"), ""},
                      OptionCase{"UsbcamVersion", Program::kUsbcam, "--version", kEnglish, 0,
                                 VersionOf("quillon-usbcam"), ""},
                      OptionCase{"UsbcamUnknownOption", Program::kUsbcam, "--verbose", kEnglish, 2,
                                 "", "usage: quillon-usbcam"}),
    [](const auto& info) { return std::string(info.param.name); });

// The usage is the whole table of options, in the user's language.
TEST(ProgramOptionsTextTest, TheQuillonUsageNamesEveryOptionInBothLanguages) {
    const ScratchDir scratch;
    for (const char* lang : {kEnglish, kChinese}) {
        SCOPED_TRACE(lang);
        const Outcome run = RunQuillon(scratch.Path(), {"--help"}, lang);
        EXPECT_EQ(run.exitCode, 0);
        for (const char* option : {"-h, /h", "--help", "-V, --version", "QUILLON_SIMULATOR",
                                   "QUILLON_DEVICE", "QUILLON_UI"})
            EXPECT_THAT(run.out, HasSubstr(option));
    }
}

TEST(ProgramOptionsTextTest, AnAnswerThatCannotBeWrittenIsAFailure) {
    // A script that reads the version must not take a missing one for an
    // answer: the text lost to a full disk gives exit status 2 and a reason.
    const ScratchDir scratch;
    for (const char* word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        Launch launch = QuillonLaunch(scratch.Path(), {word});
        launch.out = Output::kFull;
        const Outcome run = RunProgram(launch);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_THAT(run.err, HasSubstr("quillon: cannot write to standard output"));
    }
}

// quillon on a camera it would upgrade.
class QuillonWordsTest : public DemoPackageTest {
  protected:
    void SetUp() override {
        DemoPackageTest::SetUp();
        if (IsSkipped()) return;
        ScenarioBuilder b;
        DemoCamera(b, oldImage_);
        b.WriteTo(dir_);
    }
};

TEST_F(QuillonWordsTest, HelpNextToTheAutomaticModeWinsAndNothingIsWritten) {
    const std::map<std::string, std::string> cases{
        {"-h --help", "Usage: quillon"}, {"--help -h", "Usage: quillon"}, {"/h -V", "quillon "}};
    for (const auto& [words, outStart] : cases) {
        SCOPED_TRACE(words);
        const Outcome run = RunQuillon(dir_, Words(words), kEnglish);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, StartsWith(outStart));
        EXPECT_TRUE(FileStartsWith(FlashFile(dir_, 0), oldImage_));
    }
}

class OtherWordsTest : public QuillonWordsTest,
                       public ::testing::WithParamInterface<const char*> {};

// With standard input not a terminal, the console dialog takes its commands
// from it: "1" presses UPDATE, so the camera upgraded shows the dialog was
// there. The automatic mode would have exited 1.
TEST_P(OtherWordsTest, OpenTheDialogAsBefore) {
    const Outcome run = RunPressingUpdate(dir_, Words(GetParam()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Updating......\nUpdate successed\n");
    EXPECT_TRUE(FileStartsWith(FlashFile(dir_, 0), newImage_));
}

INSTANTIATE_TEST_SUITE_P(Words, OtherWordsTest,
                         ::testing::Values("-x", "foo", "-help", "-v", "/V", "-H --helpful"));

}  // namespace
}  // namespace quillon_test
