// quillon-batch's own processes: the program started again with other
// arguments, its standard output a pipe to the parent.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillon::batch {

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of the child's standard output
};

// Starts this program with `args` (after the program name), the environment
// plus `setEnv` ("NAME=value" entries, replacing those of the same name),
// standard input from /dev/null and standard error shared. pid -1 when it
// cannot be started.
[[nodiscard]] Child StartSelf(const std::vector<std::string>& args,
                              const std::vector<std::string>& setEnv);

// Waits for the child; its wait status.
int WaitFor(pid_t pid);

// Everything the child writes until it closes its output, then waits for it.
// Returns the wait status; the output goes into `text`.
int ReadAll(Child child, std::string& text);

}  // namespace quillon::batch
