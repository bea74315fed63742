// quillon: upgrades the firmware of the attached camera that the firmware
// package it carries has an image for. "quillon -h" upgrades at once and
// exits with 1 after a successful upgrade, 0 otherwise.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/quillon_app.h"
#include "ui/front_end.h"
#include "ui/language.h"
#include "ui/resources.h"
#include "ui/signal_hold.h"
#include "ui/standard_streams.h"

namespace {

// What standard error says when a signal to end the program comes during a
// burn. On a terminal it starts on a line of its own, below the progress bar.
std::string FinishingNotice(ui::Language language) {
    const std::string text =
        ui::ResourceSet::ForLanguage(language).String(ui::IDS_UPGRADE_FINISHING);
    return std::string(isatty(STDERR_FILENO) == 1 ? "\n" : "") + "quillon: " + text + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, before anything opens a descriptor or starts a thread.
    ui::OpenMissingStandardStreams();
    ui::IgnoreBrokenPipes();
    const ui::Language language = ui::LanguageFromEnvironment();
    // --help and --version are answered before a front end is chosen: they
    // need no display, no terminal and no camera.
    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    if (const auto request = quillon::FirstInformationRequest(words);
        request != quillon::InformationRequest::kNone)
        return quillon::AnswerInformationRequest(request, ui::ResourceSet::ForLanguage(language),
                                                 stdout, stderr);
    (void)ui::InstallSignalHold(FinishingNotice(language));

    const ui::FrontEndChoice choice = ui::ChooseFrontEnd(
        std::getenv("QUILLON_UI"), ui::DisplayAvailable(), ui::QtFrontEndBuilt());
    if (!choice.warning.empty()) std::fprintf(stderr, "quillon: %s\n", choice.warning.c_str());

    const auto host = ui::MakeHost(choice.frontEnd, ui::ResourceSet::ForLanguage(language));
    quillon::CQuillonApp app(*host);
    return app.Run(std::vector<std::string>(argv, argv + argc));
}
