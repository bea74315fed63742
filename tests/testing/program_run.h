// Running a built program from a test, as a shell, a terminal or a factory
// script would: its arguments, an explicit environment, its standard streams
// set up one way or another, and what it left behind once it has ended (exit
// code or signal, standard output and error).
//
//   Launch launch{.exe = QUILLON_EXE, .args = {"-h"}, .env = {{"LANG", "C.UTF-8"}}};
//   CaptureOutput(launch, dir, "quillon");        // dir/quillon.out, dir/quillon.err
//   const Outcome run = RunProgram(launch);
//   EXPECT_EQ(run.exitCode, 1) << run.err;
//
// RunningProgram keeps the program running meanwhile, for a test that signals
// it, types to it, or starts a second one beside it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_test {

// --- files a program reads or leaves behind ---

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);
// The first `length` bytes of the file, fewer when it is shorter.
std::vector<uint8_t> FileStart(const std::filesystem::path& path, size_t length);
// Whether the file begins with `bytes` (a flash file is larger than the
// image burnt into it).
bool FileStartsWith(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// Replaces the file's contents with `bytes`.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// --- the environment a program gets ---

// Variables that steer the programs under test: language (LANG, LANGUAGE,
// LC_*), front end and display, the cameras used and their simulation
// (QUILLON_*). A child never inherits them from the test process, so that a
// developer's shell setting cannot change what a test sees; it gets only the
// ones its test names.
bool IsSteeringVariable(std::string_view name);
// The test process's environment ("NAME=value" entries) without the steering
// variables, plus `set`.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& set);

// --- starting a program ---

enum class Input {
    kNull,    // /dev/null
    kFile,    // Launch::inFile
    kPipe,    // a pipe the test writes to (RunningProgram::Type), kept open until it ends it
    kClosed,  // no descriptor 0 at all
};

enum class Output {
    kFile,        // the named file, truncated (no name: discarded)
    kReaderGone,  // a pipe whose reader is gone before the program writes a byte
    kFull,        // /dev/full: every write fails for want of space
    kClosed,      // no descriptor at all
};

struct Launch {
    std::string exe{};
    std::vector<std::string> args{};
    // The steering variables the program gets (see ChildEnvironment).
    std::map<std::string, std::string> env{};
    Input in = Input::kNull;
    std::filesystem::path inFile{};
    Output out = Output::kFile;
    std::filesystem::path outFile{};
    Output err = Output::kFile;
    std::filesystem::path errFile{};
};

// Standard output and error to `dir`/`tag`.out and `dir`/`tag`.err.
void CaptureOutput(Launch& launch, const std::filesystem::path& dir, const std::string& tag);

struct Outcome {
    bool exited = false;   // false: ended by a signal, or never started
    int exitCode = -1;     // -1: did not exit normally
    int signal = 0;        // the signal that ended it
    std::string out, err;  // what went to the output files, if any
};

// What to do with a piped standard input before waiting for the end.
enum class AtFinish { kEndInput, kKeepInput };

// A started program. The signals a shell leaves at their default action
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE) are at their default action in it and
// none is blocked, whatever the test process does with them. One still
// running when the object goes is killed.
class RunningProgram {
  public:
    explicit RunningProgram(const Launch& launch);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // False when it could not be started (the test has failed already).
    [[nodiscard]] bool Started() const { return pid_ > 0; }
    // Writes `text` to its piped standard input.
    void Type(const std::string& text);
    // Ends its piped standard input.
    void EndInput();
    void Signal(int sig) const;

    // True once `file` holds `part`; false when the program ended first or
    // `bound` passed. Wakes on changes in the file's directory, not on a timer.
    bool WaitUntilFileHolds(const std::filesystem::path& file, const std::string& part,
                            std::chrono::milliseconds bound) const;

    // Waits for the program to end and collects what it left. With a bound,
    // a program still running after it is a test failure and is killed.
    Outcome Finish(std::optional<std::chrono::milliseconds> bound = std::nullopt,
                   AtFinish input = AtFinish::kEndInput);

  private:
    void Start(const Launch& launch);
    bool EndsWithin(std::chrono::milliseconds bound) const;

    std::string exe_;
    std::filesystem::path outFile_, errFile_;  // empty: nothing to collect
    pid_t pid_ = -1;
    bool reaped_ = false;
    int pidfd_ = -1;    // for waits with a bound
    int inWrite_ = -1;  // the test's end of a piped standard input
};

// Starts the program and waits for its end, without a bound.
Outcome RunProgram(const Launch& launch);

}  // namespace quillon_test
