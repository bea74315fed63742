/*
 * Reads the camera choice from the environment, compares device paths with ASCII letters
 * case-folded, and words the note given when no listed camera matches the choice.
 */
#include "platform/device_choice.h"

#include <cstdlib>

namespace platform {

namespace {

// Folds only A to Z; every other byte, including non-ASCII ones, passes unchanged.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string DeviceChoiceFromEnvironment() {
    const char* value = std::getenv(kDeviceChoiceVariable);
    return value ? std::string(value) : std::string();
}

bool SameDevicePath(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string NoSuchCameraNote(std::string_view choice) {
    return std::string(kDeviceChoiceVariable) + "=" + std::string(choice) + ": no such camera";
}

}  // namespace platform
