/*
 * Turns camera-library text into UTF-8: UTF-16 fields stop at their first zero or their size, and
 * the version is read into a fixed 64-byte buffer.
 */
#include "tools/batch/library_text.h"

#include <cstring>

#include "platform/text.h"

namespace quillon::batch {
namespace {
constexpr size_t kVersionSize = 64;
}  // namespace

std::string FieldText(const CamChar16* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != 0) ++n;
    return platform::NarrowFromWide(std::u16string(field, n));
}

std::string SelectedVersion() {
    char buffer[kVersionSize] = {};
    if (CamGetFirmwareVersion(buffer, sizeof buffer, 0) != 0) return "";
    std::string text(buffer, strnlen(buffer, sizeof buffer));
    for (const char c : text)
        if (c < 0x20 || c > 0x7E) return "";
    return text;
}

}  // namespace quillon::batch
