// Internal to the library and its tests: puts the library back to its state at
// process start (uninitialised, no error, no reasons, empty registry), and the
// rule by which a reason text is cut to a caller's buffer.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillon {
void ResetLibraryForTesting();

// How many bytes of `text` CamGetDiagnostics writes into `room` bytes (the
// terminator aside): the whole text, else the whole lines that fit, else the
// whole UTF-8 characters of the first line that fit.
size_t FittingLength(std::string_view text, size_t room);
}  // namespace quillon
