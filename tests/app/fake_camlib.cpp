/*
 * Answers the camera library's C functions from one process-wide FakeCamlib that a test fills in
 * beforehand. Each call takes g_mutex, logs itself through Log, and acts on the camera named by a
 * given index or by the current selection. Lookups are bounds-checked, so an out-of-range index or
 * a selection of -1 makes the call return 1. CamBurnFirmware plays the camera's queued FakeBurn
 * scripts in order and drops the lock while it reports progress.
 */
#include "fake_camlib.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "camlib/camlib.h"

namespace quillon_test {
namespace {

// Recursive, so a thread that already holds it can take it again without blocking itself.
std::recursive_mutex g_mutex;

// Built on first use and kept for the whole run. ResetFake assigns new contents instead of
// replacing the object, so references returned by Fake() stay valid.
FakeCamlib& State() {
    static FakeCamlib state;
    return state;
}

// Callers hold g_mutex, so `calls` and the hook see calls from all threads in one order.
void Log(const std::string& call) {
    FakeCamlib& f = State();
    f.calls.push_back(call);
    if (f.log) f.log("cam " + call);
}

FakeCamera* At(int32_t index) {
    FakeCamlib& f = State();
    if (index < 0 || static_cast<size_t>(index) >= f.cameras.size()) return nullptr;
    return &f.cameras[static_cast<size_t>(index)];
}

FakeCamera* Selected() {
    return At(State().selected);
}

// Lets CamEnumDevices tell whether the caller zeroed the records it passed in.
bool AllZero(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

FakeCamlib& Fake() {
    return State();
}

void ResetFake() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    State() = FakeCamlib{};
}

}  // namespace quillon_test

using quillon_test::At;
using quillon_test::g_mutex;
using quillon_test::Log;
using quillon_test::Selected;
using quillon_test::State;

extern "C" {

int32_t CamGetDiagnostics(char* buffer, int32_t size) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Copies at most size-1 characters plus a terminator. For example, a 10-character text with
    // size 4 yields three characters and returns 1, meaning the text did not fit.
    if (!buffer || size < 1) return 1;
    const std::string& text = State().diagnostics;
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n == text.size() ? 0 : 1;
}

int32_t CamInitialize(const char* vidPid) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Log(std::string("CamInitialize(") + (vidPid ? vidPid : "null") + ")");
    // A failing initialise returns before the selection is touched.
    if (State().initFails) return 1;
    // Selects the first camera, or -1 when there is none, so calls that use the selection then
    // fail.
    State().selected = State().cameras.empty() ? -1 : 0;
    return 0;
}

int32_t CamEnumDevices(DeviceInfo* infos, int32_t* number, int32_t maxCount) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Log("CamEnumDevices(" + std::to_string(maxCount) + ")");
    auto& f = State();
    f.enumMaxCount = maxCount;
    // The flag only goes from true to false, so one unzeroed call anywhere in a test shows up;
    // only ResetFake sets it back.
    if (!quillon_test::AllZero(infos, sizeof(DeviceInfo) * static_cast<size_t>(maxCount)))
        f.enumInfosZeroed = false;
    if (f.enumFails) return 1;
    const auto count = static_cast<int32_t>(f.cameras.size());
    // At most maxCount records are written, yet *number counts every camera: three cameras with
    // maxCount 2 give two records and a count of 3.
    for (int32_t i = 0; i < count && i < maxCount; ++i) {
        infos[i].chipID = f.cameras[static_cast<size_t>(i)].chipId;
        infos[i].friendName[0] = u'C';
    }
    *number = count;
    return 0;
}

// Takes a camera index and ignores the selection, as CamGetFirmwareId does.
int32_t CamGetChipId(int32_t index, int32_t* chipClass, uint8_t* id) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Log("CamGetChipId(" + std::to_string(index) + ")");
    quillon_test::FakeCamera* c = At(index);
    if (c == nullptr || c->chipIdFails) return 1;
    *chipClass = c->chipClass;
    *id = c->chipId;
    return 0;
}

int32_t CamGetFirmwareId(int32_t index, uint8_t* buffer, int32_t size) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Log("CamGetFirmwareId(" + std::to_string(index) + "," + std::to_string(size) + ")");
    quillon_test::FakeCamera* c = At(index);
    if (c == nullptr || c->firmwareIdFails) return 1;
    std::memcpy(buffer, c->firmwareId.data(), 4);
    return 0;
}

int32_t CamSelectDevice(int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Log("CamSelectDevice(" + std::to_string(index) + ")");
    // An out-of-range index leaves the selection as it was.
    if (At(index) == nullptr) return 1;
    State().selected = index;
    return 0;
}

int32_t CamGetLastError(int32_t* error) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Log("CamGetLastError");
    quillon_test::FakeCamera* c = Selected();
    if (c == nullptr) return 1;
    *error = c->lastError;
    return 0;
}

int32_t CamGetFirmwareVersion(char* buffer, int32_t size, uint8_t rawForm) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Log("CamGetFirmwareVersion(" + std::to_string(size) + "," + std::to_string(rawForm) + ")");
    // Both are recorded before any failure check, so a test sees them even when the call fails.
    State().versionBufferSize = size;
    State().versionRawForm = rawForm;
    quillon_test::FakeCamera* c = Selected();
    if (c == nullptr || c->versionFails) return 1;
    std::memcpy(buffer, c->version.data(), std::min<size_t>(c->version.size(), size));
    return 0;
}

int32_t CamGetFlashType(int32_t* type, uint8_t allowFallback) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Log("CamGetFlashType(" + std::to_string(allowFallback) + ")");
    quillon_test::FakeCamera* c = Selected();
    // On failure, *type is not written.
    if (c == nullptr || c->flashTypeFails) return 1;
    *type = c->flashType;
    return 0;
}

int32_t CamBurnFirmware(const uint8_t* image, int32_t length, ProgressCallback callback,
                        void* context, int32_t flashType, uint8_t fullVerify) {
    quillon_test::FakeBurn burn;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Log("CamBurnFirmware(" + std::to_string(length) + "," + std::to_string(flashType) + "," +
            std::to_string(fullVerify) + ")");
        // Recorded with the calling thread's id before the selection check, so even a call with no
        // selected camera is counted.
        State().burnCalls.push_back({image, length, callback != nullptr, context, flashType,
                                     fullVerify, std::this_thread::get_id()});
        quillon_test::FakeCamera* c = Selected();
        if (c == nullptr) return 1;
        // An empty queue gives a success with progress at 0.5 and then 1.0.
        if (c->burns.empty()) {
            burn.progress = {0.5f, 1.0f};
        } else {
            burn = std::move(c->burns.front());
            c->burns.pop_front();
        }
    }
    // The callback waits for the user-interface thread: no lock held here.
    if (callback)
        for (float fraction : burn.progress) callback(context, fraction);
    // Runs after every progress call and, like them, without the lock.
    if (burn.during) burn.during();
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // The lock is taken again, and the camera selected now gets the scripted error code; `during`
    // may have changed the selection. A success leaves lastError alone.
    if (burn.result != 0)
        if (quillon_test::FakeCamera* c = Selected()) c->lastError = burn.error;
    return burn.result;
}

int32_t CamFinishUpgrade(void) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Log("CamFinishUpgrade");
    // Succeeds only while a camera is selected.
    return Selected() ? 0 : 1;
}

}  // extern "C"
