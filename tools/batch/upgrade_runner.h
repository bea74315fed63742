// `quillon-batch upgrade`: lists the cameras in a short-lived process (the
// library keeps every camera it lists until its process ends), then starts
// one worker process a matching camera, at most `jobs` at a time, and
// gathers their records.
#pragma once

#include <vector>

#include "tools/batch/batch_options.h"
#include "tools/batch/camera_record.h"
#include "ui/language.h"

namespace quillon::batch {

// Runs the upgrade; the exit status (camera_record.h).
int RunUpgrade(const Options& options, ui::Language language);

// `quillon-batch list`.
int RunList(const Options& options, ui::Language language);

// The hidden --scan command: the survey as one JSON text on standard output.
int RunScan(const Options& options, ui::Language language);

// The summary table a person reads at the end.
[[nodiscard]] std::string FormatTable(const std::vector<CameraRecord>& records,
                                      ui::Language language);

}  // namespace quillon::batch
