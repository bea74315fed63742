// One camera's outcome of `quillon-batch upgrade`: what --json prints, what
// --log appends, and what a worker hands its parent.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

namespace quillon::batch {

// The values of CameraRecord::result; scripts read them, so they never change.
namespace result {
inline constexpr char kUpgraded[] = "upgraded";
inline constexpr char kStreaming[] = "streaming";  // refused: the camera streams
inline constexpr char kFailed[] = "failed";        // the burn failed
inline constexpr char kNoMatch[] = "no-match";     // no entry fits (any more)
inline constexpr char kBlankSeveral[] = "blank-several-images";
inline constexpr char kUnplugged[] = "unplugged";     // gone during the burn
inline constexpr char kGone[] = "gone";               // not found again by its worker
inline constexpr char kInUse[] = "in-use";            // another program holds it
inline constexpr char kNoDevice[] = "no-device";      // the library found no camera
inline constexpr char kSkipped[] = "skipped";         // listed, but no entry fits
inline constexpr char kLeftOut[] = "left-out";        // the library left it out
inline constexpr char kNotStarted[] = "not-started";  // a signal came before its turn
inline constexpr char kWorkerDied[] = "worker-died";  // its process ended without a result
}  // namespace result

struct CameraRecord {
    std::string device;  // the library's device path; "unknown" for a camera left out
    std::string name;
    std::string versionBefore;
    std::string versionAfter;
    std::string result;
    int error = 0;        // the library's error code (CamGetLastError), 0 when none
    std::string message;  // the result in the user's language, or the library's reason
    double seconds = 0;   // wall time of its worker
};

// JSON text; bytes that are not UTF-8 (a camera's name may hold any) become U+FFFD.
[[nodiscard]] std::string JsonText(const nlohmann::json& json, int indent = -1);

[[nodiscard]] nlohmann::json RecordToJson(const CameraRecord& record);
// Throws nlohmann::json::exception when a field is missing or of another type.
[[nodiscard]] CameraRecord RecordFromJson(const nlohmann::json& json);

// Whether the record counts as a matching camera (one the batch set out to upgrade).
[[nodiscard]] bool WasAttempted(const CameraRecord& record);

// The exit status of a run that ended with `records` (see the usage text).
inline constexpr int kExitUpgraded = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoMatchingCamera = 3;
inline constexpr int kExitBadPackage = 4;
inline constexpr int kExitLeftOut = 5;
inline constexpr int kExitSystem = 6;
[[nodiscard]] int ExitStatus(std::span<const CameraRecord> records);

}  // namespace quillon::batch
