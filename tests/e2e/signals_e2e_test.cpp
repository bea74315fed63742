// The built quillon under the signals and the standard streams a shell, a
// terminal or a factory script gives it: a signal to end the program during
// a burn waits for the burn's end, outside a burn it ends the program as
// always; a reader that went away, a full disk or a closed descriptor costs
// output, never a step of the upgrade or its exit code.
//
// Burns that a signal must meet in their middle run on the real clock with
// some latency per exchange, so that they last a few seconds; the signal is
// sent once the trace shows the chip erase, never after a fixed time.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/testing/scenario_builder.h"

extern char** environ;

namespace quillon_test {
namespace {

namespace fs = std::filesystem;

// Generous: a burn here takes about four seconds, longer under sanitizers.
constexpr int kBoundMs = 120000;

constexpr char kNoticeEn[] =
    "quillon: The upgrade is finishing and must not be interrupted; quillon ends when it is "
    "done.\n";
constexpr char kNoticeZh[] = "quillon: 升级正在完成，不能中断；完成后 quillon 将退出。\n";
// The chip-erase command (0x60) written to the SPI engine's transmit register
// of an arch 1 chip: from here on the camera holds no firmware until the burn
// has ended.
constexpr char kEraseLine[] = " SET 1 028e6000 ";

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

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

enum class In { kNull, kOpenPipe, kClosed };
enum class Out { kFile, kReaderGone, kFull, kClosed };

struct Launch {
    std::vector<std::string> args;
    std::string lang = "en_US.UTF-8";
    In in = In::kNull;
    Out out = Out::kFile;
    bool errClosed = false;
};

struct Outcome {
    bool exited = false;  // false: ended by a signal (or did not end in time)
    int exitCode = -1;
    int signal = 0;
    std::string out, err;
};

// quillon running on the scenario in `dir`, with the console front end.
class RunningQuillon {
  public:
    RunningQuillon(const fs::path& dir, const Launch& launch) : dir_(dir) {
        // Watched before the start, so that no line of the trace slips by.
        inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ >= 0) inotify_add_watch(inotify_, dir.c_str(), IN_MODIFY | IN_CREATE);
        Start(launch);
    }
    ~RunningQuillon() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {pidfd_, inotify_, inWrite_})
            if (fd >= 0) ::close(fd);
    }
    RunningQuillon(const RunningQuillon&) = delete;
    RunningQuillon& operator=(const RunningQuillon&) = delete;

    [[nodiscard]] bool Started() const { return pidfd_ >= 0; }
    void Type(const std::string& text) {
        ASSERT_GE(inWrite_, 0);
        ASSERT_EQ(::write(inWrite_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void Signal(int sig) { ::kill(pid_, sig); }

    // True once the trace has a line holding `part`; false when quillon
    // ended first or the bound passed.
    bool WaitForTrace(const std::string& part) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        for (;;) {
            if (ReadText(dir_ / "trace.txt").find(part) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
            if (fds[1].revents & POLLIN)
                return ReadText(dir_ / "trace.txt").find(part) != std::string::npos;
            char events[4096];
            while (::read(inotify_, events, sizeof events) > 0) {
            }
        }
    }

    // Waits (within the bound) for quillon to end; kills it if it does not.
    // Its input ends first, unless `keepInput`.
    Outcome Finish(bool keepInput = false) {
        Outcome outcome;
        if (inWrite_ >= 0 && !keepInput) {
            ::close(inWrite_);
            inWrite_ = -1;
        }
        pollfd done{pidfd_, POLLIN, 0};
        if (::poll(&done, 1, kBoundMs) != 1) {
            ADD_FAILURE() << "quillon did not end within " << kBoundMs << " ms";
            ::kill(pid_, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        outcome.exited = WIFEXITED(status);
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        outcome.out = ReadText(dir_ / "quillon.out");
        outcome.err = ReadText(dir_ / "quillon.err");
        return outcome;
    }

  private:
    void Start(const Launch& launch) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG" ||
                name == "QUILLON_UI" || name.rfind("QUILLON_SIMULATOR", 0) == 0 ||
                name == "DISPLAY" || name == "WAYLAND_DISPLAY")
                continue;
            env.push_back(entry);
        }
        env.push_back("LANG=" + launch.lang);
        env.push_back("QUILLON_UI=console");
        env.push_back("QUILLON_SIMULATOR=" + dir_.string());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string exe = QUILLON_EXE;
        std::vector<std::string> argStrings{exe};
        argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
        std::vector<char*> argv;
        for (std::string& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int inPipe[2] = {-1, -1};
        int outPipe[2] = {-1, -1};
        switch (launch.in) {
            case In::kNull:
                posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
                break;
            case In::kOpenPipe:
                if (::pipe2(inPipe, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
                posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
                break;
            case In::kClosed:
                posix_spawn_file_actions_addclose(&actions, 0);
                break;
        }
        const std::string outPath = (dir_ / "quillon.out").string();
        switch (launch.out) {
            case Out::kFile:
                posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
                break;
            case Out::kReaderGone:
                // The reader is gone before quillon writes a byte.
                if (::pipe2(outPipe, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
                ::close(outPipe[0]);
                posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
                break;
            case Out::kFull:
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
                break;
            case Out::kClosed:
                posix_spawn_file_actions_addclose(&actions, 1);
                break;
        }
        const std::string errPath = (dir_ / "quillon.err").string();
        if (launch.errClosed)
            posix_spawn_file_actions_addclose(&actions, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);

        // What a shell gives a program it starts: no signal blocked, the
        // ones at stake at their default action.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        const int rc = posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (inPipe[0] >= 0) ::close(inPipe[0]);
        if (outPipe[1] >= 0) ::close(outPipe[1]);
        inWrite_ = inPipe[1];
        if (rc != 0) {
            ADD_FAILURE() << "cannot run " << exe << ": " << std::strerror(rc);
            pid_ = -1;
            return;
        }
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }

    fs::path dir_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int pidfd_ = -1;
    int inotify_ = -1;
    int inWrite_ = -1;
};

// The camera of the demo package (chip 0x88, ROM "QMCT0") holding `firmware`.
void DemoCamera(ScenarioBuilder& b, const std::vector<uint8_t>& firmware) {
    b.AddCamera()
        .Register(0x101F, 0x5A)
        .Register(0x80F0, 0x88)
        .ReadOnly(0x80F0, 0xFF)
        .Arch(1)
        .CommandRegisters()
        .Rom(0xAFF8, "QMCT0", 1, 0x46)
        .FlashSize(0x40000)
        .FlashId(0x9F, {0xC2, 0x20, 0x10})
        .FlashData(0, firmware)
        .EraseMs(500);
}

class SignalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!QUILLON_EMBEDDED_PACKAGE_IS_DEMO)
            GTEST_SKIP() << "quillon carries another package than the demo package";
        oldImage_ = ReadBytes(QUILLON_DEMO_FIRMWARE_OLD);
        newImage_ = ReadBytes(QUILLON_DEMO_FIRMWARE_NEW);
        ASSERT_FALSE(oldImage_.empty());
        ASSERT_NE(oldImage_, newImage_);
        dir_ = MakeTempDir();
        // pidfd_open came with Linux 5.3; without it there is no bounded wait
        // for the child that does not sleep.
        const int self = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
        if (self < 0) GTEST_SKIP() << "this kernel has no pidfd_open: " << std::strerror(errno);
        ::close(self);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // The demo camera on the real clock, so that a burn lasts a few seconds,
    // or on the virtual clock when time does not matter.
    void WriteScenario(bool realClock) {
        ScenarioBuilder b;
        if (realClock) b.RealClock().LatencyUs(100);
        b.TraceFile("trace.txt");
        DemoCamera(b, oldImage_);
        b.WriteTo(dir_);
    }
    bool HoldsNewImage() const {
        std::vector<uint8_t> flash = ReadBytes(dir_ / "cam0.bin");
        if (flash.size() > newImage_.size()) flash.resize(newImage_.size());
        return flash == newImage_;
    }
    bool HoldsOldImage() const {
        std::vector<uint8_t> flash = ReadBytes(dir_ / "cam0.bin");
        if (flash.size() > oldImage_.size()) flash.resize(oldImage_.size());
        return flash == oldImage_;
    }
    std::string Trace() const { return ReadText(dir_ / "trace.txt"); }

    fs::path dir_;
    std::vector<uint8_t> oldImage_, newImage_;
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
    RunningQuillon quillon(dir_, {{"-h"}, c.lang});
    ASSERT_TRUE(quillon.Started());
    ASSERT_TRUE(quillon.WaitForTrace(kEraseLine)) << "the burn did not reach its erase";
    quillon.Signal(c.signal);
    // A second one, as an impatient user presses again.
    quillon.Signal(c.signal);
    const Outcome run = quillon.Finish();

    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(Count(run.err, c.notice), 1u) << run.err;
    EXPECT_TRUE(HoldsNewImage());
    EXPECT_TRUE(FinishingStepRan(Trace()));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDuringAutomaticBurnTest,
    ::testing::Values(
        BurnCase{SIGINT, "en_US.UTF-8", "Updating......\nUpdate successed\n", kNoticeEn},
        BurnCase{SIGTERM, "zh_CN.UTF-8", "更新中......\n升级成功\n", kNoticeZh},
        BurnCase{SIGHUP, "en_US.UTF-8", "Updating......\nUpdate successed\n", kNoticeEn}),
    [](const auto& info) { return std::string(SignalName(info.param.signal)); });

TEST_F(SignalsTest, DuringACommandedBurnTheDialogClosesWhenTheBurnHasFinished) {
    // Standard input stays open: without the signal the dialog would wait
    // for the next command.
    WriteScenario(true);
    Launch launch;
    launch.in = In::kOpenPipe;
    RunningQuillon quillon(dir_, launch);
    ASSERT_TRUE(quillon.Started());
    quillon.Type("1\n");
    ASSERT_TRUE(quillon.WaitForTrace(kEraseLine)) << "the burn did not reach its erase";
    quillon.Signal(SIGINT);
    const Outcome run = quillon.Finish(/*keepInput=*/true);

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
    Launch launch;
    launch.in = In::kOpenPipe;
    RunningQuillon quillon(dir_, launch);
    ASSERT_TRUE(quillon.Started());
    ASSERT_TRUE(quillon.WaitForTrace(" GET ")) << "quillon did not look at the camera";
    quillon.Signal(GetParam());
    const Outcome run = quillon.Finish(/*keepInput=*/true);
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
    Launch launch;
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
    RunningQuillon quillon(dir_, c.launch);
    ASSERT_TRUE(quillon.Started());
    const Outcome run = quillon.Finish();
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
            "OutputReaderGone", {{"-h"}, "en_US.UTF-8", In::kNull, Out::kReaderGone}, 1, true},
        StreamsCase{"OutputDeviceFull", {{"-h"}, "en_US.UTF-8", In::kNull, Out::kFull}, 1, true},
        StreamsCase{
            "AllStreamsClosed", {{"-h"}, "en_US.UTF-8", In::kClosed, Out::kClosed, true}, 1, true},
        // The dialog reads the end of its input at once and closes, as on
        // /dev/null, rather than waiting on its own wake-up pipe.
        StreamsCase{"InputClosed", {{}, "en_US.UTF-8", In::kClosed, Out::kFile}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon_test
