/*
 * Parses the numbers, sizes and firmware identifiers the package tools take on their command
 * lines, writes identifiers and bytes back as lower-case hex, and reads and writes whole files.
 * Every failure is thrown as ToolError with a message that quotes the offending text or path, so
 * callers need to catch only that one type.
 */
#include "tools/lib/cli.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillon::tools {
namespace {

// Gives the value of one hex digit in either case, or -1. ParseNumber also uses it for decimal
// digits and then refuses values of 10 and up.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

}  // namespace

uint64_t ParseNumber(std::string_view text, uint64_t max, std::string_view what) {
    const std::string bad = std::string(what) + ": " + Quoted(text);
    uint64_t base = 10;
    std::string_view digits = text;
    // The prefix counts only when a digit follows it, so a bare "0x" stays decimal and fails on
    // the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) throw ToolError(bad + " is not a number");
    uint64_t value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0 || static_cast<uint64_t>(d) >= base) throw ToolError(bad + " is not a number");
        // Checks before multiplying that value * base + d stays at most max, so nothing wraps.
        // With max 0xFF and "0x100", value is 16 after the 1 and the first 0, and 16 > (255 - 0) /
        // 16 = 15, so the last digit throws.
        if (static_cast<uint64_t>(d) > max || value > (max - d) / base)
            throw ToolError(bad + " is out of range (at most " + std::to_string(max) + ")");
        value = value * base + d;
    }
    return value;
}

uint64_t ParseSize(std::string_view text, std::string_view what) {
    uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) unit = 1024;
    if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) unit = 1024 * 1024;
    if (unit != 1) text.remove_suffix(1);
    constexpr uint64_t kMax = uint64_t{1} << 32;
    // The limit is divided by the unit so the product stays at most 2^32 bytes; with K that allows
    // at most 4194304K.
    return ParseNumber(text, kMax / unit, what) * unit;
}

std::array<uint8_t, 4> ParseFirmwareId(std::string_view text) {
    std::array<uint8_t, 4> id{};
    bool ok = text.size() == 8;
    // Each byte takes two digits, high nibble first, so "0a1b2c3d" gives 0x0a, 0x1b, 0x2c, 0x3d.
    // The loop stops at the first bad digit, and the whole text is then refused.
    for (size_t i = 0; ok && i < 4; ++i) {
        const int hi = HexDigit(text[2 * i]);
        const int lo = HexDigit(text[2 * i + 1]);
        ok = hi >= 0 && lo >= 0;
        id[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (!ok)
        throw ToolError("firmware identifier " + Quoted(text) +
                        " must be 8 hex digits (its 4 bytes in package order, e.g. 51444d31)");
    return id;
}

std::string FormatFirmwareId(std::span<const uint8_t, 4> id) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : id) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

std::string FormatByte(uint8_t value) {
    static const char kHex[] = "0123456789abcdef";
    return std::string("0x") + kHex[value >> 4] + kHex[value & 0xF];
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::error_code ec;
    // Tested first so that a directory gets its own message. The error code keeps a failing status
    // query from throwing.
    if (std::filesystem::is_directory(path, ec)) throw ToolError(Quoted(path) + " is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot open " + Quoted(path) + ": " + std::strerror(errno));
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // Reading stops at end of file. Only bad(), a failed read, is treated as an error.
    if (in.bad()) throw ToolError("cannot read " + Quoted(path));
    return data;
}

void RequireRegularFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A missing file or a directory is told by the read that follows.
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return;
    if (!std::filesystem::is_regular_file(status))
        throw ToolError(Quoted(path) + " is not a regular file");
}

void WriteFile(const std::string& path, std::span<const uint8_t> data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError("cannot create " + Quoted(path) + ": " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffered bytes, so a failure to write them shows in the state checked
    // next. By then any existing file has already been truncated.
    out.close();
    if (!out) throw ToolError("cannot write " + Quoted(path));
}

}  // namespace quillon::tools
