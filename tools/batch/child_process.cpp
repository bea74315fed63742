/*
 * Starts this same executable again as a child through posix_spawn, with stdin from /dev/null and
 * stdout into a pipe whose read end the parent keeps. StartSelf builds the argv and envp arrays,
 * sets up the pipe, and clears the end signals from the child's mask. ReadAll reads the pipe to
 * end of file, closes it and reaps the child through WaitFor. Child carries the pid and the pipe
 * end together, so one value is enough to read from a child and to wait for it.
 */
#include "tools/batch/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>

extern char** environ;

namespace quillon::batch {
namespace {

std::string OwnPath() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so one byte is kept back and the length comes from n;
    // on failure the path is empty and StartSelf gives up.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Drops each inherited entry whose name matches any setEnv entry, then appends setEnv, so
// inherited QUILLON_DEVICE=a with setEnv QUILLON_DEVICE=b leaves only b.
std::vector<std::string> Environment(const std::vector<std::string>& setEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& set : setEnv) replaced = replaced || NameOf(set) == NameOf(entry);
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), setEnv.begin(), setEnv.end());
    return env;
}

// The pointers point into the strings' own buffers, so `strings` must stay alive and unchanged
// until the spawn; the final null ends the array as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Child StartSelf(const std::vector<std::string>& args, const std::vector<std::string>& setEnv) {
    std::vector<std::string> argStrings{OwnPath()};
    if (argStrings[0].empty()) return {};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> env = Environment(setEnv);
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<char*> envp = Pointers(env);

    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of every spawned child, including workers started around the
    // same time; dup2 onto descriptor 1 gives a copy without the flag, so only stdout survives
    // into this child.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // The parent holds the end signals blocked in every thread (the signal
    // hold); a worker starts with them unblocked so that it holds them around
    // its own burn and, outside it, ends on them as quillon -h does.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&mask, sig);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    Child child;
    const int rc = posix_spawn(&child.pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close, or read would never see end of file when the child exits.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return {};
    }
    child.out = pipeFds[0];
    return child;
}

int WaitFor(pid_t pid) {
    int status = 0;
    // Retries only on EINTR; any other failure returns status 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int ReadAll(Child child, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(child.out, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(child.out);
    return WaitFor(child.pid);
}

}  // namespace quillon::batch
