// Whether a file is a firmware package a program can carry: the check the
// build runs before it embeds a package, and `quillon-pack check`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::tools {

struct PackageCheck {
    size_t entries = 0;
    // What makes the package questionable without making it unusable: no
    // entries, or an image that is not the firmware its entry names (packed
    // with --force, or by another tool).
    std::vector<std::string> warnings;
};

// Checks `file`, read from `path`, with the application's own package reader.
// Throws ToolError naming `path` and the reason when it is not a package: a
// program (which carries a package but is none), or bytes the reader rejects.
[[nodiscard]] PackageCheck CheckPackage(std::string_view path, std::span<const uint8_t> file);

}  // namespace quillon::tools
