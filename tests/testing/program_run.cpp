/*
 * Starts a test's program with posix_spawn and follows it until it ends. Start builds argv and a
 * filtered environment. Streams turns each Launch stream choice into spawn file actions, and
 * ShellSignals resets the signal mask and defaults. Start then spawns and opens a pidfd, which
 * lets EndsWithin and WaitUntilFileHolds wait with a bound. Finish ends piped input, waits, reaps
 * once and reads back the captured files; reaped_ keeps Signal and the destructor from signalling
 * a pid that has already been reaped.
 */
#include "tests/testing/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>

// The test process's environment, which ChildEnvironment walks.
extern char** environ;

namespace quillon_test {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no bytes.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // Truncates the file first; a failed open or write is not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> FileStart(const fs::path& path, size_t length) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    // A file shorter than `length` is returned whole.
    bytes.resize(std::min(bytes.size(), length));
    return bytes;
}

bool FileStartsWith(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // A file shorter than `bytes` gives a shorter start and so false.
    return FileStart(path, bytes.size()) == bytes;
}

bool IsSteeringVariable(std::string_view name) {
    // Names are matched exactly or by prefix; for example, LC_ALL and QUILLON_SIMULATOR_TRACE are
    // both dropped.
    return name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_") ||
           name.starts_with("QUILLON_") || name == "DISPLAY" || name == "WAYLAND_DISPLAY";
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        // The name is the text before the first '='; an entry without '=' is tested whole.
        if (!IsSteeringVariable(entry.substr(0, entry.find('=')))) env.emplace_back(entry);
    }
    // Entries from `set` are added in the map's name order.
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    return env;
}

void CaptureOutput(Launch& launch, const fs::path& dir, const std::string& tag) {
    launch.out = Output::kFile;
    launch.outFile = dir / (tag + ".out");
    launch.err = Output::kFile;
    launch.errFile = dir / (tag + ".err");
}

namespace {

// The pointers point into `strings`' buffers, so `strings` must outlive the spawn and stay
// unchanged.
std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The child's standard streams, set up as file actions of posix_spawn. The
// child's ends of pipes are closed here once the child has them.
class Streams {
  public:
    Streams() { posix_spawn_file_actions_init(&actions_); }
    ~Streams() {
        posix_spawn_file_actions_destroy(&actions_);
        // Runs after the spawn in Start, so the test process holds no copy of the child's ends.
        CloseChildEnds();
    }
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    void CloseChildEnds() {
        for (int fd : childEnds_) ::close(fd);
        childEnds_.clear();
    }

    // Returns the test's end of the pipe for Input::kPipe, else -1.
    int SetInput(Input in, const fs::path& file) {
        switch (in) {
            case Input::kNull:
                Open(0, "/dev/null", O_RDONLY);
                return -1;
            case Input::kFile:
                Open(0, file.string(), O_RDONLY);
                return -1;
            case Input::kPipe: {
                int ends[2] = {-1, -1};
                // O_CLOEXEC keeps both original ends out of the program; the dup2 copy on
                // descriptor 0 is the only one it keeps.
                if (::pipe2(ends, O_CLOEXEC) != 0) {
                    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
                    return -1;
                }
                posix_spawn_file_actions_adddup2(&actions_, ends[0], 0);
                // Once this end is closed here, closing the test's write end in EndInput gives the
                // program end-of-file.
                childEnds_.push_back(ends[0]);
                return ends[1];
            }
            case Input::kClosed:
                posix_spawn_file_actions_addclose(&actions_, 0);
                return -1;
        }
        return -1;
    }

    void SetOutput(int fd, Output out, const fs::path& file) {
        switch (out) {
            case Output::kFile:
                // An empty name sends the stream to /dev/null.
                Open(fd, file.empty() ? "/dev/null" : file.string(), O_WRONLY | O_CREAT | O_TRUNC);
                return;
            case Output::kReaderGone: {
                int ends[2] = {-1, -1};
                if (::pipe2(ends, O_CLOEXEC) != 0) {
                    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
                    return;
                }
                ::close(ends[0]);
                posix_spawn_file_actions_adddup2(&actions_, ends[1], fd);
                childEnds_.push_back(ends[1]);
                return;
            }
            case Output::kFull:
                Open(fd, "/dev/full", O_WRONLY);
                return;
            case Output::kClosed:
                posix_spawn_file_actions_addclose(&actions_, fd);
                return;
        }
    }

  private:
    void Open(int fd, const std::string& path, int flags) {
        // Kept until the start: not every C library copies the name.
        const std::string& kept = paths_.emplace_back(path);
        // The mode applies only when O_CREAT creates the file.
        posix_spawn_file_actions_addopen(&actions_, fd, kept.c_str(), flags, 0644);
    }

    posix_spawn_file_actions_t actions_;
    // A deque keeps earlier strings in place as more are added, so each c_str given to addopen
    // stays valid.
    std::deque<std::string> paths_;
    std::vector<int> childEnds_;
};

// What a shell gives a program it starts: no signal blocked, the ones that
// end a program from a terminal or a pipeline at their default action.
class ShellSignals {
  public:
    ShellSignals() {
        posix_spawnattr_init(&attr_);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        // Without these flags the mask and the default set are ignored.
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~ShellSignals() { posix_spawnattr_destroy(&attr_); }
    ShellSignals(const ShellSignals&) = delete;
    ShellSignals& operator=(const ShellSignals&) = delete;

    const posix_spawnattr_t* Attr() const { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

int WaitStatus(pid_t pid) {
    int status = 0;
    // Retries only on EINTR.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

RunningProgram::RunningProgram(const Launch& launch)
    : exe_(launch.exe),
      outFile_(launch.out == Output::kFile ? launch.outFile : fs::path{}),
      errFile_(launch.err == Output::kFile ? launch.errFile : fs::path{}) {
    Start(launch);
}

RunningProgram::~RunningProgram() {
    // A program still running is killed and reaped, so it is not left as a zombie.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        WaitStatus(pid_);
    }
    for (int fd : {pidfd_, inWrite_})
        if (fd >= 0) ::close(fd);
}

void RunningProgram::Start(const Launch& launch) {
    // argv[0] is the executable's path as given.
    std::vector<std::string> argStrings{launch.exe};
    argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> envStrings = ChildEnvironment(launch.env);
    const std::vector<char*> argv = NullTerminated(argStrings);
    const std::vector<char*> envp = NullTerminated(envStrings);

    // Lives until Start returns; its destructor then closes the child's ends in the test process.
    Streams streams;
    inWrite_ = streams.SetInput(launch.in, launch.inFile);
    streams.SetOutput(1, launch.out, launch.outFile);
    streams.SetOutput(2, launch.err, launch.errFile);
    const ShellSignals signals;
    // posix_spawn returns an error number instead of setting errno, hence strerror(rc).
    const int rc = posix_spawn(&pid_, exe_.c_str(), streams.Actions(), signals.Attr(), argv.data(),
                               envp.data());
    if (rc != 0) {
        ADD_FAILURE() << "cannot run " << exe_ << ": " << std::strerror(rc);
        pid_ = -1;
        return;
    }
    // pidfd_open came with Linux 5.3; without it only unbounded waits work.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

void RunningProgram::Type(const std::string& text) {
    // A failed ASSERT returns from Type early.
    ASSERT_GE(inWrite_, 0) << "standard input is not a pipe";
    // A single write; a short write fails the test.
    ASSERT_EQ(::write(inWrite_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void RunningProgram::EndInput() {
    if (inWrite_ < 0) return;
    ::close(inWrite_);
    inWrite_ = -1;
}

void RunningProgram::Signal(int sig) const {
    // Nothing is sent after the reap, so a reused pid is not hit.
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

bool RunningProgram::WaitUntilFileHolds(const fs::path& file, const std::string& part,
                                        std::chrono::milliseconds bound) const {
    // Watched before the first look, so that no change slips by between the
    // look and the wait.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The directory is watched, so the file's creation is seen as well as its changes; if inotify
    // is unavailable, poll ignores the negative descriptor and only the program's end or the
    // deadline wakes the loop.
    if (watch >= 0) inotify_add_watch(watch, file.parent_path().c_str(), IN_MODIFY | IN_CREATE);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool held = false;
    for (;;) {
        held = ReadText(file).find(part) != std::string::npos;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The file is checked before the deadline, so a part that is present when time runs out
        // still counts.
        if (held || left.count() <= 0) break;
        pollfd fds[2] = {{watch, POLLIN, 0}, {pidfd_, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, goes back to look at the file again.
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        if (fds[1].revents & POLLIN) {
            // After the program ends the file is read once more, since it may have written just
            // before ending.
            held = ReadText(file).find(part) != std::string::npos;
            break;
        }
        char events[4096];
        // Drains the non-blocking watch so that the next poll blocks until a new change.
        while (::read(watch, events, sizeof events) > 0) {
        }
    }
    if (watch >= 0) ::close(watch);
    return held;
}

bool RunningProgram::EndsWithin(std::chrono::milliseconds bound) const {
    if (pidfd_ < 0) {
        ADD_FAILURE() << "without pidfd_open the wait for " << exe_ << " has no bound";
        // True lets Finish fall back to a wait without a bound.
        return true;
    }
    pollfd done{pidfd_, POLLIN, 0};
    int ready = 0;
    // The pidfd becomes readable when the program ends; 0 means the bound passed first.
    while ((ready = ::poll(&done, 1, static_cast<int>(bound.count()))) < 0 && errno == EINTR) {
    }
    return ready == 1;
}

Outcome RunningProgram::Finish(std::optional<std::chrono::milliseconds> bound, AtFinish input) {
    // By default the piped input is ended, so a program reading standard input does not wait
    // forever.
    if (input == AtFinish::kEndInput) EndInput();
    Outcome outcome;
    // When the program was never started or was already finished, the default Outcome is returned:
    // not exited, exitCode -1.
    if (pid_ <= 0 || reaped_) return outcome;
    if (bound && !EndsWithin(*bound)) {
        ADD_FAILURE() << exe_ << " did not end within " << bound->count() << " ms";
        ::kill(pid_, SIGKILL);
    }
    const int status = WaitStatus(pid_);
    reaped_ = true;
    outcome.exited = WIFEXITED(status);
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    // The files are read after the reap, when the program can no longer write to them.
    if (!outFile_.empty()) outcome.out = ReadText(outFile_);
    if (!errFile_.empty()) outcome.err = ReadText(errFile_);
    return outcome;
}

Outcome RunProgram(const Launch& launch) {
    RunningProgram program(launch);
    // No bound and the input ended: the defaults of Finish.
    return program.Finish();
}

}  // namespace quillon_test
