// The signals that ask the program to end, held while an upgrade writes the
// camera. Each case runs in a child process of its own (a death test): the
// signals are taken over for the whole process and cannot be given back.
#include "ui/signal_hold.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace ui {
namespace {

using ::testing::Eq;
using ::testing::IsEmpty;

constexpr char kNotice[] = "finishing, do not interrupt\n";

// A child that got stuck would otherwise hang the test; SIGALRM ends it and
// fails the expectation.
constexpr unsigned kChildLimitSeconds = 60;

class SignalHoldTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // A fresh process per case: the test program may have threads that
        // were started without the signals blocked.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// The signals as a shell hands them to a program it starts in the
// foreground: at their default action, not blocked. The test program itself
// may have been started otherwise (a background job ignores SIGINT).
void StartAsFromAShell() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(sig, SIG_DFL);
        sigaddset(&set, sig);
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Sends `sig` to the whole process, as a terminal or kill(1) does.
void SendToProcess(int sig) {
    ::kill(::getpid(), sig);
}

TEST_P(SignalHoldTest, OutsideAHoldTheSignalEndsTheProcessAsBefore) {
    const int sig = GetParam();
    EXPECT_EXIT(
        {
            ::alarm(kChildLimitSeconds);
            StartAsFromAShell();
            if (!InstallSignalHold(kNotice)) std::_Exit(3);
            { const SignalHold hold; }
            SendToProcess(sig);
            // The watcher thread ends the process; until then this thread
            // waits for a signal that never comes to it.
            for (;;) ::pause();
        },
        ::testing::KilledBySignal(sig), IsEmpty());
}

TEST_P(SignalHoldTest, DuringAHoldOnAnotherThreadTheSignalWaitsAndTheNoticeComesOnce) {
    const int sig = GetParam();
    EXPECT_EXIT(
        {
            ::alarm(kChildLimitSeconds);
            StartAsFromAShell();
            if (!InstallSignalHold(kNotice)) std::_Exit(3);
            // As in the program: the hold is on the thread that burns. Two
            // burns, each signalled: the first signal is the one kept, and
            // the notice is not repeated.
            bool heldDuring = false;
            std::thread burn([&] {
                {
                    const SignalHold hold;
                    SendToProcess(sig);
                    SendToProcess(sig);
                    heldDuring = SignalHoldActive();
                }
                const SignalHold hold;
                SendToProcess(SIGINT);
            });
            burn.join();
            std::_Exit(heldDuring && !SignalHoldActive() && HeldSignal() == sig ? 7 : 4);
        },
        ::testing::ExitedWithCode(7), Eq(kNotice));
}

TEST_P(SignalHoldTest, AfterAHoldTheNextSignalEndsTheProcess) {
    const int sig = GetParam();
    EXPECT_EXIT(
        {
            ::alarm(kChildLimitSeconds);
            StartAsFromAShell();
            if (!InstallSignalHold(kNotice)) std::_Exit(3);
            {
                const SignalHold hold;
                SendToProcess(SIGHUP);
            }
            if (HeldSignal() != SIGHUP) std::_Exit(4);
            SendToProcess(sig);
            for (;;) ::pause();
        },
        ::testing::KilledBySignal(sig), Eq(kNotice));
}

TEST_P(SignalHoldTest, ASignalIgnoredAtStartStaysIgnored) {
    // nohup, or a shell's background job, starts the program so.
    const int sig = GetParam();
    EXPECT_EXIT(
        {
            ::alarm(kChildLimitSeconds);
            StartAsFromAShell();
            std::signal(sig, SIG_IGN);
            if (!InstallSignalHold(kNotice)) std::_Exit(3);
            ::raise(sig);
            {
                const SignalHold hold;
                ::raise(sig);
            }
            std::_Exit(HeldSignal() == 0 ? 7 : 4);
        },
        ::testing::ExitedWithCode(7), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(EndSignals, SignalHoldTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             switch (info.param) {
                                 case SIGINT:
                                     return std::string("SIGINT");
                                 case SIGTERM:
                                     return std::string("SIGTERM");
                                 default:
                                     return std::string("SIGHUP");
                             }
                         });

TEST(SignalHoldWithoutInstallationTest, AHoldIsOnlyNoted) {
    // The dialog tests burn under holds in a process that never installed.
    EXPECT_FALSE(SignalHoldActive());
    {
        const SignalHold outer;
        const SignalHold inner;
        EXPECT_TRUE(SignalHoldActive());
    }
    EXPECT_FALSE(SignalHoldActive());
    EXPECT_EQ(HeldSignal(), 0);
}

}  // namespace
}  // namespace ui
