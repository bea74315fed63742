// The command-line parser of the application: every option goes into a map,
// with the plain word that follows it (if any) as its value. Also the words
// that ask for information instead of the dialog (usage, version), which the
// programs answer before anything else starts.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/resources.h"
#include "ui/win_app.h"

namespace quillon {

class CCommandLineInfoEx : public ui::CommandLineInfo {
  public:
    void ParseParam(const std::string& param, bool isOption, bool isLast) override;

    // Whether the option was given (exact, case-sensitive).
    [[nodiscard]] bool HasOption(const std::string& option) const {
        return m_options.count(option) != 0;
    }

    std::map<std::string, std::string> m_options;
    std::optional<std::string> m_lastOption;  // the last option seen, until a word follows it
};

// The option that selects the automatic mode: "-h" or "/h".
inline constexpr char kAutomaticOption[] = "h";

// --- usage and version ---

enum class InformationRequest { kNone, kHelp, kVersion };

// What a single word asks for: "--help" the usage, "-V" or "--version" the
// version, anything else nothing.
[[nodiscard]] InformationRequest InformationRequestOf(std::string_view word);

// The first word of `words` (the command line without the program name) that
// asks for information. It wins over every other word, "-h" included: a user
// who asks how to use the program does not want a camera written.
[[nodiscard]] InformationRequest FirstInformationRequest(std::span<const std::string> words);

// The version of the programs this build makes, e.g. "1.04".
[[nodiscard]] std::string_view ProgramVersion();

// "<program> <version>\n", the answer to -V and --version.
[[nodiscard]] std::string VersionLine(std::string_view program);

// Writes `text` to `out` and reports a failed write on `err` as
// "<program>: ...". Returns the exit status: 0, or 2 when `text` could not be
// written (a full disk, a closed pipe), so that a script does not take the
// missing text for an answer.
[[nodiscard]] int PrintInformation(std::string_view program, std::string_view text, std::FILE* out,
                                   std::FILE* err);

// quillon's answer to `request` (not kNone) in the language of `resources`,
// written to `out`; the exit status as PrintInformation.
[[nodiscard]] int AnswerInformationRequest(InformationRequest request,
                                           const ui::ResourceSet& resources, std::FILE* out,
                                           std::FILE* err);

}  // namespace quillon
