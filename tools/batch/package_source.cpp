/*
 * Fills an FwPackage from a file named with --package or from the package the program carries,
 * after resetting it. Both paths return an empty string on success and an English reason
 * otherwise. File bytes are copied into a buffer the package owns and must pass ParsePackage
 * before any package field is set.
 */
#include "tools/batch/package_source.h"

#include <algorithm>
#include <span>
#include <vector>

#include "tools/lib/cli.h"

namespace quillon::batch {
namespace {

std::string LoadFile(const std::string& path, FwPackage& package) {
    std::vector<uint8_t> bytes;
    try {
        tools::RequireRegularFile(path);
        bytes = tools::ReadFile(path);
    } catch (const tools::ToolError& e) {
        return e.what();
    }
    if (bytes.size() > UINT32_MAX) return "'" + path + "' is too large for a package";
    // At least one byte is allocated so an empty file still gets a buffer; the size recorded stays
    // 0.
    auto copy = std::make_unique<uint8_t[]>(bytes.size() ? bytes.size() : 1);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    std::vector<FwPackageEntry> entries;
    PackageFault fault;
    // The same check the embedded package goes through: a package whose
    // entries run past its end must not reach a camera.
    if (!ParsePackage(std::span<const uint8_t>(copy.get(), bytes.size()), entries, &fault))
        return "'" + path + "': " + DescribeFault(fault);
    package.data = std::move(copy);
    package.size = static_cast<uint32_t>(bytes.size());
    package.entries = std::move(entries);
    return {};
}

}  // namespace

std::string LoadBatchPackage(const std::optional<std::string>& file, FwPackage& package) {
    package.Reset();
    if (file) return LoadFile(*file, package);
    switch (LoadPackageResource(package)) {
        case 0:
            return {};
        case kMsgAllocFailed:
            return "no memory for the firmware package";
        default:
            return "the firmware package this program carries is missing or damaged";
    }
}

}  // namespace quillon::batch
