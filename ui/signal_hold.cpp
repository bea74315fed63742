#include "ui/signal_hold.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

namespace ui {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct HoldState {
    // Taking a signal and deciding about it happen under this mutex, and so
    // do the start and the end of a hold: a signal is either taken while a
    // hold exists, or acts as its default action says.
    std::mutex mutex;
    int depth = 0;
    int signalFd = -1;  // the taken-over signals, readable while one is pending
    std::string notice;
    bool noticeWritten = false;
    std::atomic<int> held{0};
};

// Never destroyed: the watcher thread keeps using it while the process exits.
HoldState& State() {
    static HoldState* const state = new HoldState;
    return *state;
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // a closed or full standard error costs the notice, nothing else
        }
    }
}

// Ends the process as `sig` would have without InstallSignalHold.
[[noreturn]] void EndAsDefault(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(sig);
    // Not reached: the default action of each of these signals ends the process.
    _exit(128 + sig);
}

// Takes every pending signal (with the mutex held). Returns whether the
// notice is due: the caller writes it once the mutex is released, so that a
// stalled standard error cannot hold up the end of a hold.
[[nodiscard]] bool TakePending(HoldState& s) {
    if (s.signalFd < 0) return false;
    bool noticeDue = false;
    signalfd_siginfo info{};
    while (::read(s.signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int sig = static_cast<int>(info.ssi_signo);
        if (s.depth == 0) EndAsDefault(sig);
        int none = 0;
        s.held.compare_exchange_strong(none, sig);
        if (!s.noticeWritten) noticeDue = s.noticeWritten = true;
    }
    return noticeDue;
}

void Watch(HoldState& s) {
    for (;;) {
        pollfd readable{s.signalFd, POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bool noticeDue = false;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            noticeDue = TakePending(s);
        }
        if (noticeDue) WriteAll(STDERR_FILENO, s.notice);
    }
}

// The end signals that are neither ignored nor blocked at the moment.
sigset_t SignalsToTakeOver() {
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kEndSignals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0) continue;
        // Whoever started the program chose to keep these away from it
        // (nohup, a shell's background job): that stays so.
        if (current.sa_handler == SIG_IGN || sigismember(&blocked, sig) == 1) continue;
        sigaddset(&set, sig);
    }
    return set;
}

}  // namespace

bool InstallSignalHold(std::string notice) {
    HoldState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.signalFd >= 0) return true;
    const sigset_t set = SignalsToTakeOver();
    if (sigisemptyset(&set) == 1) return true;
    const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) return false;
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        ::close(fd);
        return false;
    }
    s.notice = std::move(notice);
    s.signalFd = fd;
    try {
        std::thread([&s] { Watch(s); }).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::close(fd);
        s.signalFd = -1;
        return false;
    }
    return true;
}

SignalHold::SignalHold() {
    HoldState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.depth;
}

SignalHold::~SignalHold() {
    HoldState& s = State();
    bool noticeDue = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // What arrived before this point arrived during the hold, also when
        // the watcher has not got to it yet.
        if (s.depth == 1) noticeDue = TakePending(s);
        --s.depth;
    }
    if (noticeDue) WriteAll(STDERR_FILENO, s.notice);
}

bool SignalHoldActive() {
    HoldState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.depth > 0;
}

int HeldSignal() {
    return State().held.load();
}

}  // namespace ui
