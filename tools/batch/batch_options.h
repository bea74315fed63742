// The command line of quillon-batch.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillon::batch {

struct Options {
    enum class Command { kHelp, kVersion, kList, kUpgrade, kWorker, kScan };
    Command command = Command::kHelp;
    std::optional<std::string> package;  // --package FILE
    std::optional<std::string> log;      // --log FILE
    std::string device;                  // the worker's camera
    unsigned jobs = 0;                   // 0: all at once
    bool json = false;
};

// A command line that cannot be followed; the message says why.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// `args` without the program name. The hidden commands --worker DEVICE and
// --scan are how `upgrade` starts its own processes. --help, and -V or
// --version, win where a command's option may stand.
[[nodiscard]] Options ParseOptions(std::span<const std::string_view> args);

}  // namespace quillon::batch
