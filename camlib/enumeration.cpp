// Enumeration: walk the system's video-input devices, keep those with the
// vendor extension unit and a known chip, and merge them into the registry so
// that a camera still registered and still answering keeps its device object.
// Binding a camera takes it for this process (the backend locks it); a device
// that leaves the registry lets it go. Why cameras were left out is kept: the
// backend explains what it refused (a node it cannot open, a camera another
// process holds, no extension unit), the library adds the chips it cannot use.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camlib/camera_device.h"
#include "camlib/camera_manager.h"
#include "chip/chip_tables.h"
#include "platform/backend.h"
#include "platform/text.h"
#include "transport/xu_controls.h"

namespace quillon {

using namespace platform;

namespace {

constexpr size_t kTextField = 1024;

struct EnumDevInfo {
    std::u16string friendName;
    std::u16string devicePath;
    std::unique_ptr<CameraDevice> device;
};

// The text as a DeviceInfo field keeps it: up to the first zero and at most the
// field's length. The working record keeps the same text, so a camera compares
// equal to itself on the next enumeration however long its texts are.
std::u16string AsField(std::u16string text) {
    const size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos) text.resize(zero);
    if (text.size() > kTextField) text.resize(kTextField);
    return text;
}

void CopyToField(CamChar16 (&field)[kTextField], const std::u16string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), kTextField) * sizeof(CamChar16));
}

// How a reason names a camera: its name, else its path, else its place in the listing.
std::string CameraName(const EnumDevInfo& info, size_t position) {
    if (!info.friendName.empty()) return NarrowFromWide(info.friendName);
    if (!info.devicePath.empty()) return NarrowFromWide(info.devicePath);
    return "video input " + std::to_string(position);
}

// Discovery steps for one listed camera; null when it does not qualify, with
// the library's reason in `reason` when it is the library that refuses it.
std::unique_ptr<EnumDevInfo> Qualify(const ListedCamera& listed, size_t position,
                                     std::string& reason) {
    auto binfo = std::make_unique<EnumDevInfo>();
    binfo->friendName = AsField(listed.friendlyName);
    binfo->devicePath = AsField(listed.devicePath);

    std::shared_ptr<UnitTransport> unit = listed.handle->OpenUnit(XU_PROPSET);
    if (!unit) return nullptr;

    auto device = std::make_unique<CameraDevice>(std::move(unit));
    uint8_t chipID = 0;
    int32_t asicArchType = 0;
    const int32_t chipClass = device->ReadChipId(&chipID, &asicArchType);
    if (chipClass == -1) {
        reason = CameraName(*binfo, position) +
                 ": its controller chip does not answer or is not one this library knows";
        return nullptr;
    }
    device->InitChipProfile(asicArchType);

    DeviceInfo ci;
    std::memset(&ci, 0, sizeof ci);
    ci.chipID = chipID;
    ci.classSize = ClassSize(chipClass);
    CopyToField(ci.friendName, binfo->friendName);
    CopyToField(ci.devicePath, binfo->devicePath);
    device->SetDeviceInfo(ci);

    binfo->device = std::move(device);
    return binfo;
}

std::u16string FieldText(const CamChar16 (&field)[kTextField]) {
    return std::u16string(field, std::find(field, field + kTextField, CamChar16{0}));
}

}  // namespace

// Index of the registered device that is this camera and still answers, or -1.
static int32_t isExistAndValid(CameraManager& m, const EnumDevInfo& entry) {
    for (size_t k = 0; k < m.devices.size(); ++k) {
        CameraDevice* d = m.devices[k];
        if (!d) continue;
        DeviceInfo itemInfo;
        d->GetDeviceInfo(itemInfo);
        // Every registered camera is probed before its texts are compared.
        const bool answers = d->ProbeChip() == 0;
        if (FieldText(itemInfo.friendName) == entry.friendName &&
            FieldText(itemInfo.devicePath) == entry.devicePath && answers)
            return static_cast<int32_t>(k);
    }
    return -1;
}

int32_t CameraManager::EnumerateDevices() {
    std::lock_guard<std::mutex> guard(devicesLock);
    diagnostics_.clear();

    const std::vector<ListedCamera> listing = CurrentBackend().ListCameras();
    if (listing.empty()) {
        // No camera listed: the backend may know why (nodes it could not open).
        diagnostics_ = CurrentBackend().Diagnostics();
        return 1;
    }

    std::vector<std::unique_ptr<EnumDevInfo>> enumDevList;
    std::vector<std::string> reasons;
    for (size_t position = 0; position < listing.size(); ++position) {
        std::string reason;
        if (auto binfo = Qualify(listing[position], position, reason)) {
            enumDevList.push_back(std::move(binfo));
        } else if (!reason.empty()) {
            reasons.push_back(std::move(reason));
        }
    }
    // The backend's reasons are complete once every camera has been bound.
    diagnostics_ = CurrentBackend().Diagnostics();
    for (const std::string& r : reasons) diagnostics_ += (diagnostics_.empty() ? "" : "\n") + r;

    // Merge.
    int32_t newSelection = 0;
    std::vector<CameraDevice*> cams;
    for (size_t i = 0; i < enumDevList.size(); ++i) {
        EnumDevInfo& entry = *enumDevList[i];
        const int32_t k = isExistAndValid(*this, entry);
        if (k < 0) {
            cams.push_back(entry.device.release());
        } else {
            cams.push_back(devices[k]);
            if (k == selectedIndex && k != -1) newSelection = static_cast<int32_t>(i);
            entry.device.reset();
            devices[k] = nullptr;
        }
    }
    for (CameraDevice*& d : devices) {
        delete d;
        d = nullptr;
    }
    if (cams.empty()) return 1;
    devices = std::move(cams);
    selectedIndex = newSelection;
    return 0;
}

}  // namespace quillon
