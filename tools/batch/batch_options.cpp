/*
 * Turns quillon-batch's arguments into an Options value, or throws UsageError with the reason. The
 * first word picks the command, and --worker also takes the next word as its device path. The
 * remaining words are options, checked against what that command allows: --json stands alone, and
 * the others take the following word as their value. A --help, -h, -V or --version word among the
 * options replaces a normal command and ends the parse at once.
 */
#include "tools/batch/batch_options.h"

#include <charconv>
#include <optional>

namespace quillon::batch {
namespace {

// The upper bound --jobs accepts; 0 is refused too, so the default 0 ("all at once") can only come
// from leaving --jobs out.
constexpr unsigned kMaxJobs = 1024;

// The command a word asks for in place of the others: the usage or the version.
std::optional<Options::Command> InformationCommandOf(std::string_view word) {
    // Only these four spellings switch to information; "help" without dashes is a command but is
    // not accepted among the options.
    if (word == "--help" || word == "-h") return Options::Command::kHelp;
    if (word == "-V" || word == "--version") return Options::Command::kVersion;
    return std::nullopt;
}

bool IsInformation(Options::Command command) {
    return command == Options::Command::kHelp || command == Options::Command::kVersion;
}

// Any word not listed throws, an empty word included.
Options::Command CommandOf(std::string_view word) {
    if (const auto information = InformationCommandOf(word)) return *information;
    if (word == "help") return Options::Command::kHelp;
    if (word == "list") return Options::Command::kList;
    if (word == "upgrade") return Options::Command::kUpgrade;
    if (word == "--worker") return Options::Command::kWorker;
    if (word == "--scan") return Options::Command::kScan;
    throw UsageError("unknown command '" + std::string(word) + "'");
}

// from_chars rejects a sign, leading spaces and empty text, and `end` rejects trailing characters.
// For example, "12x", "0", "1025" and "" all throw, while "8" gives 8.
unsigned ParseJobs(std::string_view text) {
    unsigned jobs = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (ec != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > kMaxJobs)
        throw UsageError("--jobs needs a number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
                         std::string(text) + "'");
    return jobs;
}

// Whether `option` may follow `command`.
bool Allowed(Options::Command command, std::string_view option) {
    using C = Options::Command;
    // --package is accepted by every command but help and version, the hidden worker and scan
    // commands included.
    if (option == "--package") return command != C::kHelp && command != C::kVersion;
    if (option == "--json") return command == C::kList || command == C::kUpgrade;
    // Every other word is accepted only when the command is upgrade and the word is --jobs or
    // --log.
    return command == C::kUpgrade && (option == "--jobs" || option == "--log");
}

}  // namespace

Options ParseOptions(std::span<const std::string_view> args) {
    if (args.empty()) throw UsageError("no command given");
    Options options;
    options.command = CommandOf(args[0]);
    size_t i = 1;
    if (options.command == Options::Command::kWorker) {
        // The device path is taken as given, even if it starts with "--".
        if (args.size() < 2) throw UsageError("--worker needs a device path");
        options.device = std::string(args[1]);
        i = 2;
    }
    for (; i < args.size(); ++i) {
        const std::string_view option = args[i];
        const auto information = InformationCommandOf(option);
        // After a help or version command, a further --help fails Allowed and is refused as an
        // unknown option.
        if (information && !IsInformation(options.command)) {
            options.command = *information;
            // The words after it are not looked at, so "upgrade --help --bogus" still gives kHelp.
            return options;
        }
        if (!Allowed(options.command, option))
            throw UsageError("unknown option '" + std::string(option) + "'");
        if (option == "--json") {
            options.json = true;
            continue;
        }
        // A value-taking option as the last word throws. The value is taken as given, so "--log
        // --json" logs to a file named "--json".
        if (i + 1 >= args.size()) throw UsageError(std::string(option) + " needs a value");
        const std::string_view value = args[++i];
        if (option == "--package") options.package = std::string(value);
        if (option == "--log") options.log = std::string(value);
        // A repeated option overwrites the earlier one, so the last value wins.
        if (option == "--jobs") options.jobs = ParseJobs(value);
    }
    return options;
}

}  // namespace quillon::batch
