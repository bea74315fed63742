/*
 * Runs inside a --worker child for one device. It loads the package, initialises the library,
 * finds the device by its path, picks a package entry from the chip ID and firmware ID, selects
 * the camera and burns with the signals held. During the burn a reporter thread writes
 * {"progress": f} lines to the parent. Every path ends in one {"record": ...} line, and the exit
 * status is 0 only for an upgraded camera.
 */
#include "tools/batch/upgrade_worker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "app/matching.h"
#include "app/quillon_dlg.h"
#include "camlib/camlib.h"
#include "platform/text.h"
#include "tools/batch/batch_texts.h"
#include "tools/batch/camera_record.h"
#include "tools/batch/library_text.h"
#include "tools/batch/package_source.h"
#include "ui/signal_hold.h"

namespace quillon::batch {
namespace {

constexpr int32_t kMaxCameras = 64;
constexpr auto kProgressPeriod = std::chrono::milliseconds(100);
constexpr char kInUseReason[] = "in use by another program";

void WriteLine(std::FILE* out, const nlohmann::json& json) {
    std::fputs((JsonText(json) + "\n").c_str(), out);
    std::fflush(out);
}

// Hands the burn's progress to the parent at most every kProgressPeriod. The
// burn's callback only stores the fraction: no I/O or lock on its path.
class ProgressReporter {
  public:
    // thread_ is declared after the mutex, condition variable and done_, so they exist before Run
    // starts on the new thread.
    explicit ProgressReporter(std::FILE* out) : out_(out), thread_([this] { Run(); }) {}
    // Sets done_ under the lock, wakes the thread and joins it, so no progress line follows the
    // burn's return.
    ~ProgressReporter() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // Called by the library with the reporter as `self`; only the float is shared, so a relaxed
    // store is enough.
    static void Callback(void* self, float fraction) {
        static_cast<ProgressReporter*>(self)->fraction_.store(fraction, std::memory_order_relaxed);
    }

  private:
    void Run() {
        float sent = -1;
        std::unique_lock lock(mutex_);
        // wait_for returns false on each 100 ms timeout while done_ is false; the start value -1
        // makes the first fraction, even 0, get sent, and unchanged values are skipped.
        while (!wake_.wait_for(lock, kProgressPeriod, [this] { return done_; })) {
            const float now = fraction_.load(std::memory_order_relaxed);
            if (now == sent) continue;
            sent = now;
            WriteLine(out_, {{"progress", now}});
        }
    }

    std::FILE* out_;
    std::atomic<float> fraction_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// 0 when CamGetLastError leaves the value untouched.
int32_t LastError() {
    int32_t error = 0;
    (void)CamGetLastError(&error);
    return error;
}

// Why the camera is not there for this worker: another program holds it, or it is gone.
void NotListed(CameraRecord& record, ui::Language language) {
    // If the in-use reason appears anywhere in the library's reasons, the result is in-use with
    // the reasons as the message; otherwise gone, with the reasons appended after a colon when
    // there are any.
    const std::string reasons = LibraryReasons();
    if (reasons.find(kInUseReason) != std::string::npos) {
        record.result = result::kInUse;
        record.message = reasons;
    } else {
        record.result = result::kGone;
        record.message = TextFor(language, Text::kGone) + (reasons.empty() ? "" : ": " + reasons);
    }
}

// The camera's index in the library's list, or -1.
int32_t FindCamera(const std::string& device, CameraRecord& record) {
    // At most 64 devices are looked at; each path is compared, as UTF-8, with the device string
    // the parent passed, and the friendly name of the match goes into the record.
    std::array<DeviceInfo, kMaxCameras> infos{};
    int32_t count = 0;
    // An enumeration failure counts as not found.
    if (CamEnumDevices(infos.data(), &count, kMaxCameras) != 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        const DeviceInfo& info = infos[static_cast<size_t>(i)];
        if (FieldText(info.devicePath, std::size(info.devicePath)) != device) continue;
        record.name = FieldText(info.friendName, std::size(info.friendName));
        return i;
    }
    return -1;
}

// The entry to burn into camera `index`, or -1 with the refusal in `record`.
int MatchEntry(int32_t index, const FwPackage& package, CameraRecord& record,
               ui::Language language) {
    int32_t chipClass = -1;
    uint8_t chipId = 0;
    uint8_t firmwareId[4] = {};
    // Both IDs are needed; if either read fails the result is failed, with the library's error
    // code.
    if (CamGetChipId(index, &chipClass, &chipId) != 0 ||
        CamGetFirmwareId(index, firmwareId, sizeof firmwareId) != 0) {
        record.result = result::kFailed;
        record.error = LastError();
        record.message = TextFor(language, Text::kFailed);
        return -1;
    }
    const CameraMatch match = MatchCamera(package.entries, chipId, firmwareId);
    // A non-negative entry index is burned; otherwise a blank camera with several candidate images
    // gets its own result, and anything else is no match.
    if (match.entryIndex >= 0) return match.entryIndex;
    const bool several = match.kind == CameraMatch::Kind::kBlankSeveralEntries;
    record.result = several ? result::kBlankSeveral : result::kNoMatch;
    record.message = TextFor(language, several ? Text::kBlankSeveral : Text::kNoMatch);
    return -1;
}

// The burn and the finishing step, with the signals held as in quillon -h.
void Burn(const FwPackageEntry& entry, CameraRecord& record, ui::Language language,
          std::FILE* out) {
    // The hold covers the burn and CamFinishUpgrade alike, ending when the function returns.
    const ui::SignalHold hold;
    int32_t flashType = 0;
    (void)CamGetFlashType(&flashType, 1);
    // A flash type left at 0, including by a failed query, is replaced by 1.
    if (flashType == 0) flashType = 1;
    bool burned = false;
    // An image longer than int32 max is never passed; burned stays false and the failure path
    // runs.
    if (entry.length <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        // The reporter lives only around the burn call; its destructor has stopped the thread
        // before the result is examined.
        ProgressReporter reporter(out);
        burned = CamBurnFirmware(entry.image, static_cast<int32_t>(entry.length),
                                 &ProgressReporter::Callback, &reporter, flashType, 1) == 0;
    }
    if (!burned) {
        record.error = LastError();
        // A camera the library no longer lists was unplugged during the burn.
        CameraRecord again;
        // Looks the camera up again; if it is no longer listed, the result is unplugged, and the
        // library error is kept.
        if (FindCamera(record.device, again) < 0) {
            record.result = result::kUnplugged;
            record.message = TextFor(language, Text::kUnplugged);
            return;
        }
        const bool streaming = record.error == ERR_STREAMING;
        record.result = streaming ? result::kStreaming : result::kFailed;
        record.message = TextFor(language, streaming ? Text::kStreaming : Text::kFailed);
        return;
    }
    (void)CamFinishUpgrade();
    record.result = result::kUpgraded;
    record.message = TextFor(language, Text::kUpgraded);
    // Read after finishing; empty when the version is unreadable or not printable ASCII.
    record.versionAfter = SelectedVersion();
}

void UpgradeCamera(const std::string& device, const FwPackage& package, CameraRecord& record,
                   ui::Language language, std::FILE* out) {
    // An initialisation failure is reported the same way as a camera that is missing.
    if (CamInitialize(nullptr) != 0) return NotListed(record, language);
    const int32_t index = FindCamera(device, record);
    if (index < 0) return NotListed(record, language);
    const int entry = MatchEntry(index, package, record, language);
    if (entry < 0) return;
    (void)CamSelectDevice(index);
    record.versionBefore = SelectedVersion();
    Burn(package.entries[static_cast<size_t>(entry)], record, language, out);
}

}  // namespace

int RunWorker(const std::string& device, const std::optional<std::string>& packageFile,
              ui::Language language, std::FILE* out) {
    CameraRecord record;
    record.device = device;
    FwPackage package;
    if (const std::string why = LoadBatchPackage(packageFile, package); !why.empty()) {
        record.result = result::kFailed;
        record.message = TextFor(language, Text::kBadPackage) + ": " + why;
    } else {
        UpgradeCamera(device, package, record, language, out);
    }
    // Exactly one record line is written on every path, including a bad package, so the parent
    // never has to infer the outcome.
    WriteLine(out, {{"record", RecordToJson(record)}});
    return record.result == result::kUpgraded ? 0 : 1;
}

}  // namespace quillon::batch
