// The library's flat interface: initialise once, list and identify cameras,
// select one, and upgrade the selected camera. 0 is success, 1 failure; why a
// call failed is told by CamGetLastError.
#include <cstring>
#include <mutex>
#include <string>

#include "camlib/camera_device.h"
#include "camlib/camera_manager.h"
#include "camlib/camlib.h"
#include "camlib/library_state.h"
#include "platform/backend.h"

using quillon::CameraDevice;
using quillon::CameraManager;

namespace {
int32_t g_initialized = 0;
int32_t g_lastError = 0;

// Why the last initialisation or enumeration could not start or left cameras out.
std::mutex g_diagnosticsLock;
std::string g_diagnostics;

void SetDiagnostics(std::string text) {
    std::lock_guard<std::mutex> guard(g_diagnosticsLock);
    g_diagnostics = std::move(text);
}

std::string Diagnostics() {
    std::lock_guard<std::mutex> guard(g_diagnosticsLock);
    return g_diagnostics;
}

// Enumerates and keeps the reasons of what was left out, whatever the outcome.
int32_t Enumerate(CameraManager& m) {
    const int32_t r = m.EnumerateDevices();
    SetDiagnostics(m.Diagnostics());
    return r;
}

CameraDevice* Selected() {
    return CameraManager::Instance().SelectedDevice();
}
CameraDevice* AtIndex(int32_t index) {
    return CameraManager::Instance().DeviceAt(static_cast<uint32_t>(index));
}

// The ROM code text of an identification buffer: at most five characters, up
// to the first byte that is no printable ASCII (a shorter code is padded with
// zeros), so that callers always get text.
int32_t RomCodeLength(const uint8_t* romString) {
    int32_t length = 0;
    while (length < CAM_ROM_CODE_SIZE - 1 && romString[length] > 0x20 && romString[length] < 0x7F)
        ++length;
    return length;
}
}  // namespace

namespace quillon {
void ResetLibraryForTesting() {
    g_initialized = 0;
    g_lastError = 0;
    SetDiagnostics({});
    CameraManager::Instance().ResetForTesting();
}

size_t FittingLength(std::string_view text, size_t room) {
    if (text.size() <= room) return text.size();
    const size_t lineEnd = text.rfind('\n', room);
    if (lineEnd != std::string_view::npos) return lineEnd;
    // Not even the first line fits: cut before the character that straddles the end.
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace quillon

extern "C" {

CAMLIB_API int32_t CamInitialize(const char* vidPid) {
    if (g_initialized == 1) return 0;
    // The platform layer (and with it the choice of simulated or real cameras)
    // stands where the component runtime's initialisation stood.
    if (platform::InitializePlatform() == platform::PlatformStart::kFailed) {
        g_lastError = ERR_COM_INIT;
        SetDiagnostics(platform::PlatformInitError());
        return 1;
    }
    CameraManager& m = CameraManager::Instance();
    if (Enumerate(m) != 0) {
        g_lastError = ERR_ENUM_FAILED;
        return 1;
    }
    if (vidPid != nullptr) {
        int32_t index = -1;
        if (m.FindDeviceByVidPid(vidPid, &index) != 0) return 1;
        if (m.SelectDevice(index) != 0) return 1;
    } else if (m.SelectDevice(0) != 0) {
        return 1;
    }
    g_initialized = 1;
    return 0;
}

CAMLIB_API int32_t CamEnumDevices(DeviceInfo* infos, int32_t* number, int32_t maxCount) {
    if (!g_initialized) return 1;
    CameraManager& m = CameraManager::Instance();
    if (Enumerate(m) != 0) return 1;
    int32_t count = 0;
    const int32_t r = m.CopyDeviceInfos(infos, &count, static_cast<uint32_t>(maxCount));
    if (number) *number = count;
    return (r != 0 || count == 0) ? 1 : 0;
}

CAMLIB_API int32_t CamGetChipId(int32_t index, int32_t* chipClass, uint8_t* id) {
    if (!g_initialized) return 1;
    CameraDevice* d = AtIndex(index);
    if (!d) return 1;
    uint8_t chipID = 0;  // an unknown chip hands back 0, which matches no package key
    int32_t asicArchType = 0;
    *chipClass = d->ReadChipId(&chipID, &asicArchType);
    *id = chipID;
    return 0;
}

CAMLIB_API int32_t CamGetFirmwareId(int32_t index, uint8_t* buffer, int32_t /*size*/) {
    if (!g_initialized) return 1;
    CameraDevice* d = AtIndex(index);
    if (!d) return 1;
    uint8_t pbyStringBuf[4] = {};
    if (d->ReadFirmwareId(pbyStringBuf) != 0) return 1;
    std::memcpy(buffer, pbyStringBuf, 4);
    return 0;
}

CAMLIB_API int32_t CamSelectDevice(int32_t index) {
    if (!g_initialized) return 1;
    return CameraManager::Instance().SelectDevice(index);
}

CAMLIB_API int32_t CamGetLastError(int32_t* error) {
    if (!g_initialized) {
        *error = g_lastError;
        return 0;
    }
    CameraDevice* d = Selected();
    if (!d) return 1;
    *error = d->LastError();
    return 0;
}

CAMLIB_API int32_t CamGetFirmwareVersion(char* buffer, int32_t size, uint8_t rawForm) {
    if (!g_initialized) return 1;
    CameraDevice* d = Selected();
    if (!d) return 1;
    if (size < 56) return 1;  // the text is 56 bytes; it cannot fit
    return d->ReadFirmwareVersion(buffer, size, rawForm);
}

CAMLIB_API int32_t CamGetFlashType(int32_t* type, uint8_t allowFallback) {
    if (!g_initialized) return 1;
    CameraDevice* d = Selected();
    if (!d || !type) return 1;
    // `type` is the caller's and is written only on success.
    int32_t found = 0;
    if (d->GetFlashType(&found, allowFallback) != 0) return 1;
    *type = found;
    return 0;
}

CAMLIB_API int32_t CamBurnFirmware(const uint8_t* image, int32_t length, ProgressCallback callback,
                                   void* context, int32_t flashType, uint8_t fullVerify) {
    if (!g_initialized) return 1;
    CameraDevice* d = Selected();
    if (!d) return 1;
    return d->BurnFirmware(image, length, callback, context, flashType, fullVerify);
}

CAMLIB_API int32_t CamFinishUpgrade(void) {
    if (!g_initialized) return 1;
    CameraDevice* d = Selected();
    if (!d) return 1;
    return d->FinishUpgrade();
}

CAMLIB_API int32_t CamGetRomCode(int32_t index, char* code, int32_t size, int32_t* version) {
    if (!g_initialized) return 1;
    CameraDevice* d = AtIndex(index);
    if (!d || !code || !version || size < CAM_ROM_CODE_SIZE) return 1;
    // The reading enumeration does for every camera (variant checks included),
    // so the chip is left as identification leaves it.
    uint8_t romString[8] = {};
    if (d->ReadRomVersion(romString) != 0) {
        d->SetLastError(ERR_ROM_ID_READ);
        return 1;
    }
    const int32_t length = RomCodeLength(romString);
    std::memcpy(code, romString, static_cast<size_t>(length));
    code[length] = '\0';
    *version = romString[5];
    return 0;
}

CAMLIB_API int32_t CamGetFlashId(int32_t index, uint8_t* buffer, int32_t size, int32_t* length) {
    if (!g_initialized) return 1;
    CameraDevice* d = AtIndex(index);
    if (!d || !buffer || !length || size < CAM_FLASH_ID_SIZE) return 1;
    uint8_t id[CAM_FLASH_ID_SIZE] = {};
    int32_t count = 0;
    if (d->ReadJedecId(id, &count) != 0) return 1;
    std::memcpy(buffer, id, static_cast<size_t>(count));
    *length = count;
    return 0;
}

CAMLIB_API int32_t CamGetDiagnostics(char* buffer, int32_t size) {
    if (!buffer || size < 1) return 1;
    const std::string text = Diagnostics();
    const size_t length = quillon::FittingLength(text, static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length == text.size() ? 0 : 1;
}

}  // extern "C"
