// The process-wide registry of cameras: the devices found by the last
// enumeration and which one is selected. How each device's calls are timed
// is the device's own (CameraDevice::timedCalls).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/camlib.h"

namespace quillon {

class CameraDevice;

class CameraManager {
  public:
    // The one registry, constructed on first use. It is never destroyed, so the
    // devices still listed at process exit are not destroyed and no device is touched.
    static CameraManager& Instance();

    // Enumerates cameras and rebuilds `devices` and `selectedIndex`: 0 when at
    // least one camera qualifies, 1 otherwise. A device kept holds its camera
    // for this process (the backend's lock) until it leaves the registry.
    int32_t EnumerateDevices();
    // Why the last enumeration left cameras out, one reason a line: the
    // backend's own reasons, then the library's. Empty when none was.
    std::string Diagnostics();

    uint32_t DeviceCount() const;
    CameraDevice* DeviceAt(uint32_t index) const;
    CameraDevice* SelectedDevice() const;
    int32_t SelectDevice(int32_t index);
    int32_t FindDeviceByVidPid(const char* vidPid, int32_t* index);
    int32_t CopyDeviceInfos(DeviceInfo* infos, int32_t* count, uint32_t maxCount) const;

    // Fields, in this order.
    std::vector<CameraDevice*> devices;
    std::mutex devicesLock;
    int32_t selectedIndex = -1;

    // Tests start each case from an empty registry; destroys the listed devices.
    void ResetForTesting();

  private:
    CameraManager() = default;

    std::string diagnostics_;
};

}  // namespace quillon
