// Texts the camera library hands out, made fit for a terminal and for JSON.
#pragma once

#include <cstddef>
#include <string>

#include "camlib/camlib.h"

namespace quillon::batch {

// A DeviceInfo text field (UTF-16, not always terminated) as UTF-8.
[[nodiscard]] std::string FieldText(const CamChar16* field, size_t size);

// The selected camera's formatted firmware version; empty when the library
// cannot read it, or when what it reads is no text (a flash holding no
// firmware, or another firmware's layout): anything but printable ASCII.
[[nodiscard]] std::string SelectedVersion();

}  // namespace quillon::batch
