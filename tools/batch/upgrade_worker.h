// The worker: `quillon-batch --worker DEVICE [--package FILE]`, started by
// `upgrade` with QUILLON_DEVICE=DEVICE, so that the library keeps only that
// camera. It does for its camera what `quillon -h` does (matching, the
// streaming refusal, held signals, flash type, burn with progress, finishing
// step) and reports on standard output, one JSON object a line:
//   {"progress": 0.25}          now and then while the flash is written
//   {"record": {...}}           last: the camera's record (camera_record.h)
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "ui/language.h"

namespace quillon::batch {

// Runs the worker; returns its exit status (0 when the record says "upgraded").
int RunWorker(const std::string& device, const std::optional<std::string>& packageFile,
              ui::Language language, std::FILE* out);

}  // namespace quillon::batch
