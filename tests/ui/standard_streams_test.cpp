// What the program does to its standard streams first: descriptors it was
// started without are filled, and a vanished reader does not end it. Each
// case runs in a child process of its own (a death test), since it closes or
// changes what the whole process shares.
#include "ui/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

namespace ui {
namespace {

class StandardStreamsTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

bool IsDevNull(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
           minor(st.st_rdev) == 3;
}

// Exit codes of the child: 7 all well, others say what went wrong.
[[noreturn]] void CheckFilled(const std::vector<int>& closed) {
    // An open descriptor must stay what it was: remember one by its inode.
    int keepFds[2];
    if (::pipe(keepFds) != 0) std::_Exit(2);
    for (int fd : {0, 1, 2}) {
        bool isClosed = false;
        for (int c : closed) isClosed = isClosed || c == fd;
        if (!isClosed && ::dup2(keepFds[fd == 0 ? 0 : 1], fd) < 0) std::_Exit(2);
    }
    ::close(keepFds[0]);
    ::close(keepFds[1]);
    for (int fd : closed) ::close(fd);

    OpenMissingStandardStreams();

    for (int fd : {0, 1, 2}) {
        bool isClosed = false;
        for (int c : closed) isClosed = isClosed || c == fd;
        if (isClosed != IsDevNull(fd)) std::_Exit(10 + fd);
    }
    for (int fd : closed) {
        char byte = 'x';
        if (fd == 0 && ::read(0, &byte, 1) != 0) std::_Exit(20);  // at once: the end of input
        if (fd != 0 && ::write(fd, &byte, 1) != 1) std::_Exit(21);
    }
    // Whatever the program opens next lies above the standard streams.
    int next[2];
    if (::pipe(next) != 0 || next[0] <= 2 || next[1] <= 2) std::_Exit(30);
    std::_Exit(7);
}

TEST_F(StandardStreamsTest, ClosedDescriptorsAreOpenedOnDevNullOthersAreLeftAlone) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}, {}};
    for (const std::vector<int>& closed : cases) {
        std::string name;
        for (int fd : closed) name += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + name);
        EXPECT_EXIT(CheckFilled(closed), ::testing::ExitedWithCode(7), "");
    }
}

// Writes to a pipe whose reader is gone; exits with 7 when the write failed
// with EPIPE and the process lived on.
[[noreturn]] void WriteToVanishedReader(bool ignoring) {
    if (ignoring) IgnoreBrokenPipes();
    int fds[2];
    if (::pipe(fds) != 0) std::_Exit(2);
    ::close(fds[0]);
    const ssize_t n = ::write(fds[1], "x", 1);
    std::_Exit(n == -1 && errno == EPIPE ? 7 : 4);
}

TEST_F(StandardStreamsTest, AVanishedReaderMakesWritesFailInsteadOfEndingTheProgram) {
    EXPECT_EXIT(WriteToVanishedReader(true), ::testing::ExitedWithCode(7), "");
    // What the program would suffer without it.
    EXPECT_EXIT(WriteToVanishedReader(false), ::testing::KilledBySignal(SIGPIPE), "");
}

}  // namespace
}  // namespace ui
