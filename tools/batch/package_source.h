// Where quillon-batch takes its firmware package from: the package it carries
// (resource "FW" 133, the same one the quillon binary carries, from the same
// build setting), or a package file given with --package.
#pragma once

#include <optional>
#include <string>

#include "app/fw_package.h"

namespace quillon::batch {

// Loads the package into `package`. Returns an empty text when it is ready,
// otherwise why it cannot be used (English, for standard error and the log).
[[nodiscard]] std::string LoadBatchPackage(const std::optional<std::string>& file,
                                           FwPackage& package);

}  // namespace quillon::batch
