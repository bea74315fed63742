// quillon-batch: upgrades every matching camera at once, one process a
// camera, and lists what is attached; for factory lines (docs/factory.md).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "tools/batch/batch_options.h"
#include "tools/batch/batch_texts.h"
#include "tools/batch/camera_record.h"
#include "tools/batch/upgrade_runner.h"
#include "tools/batch/upgrade_worker.h"
#include "ui/signal_hold.h"
#include "ui/standard_streams.h"

namespace {

using namespace quillon::batch;

// Written once when a signal to end comes while cameras are written.
std::string FinishingNotice(ui::Language language) {
    return std::string(isatty(STDERR_FILENO) == 1 ? "\n" : "") +
           "quillon-batch: " + TextFor(language, Text::kFinishing) + "\n";
}

int Run(const Options& options, ui::Language language) {
    switch (options.command) {
        case Options::Command::kHelp:
            return quillon::PrintInformation("quillon-batch", TextFor(language, Text::kUsage),
                                             stdout, stderr);
        case Options::Command::kVersion:
            return quillon::PrintInformation("quillon-batch", quillon::VersionLine("quillon-batch"),
                                             stdout, stderr);
        case Options::Command::kList:
            return RunList(options, language);
        case Options::Command::kScan:
            return RunScan(options, language);
        case Options::Command::kWorker:
            return RunWorker(options.device, options.package, language, stdout);
        case Options::Command::kUpgrade:
            return RunUpgrade(options, language);
    }
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, before anything opens a descriptor or starts a thread.
    ui::OpenMissingStandardStreams();
    ui::IgnoreBrokenPipes();
    const ui::Language language = ui::LanguageFromEnvironment();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    Options options;
    try {
        options = ParseOptions(args);
    } catch (const UsageError& e) {
        std::cerr << "quillon-batch: " << e.what() << "\n\n" << TextFor(language, Text::kUsage);
        return kExitUsage;
    }
    // The parent says it once; its workers keep quiet.
    const bool worker = options.command == Options::Command::kWorker;
    (void)ui::InstallSignalHold(worker ? std::string() : FinishingNotice(language));
    return Run(options, language);
}
