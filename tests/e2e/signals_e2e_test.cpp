// The built quillon under the signals and the standard streams a shell, a
// terminal or a factory script gives it: a signal to end the program during
// a burn waits for the burn's end, outside a burn it ends the program as
// always; a reader that went away, a full disk or a closed descriptor costs
// output, never a step of the upgrade or its exit code.
//
// Burns that a signal must meet in their middle run on the real clock with
// some latency per exchange, so that they last a few seconds; the signal is
// sent once the trace shows the chip erase, never after a fixed time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace quillon_test {
namespace {

namespace fs = std::filesystem;

// Generous: a burn here takes about four seconds, longer under sanitizers.
constexpr std::chrono::milliseconds kBound{120000};

constexpr char kNoticeEn[] =
    "quillon: The upgrade is finishing and must not be interrupted; quillon ends when it is "
    "done.\n";
constexpr char kNoticeZh[] = "quillon: 升级正在完成，不能中断；完成后 quillon 将退出。\n";
// The chip-erase command (0x60) written to the SPI engine's transmit register
// of an arch 1 chip: from here on the camera holds no firmware until the burn
// has ended.
constexpr char kEraseLine[] = " SET 1 028e6000 ";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Whether the upgrade's finishing step reached the camera: after the burn's
// last block exchange (selector 6) the library asks for the ROM bytes
// (selector 4) again and writes the finishing register.
bool FinishingStepRan(const std::string& trace) {
    const std::vector<std::string> lines = Lines(trace);
    size_t lastBlock = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(" 6 ") != std::string::npos) lastBlock = i;
    if (lastBlock == lines.size()) return false;
    bool romAsked = false;
    for (size_t i = lastBlock + 1; i < lines.size(); ++i)
        romAsked = romAsked || lines[i].find(" SET 4 ") != std::string::npos;
    return romAsked && lines.back().find(" SET 1 ") != std::string::npos;
}

// How quillon is started: its arguments, language and standard streams.
struct Invocation {
    std::vector<std::string> args{};
    std::string lang = kEnglish;
    Input in = Input::kNull;
    Output out = Output::kFile;
    Output err = Output::kFile;
};

class SignalsTest : public DemoPackageTest {
  protected:
    void SetUp() override {
        DemoPackageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // pidfd_open came with Linux 5.3; without it there is no bounded wait
        // for the child that does not sleep.
        const int self = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
        if (self < 0) GTEST_SKIP() << "this kernel has no pidfd_open: " << std::strerror(errno);
        ::close(self);
    }

    // The demo camera on the real clock, so that a burn lasts a few seconds,
    // or on the virtual clock when time does not matter.
    void WriteScenario(bool realClock) {
        ScenarioBuilder b;
        if (realClock) b.RealClock().LatencyUs(100);
        b.TraceFile("trace.txt");
        DemoCamera(b, oldImage_).EraseMs(500);
        b.WriteTo(dir_);
    }
    Launch Quillon(const Invocation& streams) const {
        Launch launch = QuillonLaunch(dir_, streams.args, streams.lang);
        launch.in = streams.in;
        launch.out = streams.out;
        launch.err = streams.err;
        return launch;
    }
    // True once the trace has a line holding `part`; false when quillon
    // ended first or the bound passed.
    bool TraceReaches(const RunningProgram& quillon, const std::string& part) const {
        return quillon.WaitUntilFileHolds(dir_ / "trace.txt", part, kBound);
    }
    bool HoldsNewImage() const { return FileStartsWith(FlashFile(dir_, 0), newImage_); }
    bool HoldsOldImage() const { return FileStartsWith(FlashFile(dir_, 0), oldImage_); }
    std::string Trace() const { return ReadText(dir_ / "trace.txt"); }
};

const char* SignalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "SIGHUP";
    }
}

// --- during a burn ---

struct BurnCase {
    int signal;
    const char* lang;
    const char* out;
    const char* notice;
};

void PrintTo(const BurnCase& c, std::ostream* os) {
    *os << SignalName(c.signal) << " " << c.lang;
}

class SignalDuringAutomaticBurnTest : public SignalsTest,
                                      public ::testing::WithParamInterface<BurnCase> {};

TEST_P(SignalDuringAutomaticBurnTest, TheBurnFinishesAndTheExitCodeIsTheUpgrades) {
    const BurnCase& c = GetParam();
    WriteScenario(true);
    RunningProgram quillon(Quillon({{"-h"}, c.lang}));
    ASSERT_TRUE(quillon.Started());
    ASSERT_TRUE(TraceReaches(quillon, kEraseLine)) << "the burn did not reach its erase";
    quillon.Signal(c.signal);
    // A second one, as an impatient user presses again.
    quillon.Signal(c.signal);
    const Outcome run = quillon.Finish(kBound);

    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(Count(run.err, c.notice), 1u) << run.err;
    EXPECT_TRUE(HoldsNewImage());
    EXPECT_TRUE(FinishingStepRan(Trace()));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDuringAutomaticBurnTest,
    ::testing::Values(BurnCase{SIGINT, kEnglish, "Updating......\nUpdate successed\n", kNoticeEn},
                      BurnCase{SIGTERM, kChinese, "更新中......\n升级成功\n", kNoticeZh},
                      BurnCase{SIGHUP, kEnglish, "Updating......\nUpdate successed\n", kNoticeEn}),
    [](const auto& info) { return std::string(SignalName(info.param.signal)); });

TEST_F(SignalsTest, DuringACommandedBurnTheDialogClosesWhenTheBurnHasFinished) {
    // Standard input stays open: without the signal the dialog would wait
    // for the next command.
    WriteScenario(true);
    RunningProgram quillon(Quillon({.in = Input::kPipe}));
    ASSERT_TRUE(quillon.Started());
    quillon.Type("1\n");
    ASSERT_TRUE(TraceReaches(quillon, kEraseLine)) << "the burn did not reach its erase";
    quillon.Signal(SIGINT);
    const Outcome run = quillon.Finish(kBound, AtFinish::kKeepInput);

    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Updating......\nUpdate successed\n");
    EXPECT_EQ(Count(run.err, kNoticeEn), 1u) << run.err;
    EXPECT_TRUE(HoldsNewImage());
    EXPECT_TRUE(FinishingStepRan(Trace()));
}

// --- outside a burn ---

class SignalOutsideABurnTest : public SignalsTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalOutsideABurnTest, EndsTheProgramAtOnceAsAlways) {
    // The dialog waits for a command, its input open; the trace shows the
    // matching done at its start, well after the signals were taken over.
    WriteScenario(false);
    RunningProgram quillon(Quillon({.in = Input::kPipe}));
    ASSERT_TRUE(quillon.Started());
    ASSERT_TRUE(TraceReaches(quillon, " GET ")) << "quillon did not look at the camera";
    quillon.Signal(GetParam());
    const Outcome run = quillon.Finish(kBound, AtFinish::kKeepInput);
    EXPECT_FALSE(run.exited) << "exit code " << run.exitCode;
    EXPECT_EQ(run.signal, GetParam());
    EXPECT_EQ(Count(run.err, kNoticeEn), 0u) << run.err;
    EXPECT_TRUE(HoldsOldImage());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalOutsideABurnTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(SignalName(info.param)); });

// --- standard streams ---

struct StreamsCase {
    const char* name;
    Invocation streams;
    int exitCode;
    bool upgraded;
};

void PrintTo(const StreamsCase& c, std::ostream* os) {
    *os << c.name;
}

class StandardStreamsTest : public SignalsTest,
                            public ::testing::WithParamInterface<StreamsCase> {};

TEST_P(StandardStreamsTest, OutputThatCannotBeWrittenCostsNoStepAndNoExitCode) {
    const StreamsCase& c = GetParam();
    WriteScenario(false);
    RunningProgram quillon(Quillon(c.streams));
    ASSERT_TRUE(quillon.Started());
    const Outcome run = quillon.Finish(kBound);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.upgraded) {
        EXPECT_TRUE(HoldsNewImage());
        EXPECT_TRUE(FinishingStepRan(Trace()));
    } else {
        EXPECT_TRUE(HoldsOldImage());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StandardStreamsTest,
    ::testing::Values(
        // quillon -h | head -c 1, with head gone before the first line.
        StreamsCase{
            "OutputReaderGone", {{"-h"}, kEnglish, Input::kNull, Output::kReaderGone}, 1, true},
        StreamsCase{"OutputDeviceFull", {{"-h"}, kEnglish, Input::kNull, Output::kFull}, 1, true},
        StreamsCase{"AllStreamsClosed",
                    {{"-h"}, kEnglish, Input::kClosed, Output::kClosed, Output::kClosed},
                    1,
                    true},
        // The dialog reads the end of its input at once and closes, as on
        // /dev/null, rather than waiting on its own wake-up pipe.
        StreamsCase{"InputClosed", {{}, kEnglish, Input::kClosed, Output::kFile}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon_test
