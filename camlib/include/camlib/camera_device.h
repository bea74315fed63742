// One accepted camera: its identity and its preview holder, and the chip
// layer's controller (what is known of its chip and flash, and its last error
// code), which owns the transport layer's channel (the unit through which every
// extension-unit request reaches the camera, and how the calls are timed).
// The device operations the library's entry points use keep their names here
// and forward to the controller, which does the work.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "camlib/camlib.h"
#include "chip/chip_controller.h"
#include "platform/unit_transport.h"

namespace quillon {

class CameraShow;

class CameraDevice {
  public:
    // A device whose requests go to `unit` (none: every primitive answers 1).
    explicit CameraDevice(std::shared_ptr<platform::UnitTransport> unit);
    ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // --- the chip's operations, done by the controller ---
    int32_t ReadChipId(uint8_t* chipID, int32_t* asicArchType) {
        return chip.ReadChipId(chipID, asicArchType);
    }
    int32_t ProbeChip() { return chip.ProbeChip(); }
    void InitChipProfile(int32_t asicArchType) { chip.InitChipProfile(asicArchType); }
    int32_t ReadRomVersion(uint8_t* out8) { return chip.ReadRomVersion(out8); }
    int32_t ReadJedecId(std::span<uint8_t, 3> id, int32_t* length) {
        return chip.ReadJedecId(id, length);
    }
    int32_t GetFlashType(int32_t* type, uint8_t allowFallback) {
        return chip.GetFlashType(type, allowFallback);
    }
    int32_t BurnFirmware(const uint8_t* image, int32_t length, ProgressCallback callback,
                         void* context, int32_t flashType, uint8_t fullVerify) {
        return chip.BurnFirmware(image, length, callback, context, flashType, fullVerify);
    }
    int32_t FinishUpgrade() { return chip.FinishUpgrade(); }
    int32_t ReadFirmwareId(std::span<uint8_t, 4> id) { return chip.ReadFirmwareId(id); }
    int32_t ReadFirmwareVersion(char* buffer, int32_t size, uint8_t rawForm) {
        return chip.ReadFirmwareVersion(buffer, size, rawForm);
    }
    int32_t LastError() const { return chip.lastError; }
    void SetLastError(int32_t code) { chip.lastError = code; }

    // --- identity ---
    void SetDeviceInfo(const DeviceInfo& record);
    void GetDeviceInfo(DeviceInfo& out) const;
    std::string VidPidString() const;

    // --- preview holder ---
    CameraShow* GetCameraShow();
    void ReleaseCameraShow();

    ChipController chip;
    std::unique_ptr<CameraShow> cameraShow;
    std::u16string devicePath;
    std::u16string friendName;
    DeviceInfo info{};
};

}  // namespace quillon
