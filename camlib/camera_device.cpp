#include "camlib/camera_device.h"

#include <algorithm>
#include <cstring>

#include "chip/serial_flash_tables.h"
#include "platform/text.h"
#include "preview/camera_show.h"

namespace quillon {

namespace {

// The text of a fixed-size field: up to its first zero, or the whole field.
std::u16string FieldText(const CamChar16 (&field)[1024]) {
    const CamChar16* end = std::find(field, field + 1024, CamChar16{0});
    return std::u16string(field, end);
}

}  // namespace

CameraDevice::CameraDevice(std::shared_ptr<platform::UnitTransport> xu) : unit(std::move(xu)) {}

CameraDevice::~CameraDevice() {
    // A preview graph that used the camera must go while the camera is still held.
    GetCameraShow()->Stop();
    ReleaseCameraShow();
    unit.reset();
    friendName.clear();
    friendName.shrink_to_fit();
    devicePath.clear();
    devicePath.shrink_to_fit();
}

void CameraDevice::SetDeviceInfo(const DeviceInfo& record) {
    info = record;
    friendName = FieldText(record.friendName);
    devicePath = FieldText(record.devicePath);
}

void CameraDevice::GetDeviceInfo(DeviceInfo& out) const {
    out = info;
}

std::string CameraDevice::VidPidString() const {
    // Four code units after "vid" and its separator, then four after "pid". A path
    // without the tokens, or too short after them, gives what it has: never more.
    auto part = [this](std::u16string_view token) -> std::u16string {
        const size_t at = devicePath.find(token);
        if (at == std::u16string::npos) return {};
        const size_t from = at + 4;
        if (from >= devicePath.size()) return {};
        return devicePath.substr(from, 4);
    };
    return platform::NarrowFromWide(part(u"vid") + part(u"pid"));
}

CameraShow* CameraDevice::GetCameraShow() {
    if (!cameraShow) cameraShow = std::make_unique<CameraShow>();
    return cameraShow.get();
}

void CameraDevice::ReleaseCameraShow() {
    cameraShow.reset();
}

namespace {

// An empty bus reads all ones; a flash held in reset, all zeros.
bool FlashAnswered(uint8_t manufacturer) {
    return manufacturer != 0x00 && manufacturer != 0xFF;
}

// FlashIdCommand::idLength 2 asks for three ID bytes; anything else for two.
int32_t IdLength(const FlashIdCommand& command) {
    return command.idLength == 2 ? 3 : 2;
}

}  // namespace

int32_t CameraDevice::ReadJedecId(std::span<uint8_t, 3> id, int32_t* length) {
    uint8_t first[3] = {};
    int32_t firstLength = 0;
    for (const FlashIdCommand& command : FlashIdCommands) {
        if (!ReadFlashId(command.command, command.dummyCount, command.idLength)) return 1;
        if (LookupFlashType() != kFlashTypeUnknown) {
            std::copy(std::begin(flashId), std::end(flashId), id.begin());
            *length = IdLength(command);
            return 0;
        }
        if (firstLength == 0 && FlashAnswered(flashId[0])) {
            std::copy(std::begin(flashId), std::end(flashId), std::begin(first));
            firstLength = IdLength(command);
        }
    }
    if (firstLength == 0) return 1;
    std::copy(std::begin(first), std::end(first), id.begin());
    *length = firstLength;
    return 0;
}

}  // namespace quillon
