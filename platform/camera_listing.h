// The listing half of the camera seam: the system's video-capture devices in
// the system's order, each with its texts and a handle through which the
// library opens its extension unit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/guid.h"
#include "platform/status.h"
#include "platform/unit_transport.h"

namespace platform {

// One listed camera, as it was when it was listed.
class CameraHandle {
  public:
    virtual ~CameraHandle() = default;

    // Opens the camera for this process (one process works a camera at a
    // time) and walks its units in order; the first one that serves the
    // property set `set` and accepts the probe is the one returned. Null when
    // the camera cannot be opened, is held by another process, is gone, or has
    // no such unit; the backend's Diagnostics tell the reasons worth telling.
    // The unit keeps the camera open for as long as it lives; once the camera
    // it reaches is gone, every exchange on it fails.
    [[nodiscard]] virtual std::shared_ptr<UnitTransport> OpenUnit(const GUID& set) = 0;
};

struct ListedCamera {
    std::u16string friendlyName;  // empty when the system gives none
    std::u16string devicePath;    // empty when there is none; `devicePathStatus` says why
    Status devicePathStatus = kStatusOk;
    std::shared_ptr<CameraHandle> handle;  // never null
};

}  // namespace platform
