/*
 * Fills an option map from the parser's words and answers usage and version requests without the
 * dialog. ParseParam pairs each option with the plain word after it; FirstInformationRequest scans
 * words in order, AnswerInformationRequest picks the text and PrintInformation writes it,
 * returning exit status 2 when the write fails.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cstring>

#ifndef QUILLON_VERSION
#error "QUILLON_VERSION (the project's version) must be defined by the build"
#endif

namespace quillon {

void CCommandLineInfoEx::ParseParam(const std::string& param, bool isOption, bool isLast) {
    if (isOption) {
        // The option is stored with an empty value first, so an option followed by another option
        // or by nothing stays present with "". A repeated option is reset to "".
        m_options[param] = "";
        m_lastOption = param;
    } else if (m_lastOption) {
        m_options[*m_lastOption] = param;
        m_lastOption.reset();
    }
    ui::CommandLineInfo::ParseParam(param, isOption, isLast);
}

InformationRequest InformationRequestOf(std::string_view word) {
    if (word == "--help") return InformationRequest::kHelp;
    if (word == "-V" || word == "--version") return InformationRequest::kVersion;
    return InformationRequest::kNone;
}

InformationRequest FirstInformationRequest(std::span<const std::string> words) {
    for (const std::string& word : words)
        if (const InformationRequest request = InformationRequestOf(word);
            request != InformationRequest::kNone)
            return request;
    return InformationRequest::kNone;
}

std::string_view ProgramVersion() {
    return QUILLON_VERSION;
}

std::string VersionLine(std::string_view program) {
    return std::string(program) + " " + std::string(ProgramVersion()) + "\n";
}

int PrintInformation(std::string_view program, std::string_view text, std::FILE* out,
                     std::FILE* err) {
    // Cleared so that a stale errno from an earlier call is not reported as the cause of this
    // write's failure.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
                         std::fflush(out) == 0 && !std::ferror(out);
    if (written) return 0;
    const int error = errno;
    std::fprintf(err, "%.*s: cannot write to standard output: %s\n",
                 static_cast<int>(program.size()), program.data(),
                 error != 0 ? std::strerror(error) : "write error");
    return 2;
}

int AnswerInformationRequest(InformationRequest request, const ui::ResourceSet& resources,
                             std::FILE* out, std::FILE* err) {
    const std::string text = request == InformationRequest::kHelp ? resources.String(ui::IDS_USAGE)
                                                                  : VersionLine("quillon");
    return PrintInformation("quillon", text, out, err);
}

}  // namespace quillon
