/*
 * Decides whether a file is a usable firmware package. A program is refused with a pointer to
 * extract. Next, the application's ParsePackage must accept the bytes. Only then are warnings
 * gathered for an empty package and for images that fail FirmwareMismatch. Refusals are thrown,
 * while warnings are returned and leave the package valid.
 */
#include "tools/lib/package_check.h"

#include <algorithm>
#include <array>

#include "app/fw_package.h"
#include "tools/lib/cli.h"
#include "tools/lib/elf_section.h"
#include "tools/lib/firmware_check.h"
#include "tools/lib/package_file.h"

namespace quillon::tools {
namespace {

bool HasToolsHeader(std::span<const uint8_t> file) {
    return file.size() >= kPackageHeaderSize &&
           std::equal(file.begin(), file.begin() + kPackageHeaderSize, kPackageHeaderTag);
}

// Packages from elsewhere may carry any header, so a missing tag only helps
// to explain a rejection: the file is most likely no package at all.
std::string Rejection(std::string_view path, std::span<const uint8_t> file,
                      const PackageFault& fault) {
    std::string text =
        "'" + std::string(path) + "' is not a valid package: " + DescribeFault(fault);
    if (!HasToolsHeader(file))
        text += " (nor does it start with the header quillon-pack writes, \"" +
                std::string(kPackageHeaderTag) + "\")";
    return text;
}

std::vector<std::string> ImageWarnings(std::span<const FwPackageEntry> entries) {
    std::vector<std::string> out;
    for (size_t i = 0; i < entries.size(); ++i) {
        // FirmwareMismatch takes a std::array, so the entry's 4 identifier bytes are copied into
        // one. Warnings name entries by zero-based index.
        std::array<uint8_t, 4> id{};
        std::copy_n(entries[i].firmwareId, 4, id.begin());
        if (const auto problem = FirmwareMismatch({entries[i].image, entries[i].length}, id))
            out.push_back("entry " + std::to_string(i) + ": " + *problem);
    }
    return out;
}

}  // namespace

PackageCheck CheckPackage(std::string_view path, std::span<const uint8_t> file) {
    // Tested before parsing so that a program gets this hint instead of a parser fault.
    if (LooksLikeElf(file))
        throw ToolError("'" + std::string(path) +
                        "' is a program, not a package; `quillon-pack extract` takes out the "
                        "package a program carries");
    std::vector<FwPackageEntry> entries;
    PackageFault fault;
    if (!ParsePackage(file, entries, &fault)) throw ToolError(Rejection(path, file, fault));

    PackageCheck check;
    check.entries = entries.size();
    if (entries.empty())
        check.warnings.push_back("the package holds no entries: no camera will match it");
    for (std::string& w : ImageWarnings(entries)) check.warnings.push_back(std::move(w));
    return check;
}

}  // namespace quillon::tools
