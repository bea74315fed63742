// One accepted camera: its identity and its preview holder, on top of the chip
// layer's controller (what is known of its chip and flash, and its last error
// code), which in turn sits on the transport layer's channel (the unit through
// which every extension-unit request reaches the camera, and how the calls
// are timed). The device operations keep their names here; the layer that
// does the work defines them.
#pragma once

#include <memory>
#include <string>

#include "camlib/camlib.h"
#include "chip/chip_controller.h"
#include "platform/unit_transport.h"

namespace quillon {

class CameraShow;

class CameraDevice : public ChipController {
  public:
    // A device whose requests go to `unit` (none: every primitive answers 1).
    explicit CameraDevice(std::shared_ptr<platform::UnitTransport> unit);
    ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // --- identity ---
    void SetDeviceInfo(const DeviceInfo& record);
    void GetDeviceInfo(DeviceInfo& out) const;
    std::string VidPidString() const;

    // --- preview holder ---
    CameraShow* GetCameraShow();
    void ReleaseCameraShow();

    std::unique_ptr<CameraShow> cameraShow;
    std::u16string devicePath;
    std::u16string friendName;
    DeviceInfo info{};
};

}  // namespace quillon
