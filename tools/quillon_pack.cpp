// quillon-pack: creates and lists firmware packages, and pulls the package
// out of a built program that carries one.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/fw_package.h"
#include "platform/resource.h"
#include "tools/lib/cli.h"
#include "tools/lib/elf_section.h"
#include "tools/lib/firmware_check.h"
#include "tools/lib/package_check.h"
#include "tools/lib/package_file.h"
#include "tools/lib/version_fields.h"

namespace quillon::tools {
namespace {

// Printed by --help and after every UsageError. Its commands and options match what Run and
// ParseCreate accept.
constexpr std::string_view kUsage = R"(usage:
  quillon-pack create OUTPUT [--pad-to SIZE] [--force] --entry KEY ID IMAGE [--name TEXT] [--entry ...]
  quillon-pack list FILE
  quillon-pack check FILE
  quillon-pack extract PROGRAM OUTPUT
  quillon-pack --help | -V | --version

create   writes a package holding one entry per --entry, in the order given.
         KEY    chip key, the chip ID of the cameras the image is for (e.g. 0x88)
         ID     firmware identifier: 8 hex digits, its 4 bytes in package order
         IMAGE  the firmware image file, stored unchanged
         --name the entry's name (at most 64 bytes); without it the name is the
                image's raw version text, read where images for chip KEY keep it
         --pad-to  pads the package with zero bytes to SIZE (e.g. 5M)
         --force   packs images that carry no firmware layout or not the
                   identifier ID where a camera reads it (refused otherwise)
list     shows each entry: key, identifier, image length, CRC-32 of the image,
         name. FILE is a package or a program that carries one.
check    tells whether FILE is a package a program can carry (exit code 0) or
         why not (1); warns of a package without entries and of images that
         are not the firmware their entry names. The build runs it on the
         package it embeds.
extract  writes the package that PROGRAM carries to OUTPUT.
--help   shows this text; -V and --version show the version.
)";

// Holds an --entry as parsed, before its image is read. The name stays empty until a --name
// follows the entry.
struct PendingEntry {
    uint8_t key;
    std::array<uint8_t, 4> firmwareId;
    std::string imagePath;
    std::optional<std::string> name;
};

struct CreateArgs {
    std::string output;
    // Zero means no padding. A repeated --pad-to or --force simply overwrites the earlier one.
    uint64_t padTo = 0;
    bool force = false;
    std::vector<PendingEntry> entries;
};

// Builds the name of the ELF section a built program keeps its package in; list and extract look
// it up.
std::string EmbeddedSectionName() {
    return std::string(platform::kResourceSectionPrefix) + "FW." + std::to_string(kFwResourceId);
}

// The values after option `args[i]`; throws when fewer than `n` follow.
std::span<const std::string_view> Values(std::span<const std::string_view> args, size_t i,
                                         size_t n) {
    // i is below size(), so the subtraction cannot wrap. For example, "--entry 0x88 0a1b2c3d" with
    // nothing after it throws "--entry needs 3 values".
    if (args.size() - i - 1 < n)
        throw UsageError(std::string(args[i]) + " needs " + std::to_string(n) +
                         (n == 1 ? " value" : " values"));
    return args.subspan(i + 1, n);
}

CreateArgs ParseCreate(std::span<const std::string_view> args) {
    // A first argument starting with -- is taken as a forgotten OUTPUT rather than as a file name.
    if (args.empty() || args[0].starts_with("--")) throw UsageError("create needs an OUTPUT file");
    CreateArgs out;
    out.output = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view opt = args[i];
        if (opt == "--entry") {
            const auto v = Values(args, i, 3);
            // The key is limited to 0xFF, so the cast keeps its value.
            out.entries.push_back({static_cast<uint8_t>(ParseNumber(v[0], 0xFF, "chip key")),
                                   ParseFirmwareId(v[1]), std::string(v[2]), std::nullopt});
            // Skips the consumed values; the loop's own increment then moves past the last one.
            i += 3;
        } else if (opt == "--name") {
            const auto v = Values(args, i, 1);
            // --name always attaches to the latest --entry.
            if (out.entries.empty()) throw UsageError("--name must follow the --entry it names");
            if (out.entries.back().name) throw UsageError("an entry has two --name options");
            out.entries.back().name = std::string(v[0]);
            i += 1;
        } else if (opt == "--force") {
            out.force = true;
        } else if (opt == "--pad-to") {
            out.padTo = ParseSize(Values(args, i, 1)[0], "--pad-to size");
            i += 1;
        } else {
            throw UsageError("unknown option '" + std::string(opt) + "'");
        }
    }
    return out;
}

std::string NameFromImage(const PendingEntry& e, const std::vector<uint8_t>& image, size_t index) {
    const std::string which = "entry " + std::to_string(index) + ": ";
    // The chip key picks where images for that chip keep their version fields. A chip without a
    // fixed place, or an image too short to reach it, needs an explicit --name. The index is
    // zero-based, as in every message here.
    const auto at = VersionFieldsForChip(e.key);
    if (!at)
        throw ToolError(which + "images for chip key " + FormatByte(e.key) +
                        " keep their version fields at no fixed place; give --name");
    auto text = RawVersionText(image, *at);
    if (!text)
        throw ToolError(which + "image '" + e.imagePath + "' (" + std::to_string(image.size()) +
                        " bytes) is too short to hold the version fields; give --name");
    return *text;
}

// An image that is not the firmware its entry names would be burnt into
// cameras it does not fit, or leave them without a firmware they can be
// matched by again: refused unless forced, and then still reported.
void CheckFirmware(const CreateArgs& parsed, std::span<const EntrySpec> entries) {
    // parsed.entries and entries share indices because Create builds one spec per parsed entry, in
    // order.
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto problem = FirmwareMismatch(entries[i].image, entries[i].firmwareId);
        if (!problem) continue;
        const std::string text =
            "entry " + std::to_string(i) + ": '" + parsed.entries[i].imagePath + "': " + *problem;
        // Without --force, the first mismatch stops create before anything is written. With it,
        // each mismatch is reported and packing goes on.
        if (!parsed.force) throw ToolError(text + "; give --force to pack it all the same");
        std::cerr << "quillon-pack: warning: " << text << "; packed as --force asks\n";
    }
}

int Create(std::span<const std::string_view> args) {
    const CreateArgs parsed = ParseCreate(args);
    std::vector<EntrySpec> plannedEntries;
    for (size_t i = 0; i < parsed.entries.size(); ++i) {
        const PendingEntry& e = parsed.entries[i];
        // Each image is read and kept unchanged. The name comes from --name or from the image's
        // version text.
        EntrySpec planned{e.key, e.firmwareId, {}, ReadFile(e.imagePath)};
        planned.name = e.name ? *e.name : NameFromImage(e, planned.image, i);
        plannedEntries.push_back(std::move(planned));
    }
    // The package is built and checked before WriteFile opens OUTPUT, so any refusal leaves an
    // existing OUTPUT as it was.
    const std::vector<uint8_t> package = BuildPackage(plannedEntries, parsed.padTo);
    CheckFirmware(parsed, plannedEntries);
    if (plannedEntries.empty())
        std::cerr << "quillon-pack: warning: the package holds no entries: no camera will match "
                     "it\n";
    WriteFile(parsed.output, package);
    // Reports the entry count and the size of the bytes just written.
    std::cout << parsed.output << ": " << plannedEntries.size()
              << (plannedEntries.size() == 1 ? " entry, " : " entries, ") << package.size()
              << " bytes\n";
    return 0;
}

// The package in `file`, or the one it carries when it is a program.
std::span<const uint8_t> PackageOf(std::span<const uint8_t> file) {
    // A program's package is the section named by EmbeddedSectionName; any other file is taken as
    // a package itself.
    return LooksLikeElf(file) ? ElfSection(file, EmbeddedSectionName()) : file;
}

int List(std::span<const std::string_view> args) {
    if (args.size() != 1) throw UsageError("list needs exactly one FILE");
    const std::string path(args[0]);
    // Refuses a device or a pipe before ReadFile would wait for its end. A missing file or a
    // directory is reported by ReadFile.
    RequireRegularFile(path);
    const std::vector<uint8_t> file = ReadFile(path);
    const bool program = LooksLikeElf(file);
    const std::string label = program ? path + " (carried package)" : path;
    std::cout << FormatListing(label, PackageOf(file));
    return 0;
}

int Check(std::span<const std::string_view> args) {
    if (args.size() != 1) throw UsageError("check needs exactly one FILE");
    const std::string path(args[0]);
    RequireRegularFile(path);
    const PackageCheck check = CheckPackage(path, ReadFile(path));
    // Warnings go to standard error and leave the exit code at 0. A refused package throws
    // instead, and main then returns 1.
    for (const std::string& w : check.warnings)
        std::cerr << "quillon-pack: warning: " << path << ": " << w << "\n";
    std::cout << path << ": a valid package, " << check.entries
              << (check.entries == 1 ? " entry\n" : " entries\n");
    return 0;
}

int Extract(std::span<const std::string_view> args) {
    if (args.size() != 2) throw UsageError("extract needs a PROGRAM and an OUTPUT file");
    RequireRegularFile(std::string(args[0]));
    const std::vector<uint8_t> file = ReadFile(std::string(args[0]));
    // Only programs carry a package. The section's bytes are written unchanged.
    if (!LooksLikeElf(file)) throw ToolError("'" + std::string(args[0]) + "' is not a program");
    WriteFile(std::string(args[1]), ElfSection(file, EmbeddedSectionName()));
    return 0;
}

int Run(std::span<const std::string_view> args) {
    if (args.empty()) throw UsageError("no command given");
    const std::string_view command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
        return PrintInformation("quillon-pack", kUsage, stdout, stderr);
    if (InformationRequestOf(command) == InformationRequest::kVersion)
        return PrintInformation("quillon-pack", VersionLine("quillon-pack"), stdout, stderr);
    // Each command receives only the words after its own name.
    if (command == "create") return Create(args.subspan(1));
    if (command == "list") return List(args.subspan(1));
    if (command == "check") return Check(args.subspan(1));
    if (command == "extract") return Extract(args.subspan(1));
    throw UsageError("unknown command '" + std::string(command) + "'");
}

}  // namespace
}  // namespace quillon::tools

int main(int argc, char** argv) {
    using namespace quillon::tools;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // UsageError derives from ToolError, so it must be caught first to get exit code 2 and the
    // usage text. Other tool errors and running out of memory exit with 1.
    try {
        return Run(args);
    } catch (const UsageError& e) {
        std::cerr << "quillon-pack: " << e.what() << "\n\n" << kUsage;
        return 2;
    } catch (const ToolError& e) {
        std::cerr << "quillon-pack: " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "quillon-pack: out of memory\n";
        return 1;
    }
}
